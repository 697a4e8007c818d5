// The starting state of the chain and the iteration loop.
#include "report/accumulators.h"
#include "report/results.h"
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
    addIndividual(1, 1, {{0, 1}});
    addIndividual(2, 2, {{0, 0}});
    addIndividual(3, 3, {{2, 2}});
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
    startChainOn(deviates);
    EXPECT_EQ(deviates.calls(), 24);
    const ChainState& s = state();

    const int expectedAlleles[4][2] = {{0, 0}, {0, 1}, {2, 0}, {2, 2}};
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(s.genotypes.at(i, 1)[0], expectedAlleles[i][0]) << "individual " << i;
        EXPECT_EQ(s.genotypes.at(i, 1)[1], expectedAlleles[i][1]) << "individual " << i;
    }

    EXPECT_EQ(s.F[1], 0.5 * 0.1);
    EXPECT_EQ(s.F[2], 0.25 * 0.1);
    EXPECT_EQ(s.F[3], 0.75 * 0.1);

    const double D1 = 0.5 / 10 + 0.7, D2 = 0.25 / 10 + 0.7, D3 = 0.75 / 10 + 0.7;
    const double expectedRates[4][4] = {
        {0, 0, 0, 0},
        {0, D1, (1 - D2) * 0.5, (1 - D3) * 0.25},
        {0, (1 - D1) * 0.75, D2, (1 - D3) * 0.75},
        {0, (1 - D1) * 0.25, (1 - D2) * 0.5, D3},
    };
    for (int q = 1; q <= 3; q++) {
        for (int j = 1; j <= 3; j++) EXPECT_DOUBLE_EQ(s.migration[q][j], expectedRates[q][j]) << q << ", " << j;
    }

    EXPECT_EQ(s.individuals[1].ancestry, 1);
    EXPECT_EQ(s.individuals[1].generation, 0);
    EXPECT_EQ(s.individuals[2].ancestry, 1);
    EXPECT_EQ(s.individuals[2].generation, 2);
    EXPECT_EQ(s.individuals[3].ancestry, 2);
    EXPECT_EQ(s.individuals[3].generation, 2);

    const double x2 = 2 * static_cast<double>(0.3f) / 3, x3 = 2 * 0.5 / 3;
    const double expectedFreq[4][3] = {{0, 0, 0}, {0.5, 0.5, 0.0}, {x2, x2, 1.0 - x2 - x2}, {x3, x3, 1.0 - x3 - x3}};
    for (int p = 1; p <= 3; p++) {
        for (int a = 0; a < 3; a++) EXPECT_DOUBLE_EQ(s.freq.at(p, 1)[a], expectedFreq[p][a]) << p << ", " << a;
    }

    EXPECT_EQ(s.gampopsum, 3.0 * gammln(2.0f));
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
            DataText data(shape.pops, shape.alleles);
            for (int i = 1; i <= shape.inds; i++) data.add(1 + (i - 1) % shape.pops);
            for (int k = 0; k < shape.missing; k++) data.markMissing(1 + k % shape.inds, 1 + k / shape.inds);
            run_.seedWord = -seed;
            int alleleDraws = 0;
            for (int n : shape.alleles) alleleDraws += n - 1;
            const int N = shape.pops;
            const int expected = 2 * shape.missing + 2 * N + (N >= 3 ? N * (N - 2) : 0) + shape.inds + N * alleleDraws;

            CountedStream counted(run_.seedWord);
            startChain(data, counted);
            SCOPED_TRACE(::testing::Message() << shape.pops << " populations, seed " << seed);
            ASSERT_EQ(counted.calls(), expected);
            ASSERT_TRUE(isSettled());
            for (int p = 1; p <= N; p++) {
                for (int l = 1; l <= data.numLoci(); l++) {
                    if (shape.alleles[l - 1] == 1) {
                        ASSERT_EQ(state().freq.at(p, l)[0], 1.0);
                    }
                }
            }
        }
    }
}

TEST_F(InitChainTest, WithoutMissingGenotypesTheFirstDeviateSetsTheFirstF) {
    DataText data(2, {2});
    data.add(1, {{0, 1}});
    data.add(2, {{1, 1}});
    run_.seedWord = -10;
    startChain(data);
    const ChainState& s = state();
    EXPECT_EQ(s.F[1], 0.668422401f * 0.1);
    EXPECT_EQ(s.genotypes.at(1, 1)[0], 0);
    EXPECT_EQ(s.genotypes.at(1, 1)[1], 1);
    // Two populations: each free rate is exactly what the diagonal leaves.
    EXPECT_EQ(s.migration[2][1], 1 - s.migration[1][1]);
    EXPECT_EQ(s.migration[1][2], 1 - s.migration[2][2]);
}

TEST_F(InitChainTest, FailedColumnAttemptDrawsTheWholeColumnAgain) {
    useShape(4, {1});
    for (int p = 1; p <= 4; p++) addIndividual(p, p, {{0, 0}});
    ScriptedDeviates deviates({
        0.5f, 0.5f, 0.5f, 0.5f,              // F
        0.5f, 0.5f, 0.5f, 0.5f,              // non-migrant shares 0.75
        0.9f, 0.9f, 0.375f, 0.375f,          // column 1 (rows 3, 4): 1.2 too much, then 0.5
        0.75f, 0.75f,                        // column 2 (rows 3, 4)
        0.125f, 0.125f, 0.75f, 0.375f,       // column 3 (rows 2, 4): 1/6 leaves 5/6 > 2/3
        0.375f, 0.375f,                      // column 4 (rows 2, 3)
        0.1f, 0.1f, 0.1f, 0.1f,              // all residents
    });
    startChainOn(deviates);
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
        for (int j = 1; j <= 4; j++) EXPECT_DOUBLE_EQ(state().migration[q][j], expected[q][j]) << q << ", " << j;
    }
}

TEST_F(InitChainTest, AncestryDeviateOnABoundaryTakesTheLowerRank) {
    // Five populations: the sources of an individual of population 1 are 2, 3, 4, 5,
    // and 3 is chosen only for u above 1/3 + 1/6, which is exactly 1/2 in doubles.
    useShape(5, {1});
    addIndividual(1, 1, {{0, 0}});
    // F, shares, three free rates of 1/4 in each column (balance 1/4), the ancestry.
    ScriptedDeviates deviates(std::vector<float>(5 + 5 + 15 + 1, 0.5f));
    startChainOn(deviates);
    EXPECT_EQ(deviates.calls(), 26);
    EXPECT_EQ(state().individuals[1].ancestry, 2);
    EXPECT_EQ(state().individuals[1].generation, 2);
}

TEST_F(InitChainTest, PrintsTheTwoStartingLogLikelihoods) {
    run_.seedWord = -3;
    const std::string printed = startChain(randomDataText(5, true));
    const ChainState& s = state();
    const double genotypes = loglikgeno(s.individuals, s.genotypes, s.numLoci_, s.freq, s.F.data());
    EXPECT_EQ(printed, formatDouble("log-L(M,t): ", s.likmtold) + formatDouble("log-L(X): ", genotypes));
    EXPECT_EQ(s.genotypeLogLikelihood(), genotypes);
}

TEST_F(InitChainTest, ImputedGenotypesCoverEveryAllelePair) {
    // Two draws per missing genotype, independent and uniform over the alleles:
    // over many seeds every ordered pair, homozygotes included, turns up.
    bool seen[3][3] = {};
    for (int seed = 1; seed <= 200; seed++) {
        clearChain();
        DataText data(2, {3});
        data.add(1);
        data.add(2);
        data.markMissing(1, 1);
        run_.seedWord = -seed;
        startChain(data);
        const int32_t* pair = state().genotypes.at(1, 1);
        seen[pair[0]][pair[1]] = true;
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

Snapshot snapshot(const ChainState& s, DeviateSource& deviates) {
    Snapshot shot;
    for (int p = 1; p <= s.numPops; p++) {
        shot.values.push_back(s.F[p]);
        for (int l = 1; l <= s.numLoci_; l++) {
            for (int a = 0; a < s.layout.count(l); a++) shot.values.push_back(s.freq.at(p, l)[a]);
        }
        for (int q = 1; q <= s.numPops; q++) shot.values.push_back(s.migration[q][p]);
    }
    shot.values.push_back(s.genotypeLogLikelihood());
    shot.values.push_back(s.likmtold);
    for (int i = 1; i <= s.numInds; i++) {
        shot.ints.push_back(s.individuals[i].ancestry);
        shot.ints.push_back(s.individuals[i].generation);
        for (int l = 1; l <= s.numLoci_; l++) {
            shot.ints.push_back(s.genotypes.at(i, l)[0]);
            shot.ints.push_back(s.genotypes.at(i, l)[1]);
        }
    }
    shot.ints.push_back(s.pchange);
    shot.ints.push_back(s.Fchange);
    shot.ints.push_back(s.mchange);
    shot.nextDeviate = deviates.next();
    return shot;
}

// Sees every sample and every iteration of a chain.
class RecordingObserver : public ChainObserver {
public:
    void sample(int iteration, const ChainState& state) override {
        sampled.push_back(iteration);
        if (state.genotypeTotal.deferred()) deferredAtSample = true;
        totals.push_back(state.genotypeLogLikelihood());
    }
    bool stopAfter(int iteration) override {
        iterations.push_back(iteration);
        if (watched != nullptr && watched->genotypeTotal.deferred()) deferredBetweenSamples = true;
        return false;
    }

    const ChainState* watched = nullptr;  // checked after every iteration when set
    std::vector<int> sampled;
    std::vector<int> iterations;
    std::vector<double> totals;
    bool deferredAtSample = false;
    bool deferredBetweenSamples = false;
};

// The number of iterations and the sampling of a run.
void setRun(RunParameters& run, int iterations, int samplingInterval, int burnin) {
    run.iterations = iterations;
    run.samplingInterval = samplingInterval;
    run.burnin = burnin;
}

// Runs the chain with its progress lines kept apart; returns them.
std::string runQuietly(Chain& chain, ChainObserver& observer) {
    MemoryFile terminal;
    chain.run(terminal.get(), observer);
    return terminal.text();
}

// The loop against the literal moves called by hand in their fixed order.
TEST_F(RunChainTest, IterationsRunTheMovesInTheirFixedOrder) {
    for (bool withMissing : {true, false}) {
        for (unsigned seed = 1; seed <= 20; seed++) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << (withMissing ? ", missing data" : ""));
            setRun(run_, 3, 1, 1000);
            startRandomChain(seed, withMissing);
            RecordingObserver observer;
            runQuietly(chain(), observer);
            const Snapshot looped = snapshot(state(), chain().deviates());

            startRandomChain(seed, withMissing);
            MoveContext c{chain().mutableState(), chain().deviates()};
            for (int it = 0; it < 3; it++) {
                referenceMoveAlleleFrequency(c);
                referenceMoveInbreeding(c);
                if (withMissing && data().numMissing() > 0) referenceMoveMissingGenotype(c);
                referenceMoveAncestry(c);
                referenceMoveMigrationRate(c);
                c.s.migrationStep = c.s.steps.migrationInitial;
            }
            const Snapshot byHand = snapshot(state(), chain().deviates());
            ASSERT_EQ(looped.values, byHand.values);
            ASSERT_EQ(looped.ints, byHand.ints);
            ASSERT_EQ(looped.nextDeviate, byHand.nextDeviate);
        }
    }
}

TEST_F(RunChainTest, ProgressLinesAtEveryMultipleOfTheSamplingInterval) {
    for (int interval : {2, -2}) {
        setRun(run_, 5, interval, 1000);
        startRandomChain(2, true);
        RecordingObserver observer;
        EXPECT_EQ(runQuietly(chain(), observer), "This is iteration #0\nThis is iteration #2\nThis is iteration #4\n")
            << "sampling interval " << interval;
    }
}

TEST_F(RunChainTest, NoIterationsPrintAndDrawNothing) {
    for (int iterations : {0, -4}) {
        setRun(run_, iterations, 1, 999);
        CountedStream counted(run_.seedWord);
        startChain(randomDataText(2, true), counted);
        const int drawnByStart = counted.calls();
        RecordingObserver observer;
        EXPECT_EQ(runQuietly(chain(), observer), "");
        EXPECT_EQ(counted.calls(), drawnByStart);
        EXPECT_TRUE(observer.iterations.empty());
    }
}

TEST_F(RunChainTest, MigrationStepIsRestoredAfterEveryIteration) {
    setRun(run_, 2, 10, 1000);
    startRandomChain(4, false);
    chain().mutableState().steps.migrationInitial = 0.2;
    chain().mutableState().migrationStep = 0.05;
    RecordingObserver observer;
    runQuietly(chain(), observer);
    EXPECT_EQ(state().migrationStep, 0.2);
}

TEST_F(RunChainTest, SamplesAfterBurnInAtMultiplesOfTheInterval) {
    struct Case {
        int iterations, interval, burnin;
        std::vector<int> sampled;
    };
    // Iterations 0 .. 6 with interval 2: samples at 4 and 6 after a burn-in of 2,
    // at 6 only when the burn-in is 4 (an iteration equal to it is never sampled).
    const Case cases[] = {{7, 2, 2, {4, 6}}, {7, 2, 4, {6}}, {7, 2, 6, {}}, {7, -2, 3, {4, 6}}, {7, 3, 0, {3, 6}}};
    for (const Case& c : cases) {
        setRun(run_, c.iterations, c.interval, c.burnin);
        startRandomChain(6, true);
        RecordingObserver observer;
        runQuietly(chain(), observer);
        EXPECT_EQ(observer.sampled, c.sampled) << "interval " << c.interval << ", burn-in " << c.burnin;
        EXPECT_EQ(observer.iterations.size(), 7u);
    }
}

TEST_F(RunChainTest, ObserverStopsTheChainAfterAnIteration) {
    struct StopAt : RecordingObserver {
        int last;
        explicit StopAt(int iteration) : last(iteration) {}
        bool stopAfter(int iteration) override {
            RecordingObserver::stopAfter(iteration);
            return iteration == last;
        }
    };
    setRun(run_, 50, 5, 0);
    startRandomChain(3, true);
    StopAt observer(12);
    MemoryFile terminal;
    EXPECT_EQ(chain().run(terminal.get(), observer), 13);
    EXPECT_EQ(observer.sampled, (std::vector<int>{5, 10}));
    EXPECT_FALSE(state().genotypeTotal.deferred());
}

// ---------------------------------------------------------------------------
// The genotype total the program's moves defer cannot be read unsettled.

TEST(GenotypeTotal, CannotBeReadWhileDeferred) {
    CellTable cells(2, 2);
    cells.at(1, 1) = -1.5;
    cells.at(1, 2) = -0.25;
    cells.at(2, 1) = -3.0;
    cells.at(2, 2) = -0.125;
    GenotypeTotal total;
    total.set(loglikgenosum(cells));
    EXPECT_EQ(total.exact(), -4.875);

    total.proposeChange(0.5);  // a proposal decided by its bound, its total not formed
    EXPECT_EQ(total.exact(), -4.875);
    total.accept();
    cells.at(2, 1) = -2.5;
    EXPECT_TRUE(total.deferred());
    EXPECT_THROW(total.exact(), std::logic_error);
    EXPECT_EQ(total.approximate(), -4.375);

    total.proposeSame();  // an identical proposal keeps the total as deferred as it was
    total.accept();
    EXPECT_THROW(total.exact(), std::logic_error);

    total.settle(cells);
    EXPECT_FALSE(total.deferred());
    EXPECT_EQ(total.exact(), loglikgenosum(cells));
    total.proposeExact(-1.0);
    total.accept();
    EXPECT_EQ(total.exact(), -1.0);
}

// Between samples the program's moves leave the total deferred, and then the
// state refuses to give it; at every sample and at the end it is exact.
TEST_F(RunChainTest, SamplesSeeTheGenotypeTotalSettled) {
    setRun(run_, 400, 20, 99);
    startRandomChain(11, true);
    RecordingObserver observer;
    observer.watched = &state();
    runQuietly(chain(), observer);
    EXPECT_TRUE(observer.deferredBetweenSamples) << "no accepted proposal left the total deferred";
    EXPECT_FALSE(observer.deferredAtSample);
    ASSERT_EQ(observer.sampled.size(), 15u);
    EXPECT_FALSE(state().genotypeTotal.deferred());
    EXPECT_EQ(state().genotypeLogLikelihood(), loglikgenosum(state().cells));

    // Moves run from outside the loop may leave it deferred again; reading it then throws.
    bool deferred = false;
    for (int it = 0; it < 200 && !deferred; it++) {
        chain().moves().iteration();
        deferred = state().genotypeTotal.deferred();
    }
    ASSERT_TRUE(deferred);
    EXPECT_THROW(state().genotypeLogLikelihood(), std::logic_error);
    Accumulators acc(data());
    MemoryFile results;
    ResultsWriter writer(results.get());
    EXPECT_THROW(acc.record(state(), writer), std::logic_error);
    chain().moves().settleGenotypeTotal();
    EXPECT_EQ(state().genotypeLogLikelihood(), loglikgenosum(state().cells));
}

}  // namespace
