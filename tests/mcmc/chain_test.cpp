// The starting state of the chain and the iteration loop.
#include "sampler_fixture.h"

namespace {

using InitChainTest = SamplerTest;
using RunChainTest = SamplerTest;

std::string formatDouble(const char* prefix, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%g\n", prefix, value);
    return text;
}

TEST_F(InitChainTest, DrawsEveryPartOfTheStartingStateInOrder) {
    useShape(3, {3});
    addIndividual(1, 1, {{1, 2}});
    addIndividual(2, 2, {{1, 1}});
    addIndividual(3, 3, {{3, 3}});
    markMissing(2, 1);
    ScriptedDeviates deviates({
        0.9f, 0.1f,                      // the missing genotype of individual 2
        0.5f, 0.25f, 0.75f,              // F of populations 1, 2, 3
        0.5f, 0.25f, 0.75f,              // non-migrant shares
        0.25f, 0.5f, 0.75f,              // one free rate in each column
        0.2f, 0.5f, 0.9f,                // ancestries
        0.75f, 0.75f,                    // population 1: the last allele gets exactly 0
        0.9f, 0.9f, 0.3f, 0.3f,          // population 2: the first attempt leaves -0.2
        0.15f, 0.15f, 0.5f, 0.5f,        // population 3: the first attempt leaves 0.8
    });
    initChainQuietly();
    EXPECT_EQ(deviates.calls(), 24);

    const int expectedAlleles[4][2] = {{0, 0}, {0, 1}, {2, 0}, {2, 2}};
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(genosample[i].geno[1][0], expectedAlleles[i][0]) << "individual " << i;
        EXPECT_EQ(genosample[i].geno[1][1], expectedAlleles[i][1]) << "individual " << i;
    }

    EXPECT_EQ(Fvalue[1], 0.5 * 0.1);
    EXPECT_EQ(Fvalue[2], 0.25 * 0.1);
    EXPECT_EQ(Fvalue[3], 0.75 * 0.1);

    const double D1 = 0.5 / 10 + 0.7, D2 = 0.25 / 10 + 0.7, D3 = 0.75 / 10 + 0.7;
    const double expectedRates[4][4] = {
        {0, 0, 0, 0},
        {0, D1, (1 - D2) * 0.5, (1 - D3) * 0.25},
        {0, (1 - D1) * 0.75, D2, (1 - D3) * 0.75},
        {0, (1 - D1) * 0.25, (1 - D2) * 0.5, D3},
    };
    for (int q = 1; q <= 3; q++) {
        for (int j = 1; j <= 3; j++) EXPECT_DOUBLE_EQ(migmat[q][j], expectedRates[q][j]) << q << ", " << j;
    }

    EXPECT_EQ(genosample[1].ancpop, 1);
    EXPECT_EQ(genosample[1].age, 0);
    EXPECT_EQ(genosample[2].ancpop, 1);
    EXPECT_EQ(genosample[2].age, 2);
    EXPECT_EQ(genosample[3].ancpop, 2);
    EXPECT_EQ(genosample[3].age, 2);

    const double x2 = 2 * static_cast<double>(0.3f) / 3, x3 = 2 * 0.5 / 3;
    const double expectedFreq[4][3] = {{0, 0, 0}, {0.5, 0.5, 0.0}, {x2, x2, 1.0 - x2 - x2}, {x3, x3, 1.0 - x3 - x3}};
    for (int p = 1; p <= 3; p++) {
        for (int a = 0; a < 3; a++) EXPECT_DOUBLE_EQ(pmat[p][1][a], expectedFreq[p][a]) << p << ", " << a;
    }

    EXPECT_EQ(gampopsum, 3.0 * gammln(2.0f));
    EXPECT_TRUE(isSettled());
}

TEST_F(InitChainTest, DrawCountFollowsTheShapeOfTheData) {
    // With three populations and loci of at most two alleles no attempt can fail,
    // so every seed draws 2 per missing genotype + 2N + N(N-2) + individuals +
    // N times the sum of (alleles - 1).
    struct Shape {
        int pops;
        std::vector<int> alleles;
        int inds;
        int missing;
    };
    const Shape shapes[] = {
        {3, {2, 1, 2}, 6, 4},
        {3, {1}, 4, 0},
        {2, {2, 2, 1}, 5, 3},  // two populations: no free rate in any column
    };
    for (const Shape& shape : shapes) {
        for (int seed = 1; seed <= 30; seed++) {
            clearChain();
            numpops = shape.pops;
            numloci = 0;
            for (int n : shape.alleles) numalleles[++numloci] = n;
            for (int i = 1; i <= shape.inds; i++) {
                addIndividual(1 + (i - 1) % shape.pops, 1);
                for (int l = 1; l <= numloci; l++) genosample[i].geno[l][0] = genosample[i].geno[l][1] = 1;
            }
            for (int k = 0; k < shape.missing; k++) markMissing(1 + k % shape.inds, 1 + k / shape.inds);
            idum = -seed;
            int alleleDraws = 0;
            for (int n : shape.alleles) alleleDraws += n - 1;
            const int N = shape.pops;
            const int expected = 2 * shape.missing + 2 * N + (N >= 3 ? N * (N - 2) : 0) + shape.inds + N * alleleDraws;

            CountedRan1 counted;
            initChainQuietly();
            SCOPED_TRACE(::testing::Message() << shape.pops << " populations, seed " << seed);
            ASSERT_EQ(counted.calls(), expected);
            ASSERT_TRUE(isSettled());
            for (int p = 1; p <= N; p++) {
                for (int l = 1; l <= numloci; l++) {
                    if (numalleles[l] == 1) {
                        ASSERT_EQ(pmat[p][l][0], 1.0);
                    }
                }
            }
        }
    }
}

TEST_F(InitChainTest, WithoutMissingGenotypesTheFirstDeviateSetsTheFirstF) {
    useShape(2, {2});
    addIndividual(1, 1, {{1, 2}});
    addIndividual(2, 2, {{2, 2}});
    idum = -10;
    initChainQuietly();
    EXPECT_EQ(Fvalue[1], 0.668422401f * 0.1);
    EXPECT_EQ(genosample[1].geno[1][0], 0);
    EXPECT_EQ(genosample[1].geno[1][1], 1);
    // Two populations: each free rate is exactly what the diagonal leaves.
    EXPECT_EQ(migmat[2][1], 1 - migmat[1][1]);
    EXPECT_EQ(migmat[1][2], 1 - migmat[2][2]);
}

TEST_F(InitChainTest, FailedColumnAttemptDrawsTheWholeColumnAgain) {
    useShape(4, {1});
    for (int p = 1; p <= 4; p++) addIndividual(p, p, {{1, 1}});
    ScriptedDeviates deviates({
        0.5f, 0.5f, 0.5f, 0.5f,              // F
        0.5f, 0.5f, 0.5f, 0.5f,              // non-migrant shares 0.75
        0.9f, 0.9f, 0.375f, 0.375f,          // column 1 (rows 3, 4): 1.2 too much, then 0.5
        0.75f, 0.75f,                        // column 2 (rows 3, 4)
        0.125f, 0.125f, 0.75f, 0.375f,       // column 3 (rows 2, 4): 1/6 leaves 5/6 > 2/3
        0.375f, 0.375f,                      // column 4 (rows 2, 3)
        0.1f, 0.1f, 0.1f, 0.1f,              // all residents
    });
    initChainQuietly();
    EXPECT_EQ(deviates.calls(), 24);
    const double share = 1 - 0.75;
    const double expected[5][5] = {
        {0, 0, 0, 0, 0},
        {0, 0.75, share * (1 - 1.0), share * (1 - 0.5 - 0.25), share * (1 - 0.25 - 0.25)},
        {0, share * (1 - 0.25 - 0.25), 0.75, share * 0.5, share * 0.25},
        {0, share * 0.25, share * 0.5, 0.75, share * 0.25},
        {0, share * 0.25, share * 0.5, share * 0.25, 0.75},
    };
    for (int q = 1; q <= 4; q++) {
        for (int j = 1; j <= 4; j++) EXPECT_DOUBLE_EQ(migmat[q][j], expected[q][j]) << q << ", " << j;
    }
}

TEST_F(InitChainTest, AncestryDeviateOnABoundaryTakesTheLowerRank) {
    // Five populations: the sources of an individual of population 1 are 2, 3, 4, 5,
    // and 3 is chosen only for u above 1/3 + 1/6, which is exactly 1/2 in doubles.
    useShape(5, {1});
    addIndividual(1, 1, {{1, 1}});
    // F, shares, three free rates of 1/4 in each column (balance 1/4), the ancestry.
    ScriptedDeviates deviates(std::vector<float>(5 + 5 + 15 + 1, 0.5f));
    initChainQuietly();
    EXPECT_EQ(deviates.calls(), 26);
    EXPECT_EQ(genosample[1].ancpop, 2);
    EXPECT_EQ(genosample[1].age, 2);
}

TEST_F(InitChainTest, PrintsTheTwoStartingLogLikelihoods) {
    makeRandomData(5, true);
    idum = -3;
    const std::string printed = initChainQuietly();
    EXPECT_EQ(printed, formatDouble("log-L(M,t): ", likmtold) +
                           formatDouble("log-L(X): ", loglikgeno(numinds, numpops, numloci, genosample, migmat,
                                                                 pmat, Fvalue)));
    EXPECT_EQ(likgenold, loglikgeno(numinds, numpops, numloci, genosample, migmat, pmat, Fvalue));
}

TEST_F(InitChainTest, ImputedGenotypesCoverEveryAllelePair) {
    // Two draws per missing genotype, independent and uniform over the alleles:
    // over many seeds every ordered pair, homozygotes included, turns up.
    bool seen[3][3] = {};
    for (int seed = 1; seed <= 200; seed++) {
        clearChain();
        useShape(2, {3});
        addIndividual(1, 1, {{1, 1}});
        addIndividual(2, 2, {{1, 1}});
        markMissing(1, 1);
        idum = -seed;
        initChainQuietly();
        seen[genosample[1].geno[1][0]][genosample[1].geno[1][1]] = true;
    }
    for (int a = 0; a < 3; a++) {
        for (int b = 0; b < 3; b++) EXPECT_TRUE(seen[a][b]) << a << ", " << b;
    }
}

// The state a test compares between two ways of running the same chain.
struct Snapshot {
    std::vector<double> values;
    std::vector<int> ints;
    float nextDeviate;
};

Snapshot snapshot() {
    Snapshot s;
    for (int p = 1; p <= numpops; p++) {
        s.values.push_back(Fvalue[p]);
        for (int l = 1; l <= numloci; l++) {
            for (int a = 0; a < numalleles[l]; a++) s.values.push_back(pmat[p][l][a]);
        }
        for (int q = 1; q <= numpops; q++) s.values.push_back(migmat[q][p]);
    }
    s.values.push_back(likgenold);
    s.values.push_back(likmtold);
    for (int i = 1; i <= numinds; i++) {
        s.ints.push_back(genosample[i].ancpop);
        s.ints.push_back(genosample[i].age);
        for (int l = 1; l <= numloci; l++) {
            s.ints.push_back(genosample[i].geno[l][0]);
            s.ints.push_back(genosample[i].geno[l][1]);
        }
    }
    s.ints.push_back(pchange);
    s.ints.push_back(Fchange);
    s.ints.push_back(mchange);
    s.nextDeviate = drawDeviate();
    return s;
}

// The loop against the literal moves called by hand in their fixed order.
TEST_F(RunChainTest, IterationsRunTheMovesInTheirFixedOrder) {
    for (bool withMissing : {true, false}) {
        for (unsigned seed = 1; seed <= 20; seed++) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << (withMissing ? ", missing data" : ""));
            startRandomChain(seed, withMissing);
            numits = 3;
            sampfreq = 1;
            burnin = 1000;
            runChainQuietly();
            const Snapshot looped = snapshot();

            startRandomChain(seed, withMissing);
            for (int it = 0; it < 3; it++) {
                referenceMoveAlleleFrequency();
                referenceMoveInbreeding();
                if (withMissing && missingdata > 0) referenceMoveMissingGenotype();
                referenceMoveAncestry();
                referenceMoveMigrationRate();
                deltam = deltaminit;
            }
            const Snapshot byHand = snapshot();
            ASSERT_EQ(looped.values, byHand.values);
            ASSERT_EQ(looped.ints, byHand.ints);
            ASSERT_EQ(looped.nextDeviate, byHand.nextDeviate);
        }
    }
}

TEST_F(RunChainTest, ProgressLinesAtEveryMultipleOfTheSamplingInterval) {
    makeRandomData(2, true);
    initChainQuietly();
    numits = 5;
    burnin = 1000;
    for (int freq : {2, -2}) {
        sampfreq = freq;
        EXPECT_EQ(runChainQuietly(), "This is iteration #0\nThis is iteration #2\nThis is iteration #4\n")
            << "sampfreq " << freq;
    }
}

TEST_F(RunChainTest, NoIterationsPrintAndDrawNothing) {
    makeRandomData(2, true);
    initChainQuietly();
    sampfreq = 1;
    for (int its : {0, -4}) {
        numits = its;
        ScriptedDeviates none({});
        EXPECT_EQ(runChainQuietly(), "");
        EXPECT_EQ(none.calls(), 0);
    }
}

TEST_F(RunChainTest, MigrationStepIsRestoredAfterEveryIteration) {
    makeRandomData(4, false);
    initChainQuietly();
    numits = 2;
    sampfreq = 10;
    burnin = 1000;
    deltaminit = 0.2;
    deltam = 0.05;
    runChainQuietly();
    EXPECT_EQ(deltam, 0.2);
}

TEST_F(RunChainTest, SamplesAfterBurnInAtMultiplesOfTheInterval) {
    struct Case {
        int numits, sampfreq, burnin, samples;
    };
    // Iterations 0 .. 6 with interval 2: samples at 4 and 6 after a burn-in of 2,
    // at 6 only when the burn-in is 4 (an iteration equal to it is never sampled).
    const Case cases[] = {{7, 2, 2, 2}, {7, 2, 4, 1}, {7, 2, 6, 0}, {7, -2, 3, 2}, {7, 3, 0, 2}};
    for (const Case& c : cases) {
        clearChain();
        makeRandomData(6, true);
        initChainQuietly();
        outfile = std::tmpfile();
        ASSERT_NE(outfile, nullptr);
        numits = c.numits;
        sampfreq = c.sampfreq;
        burnin = c.burnin;
        runChainQuietly();
        EXPECT_EQ(counter, c.samples) << "sampfreq " << c.sampfreq << ", burnin " << c.burnin;
        std::fclose(outfile);
        outfile = nullptr;
    }
}

}  // namespace
