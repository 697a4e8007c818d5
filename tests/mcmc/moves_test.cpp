// The five moves: their proposals, reflections and redraws from scripted deviates,
// where their acceptance tests draw a deviate, and the settled state they leave.
#include <algorithm>

#include "sampler_fixture.h"

namespace {

// Matches a hand-computed value, to the last bit when asked; a value that is not a
// number matches only one.
::testing::AssertionResult matches(double expected, double actual, bool exact = false) {
    if (std::isnan(expected) || std::isnan(actual)) {
        if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    } else if (exact ? expected == actual : std::fabs(expected - actual) <= 1e-12) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " where " << expected << " was expected";
}

// ---------------------------------------------------------------------------
// Settled state after every move, on small random chains.

TEST_P(MoveTest, EveryMoveLeavesTheChainSettled) {
    struct Move {
        const char* name;
        void (MoveSet::*run)();
    };
    const Move sequence[] = {{"allele frequency", &MoveSet::alleleFrequency},
                             {"inbreeding", &MoveSet::inbreeding},
                             {"missing genotype", &MoveSet::missingGenotype},
                             {"ancestry", &MoveSet::ancestry},
                             {"migration rate", &MoveSet::migrationRate}};
    struct Steps {
        double p, F, m;
    };
    const Steps stepSizes[] = {{0.1, 0.1, 0.05}, {0.3, 0.4, 0.2}, {1.0, 1.0, 1.0 / 3}};
    int accepted = 0;
    for (unsigned seed = 1; seed <= 240; seed++) {
        startRandomChain(seed, seed % 3 != 0);
        const Steps& steps = stepSizes[seed % 3];
        ChainState& s = state();
        s.steps.alleleFrequency = steps.p;
        s.steps.inbreeding = steps.F;
        s.steps.migrationInitial = s.migrationStep = steps.m;
        ASSERT_TRUE(isSettled()) << "after the chain's start, seed " << seed;
        for (int it = 0; it < 30; it++) {
            for (const Move& move : sequence) {
                if (move.run == &MoveSet::missingGenotype && s.data.numMissing() == 0) continue;
                (moves().*move.run)();
                if (move.run == &MoveSet::migrationRate) endIteration(s);
                ASSERT_TRUE(isSettled()) << "after the " << move.name << " move, seed " << seed << ", iteration "
                                         << it;
            }
        }
        accepted += s.pchange + s.Fchange + s.mchange;
    }
    EXPECT_GT(accepted, 0);
}

INSTANTIATE_FOR_BOTH_MOVE_SETS(MoveTest);

// ---------------------------------------------------------------------------
// Allele-frequency move. Population 2 holds no ancestry of any individual, so a
// proposal there leaves the likelihood unchanged: d is exactly 0, the acceptance
// deviate is still drawn (only d > 0 accepts at once), and the proposal is kept.

class AlleleFrequencyMoveTest : public MoveTest {
protected:
    void SetUp() override {
        MoveTest::SetUp();
        useShape(2, {3});
        addIndividual(1, 1, {{0, 0}});
        setFrequencies(1, 1, {0.5, 0.3, 0.2});
        setColumn(1, {0.9, 0.1});
        setColumn(2, {0.2, 0.8});
        state().steps.alleleFrequency = 0.5;
    }
};

TEST_P(AlleleFrequencyMoveTest, ProposalIsReflectedRescaledAndRedrawnAsWritten) {
    struct Case {
        const char* name;
        double F;
        std::array<double, 3> freq;
        std::vector<float> steps;  // step = 2u * 0.5 - 0.5 = u - 0.5
        std::array<double, 3> expected;
        bool exact;  // the logarithmic rescaling, whose last bits differ from the plain one
    };
    const double B = -0.25 / (-0.25 - 1);  // 0.2: the lower bound of every frequency for F = -0.25
    const double smallP = 0.97 + (2 * 0.25 * 0.5 - 0.5);
    const Case cases[] = {
        {"inside the range", 0.0, {0.5, 0.3, 0.2}, {0.625f}, {0.625, 0.375 * 0.3 / 0.5, 0.375 * 0.2 / 0.5}, false},
        {"reflected at 1", 0.0, {0.85, 0.1, 0.05}, {0.75f}, {2 - 1.1, 0.1 * 0.1 / 0.15, 0.1 * 0.05 / 0.15}, false},
        {"reflected at 0", 0.0, {0.1, 0.6, 0.3}, {0.25f}, {0.25 - 0.1, 0.85 * 0.6 / 0.9, 0.85 * 0.3 / 0.9}, false},
        {"reflected at F/(F-1) for a negative F", -0.25, {0.3, 0.4, 0.3}, {0.375f},
         {2 * B + 0.125 - 0.3, 0.775 * 0.4 / 0.7, 0.775 * 0.3 / 0.7}, false},
        {"a positive F reflects at 0, not at F/(F-1)", 0.2, {0.1, 0.6, 0.3}, {0.0625f},
         {0.4375 - 0.1, 0.6625 * 0.6 / 0.9, 0.6625 * 0.3 / 0.9}, false},
        {"others all 0 share the rest equally", 0.0, {1.0, 0.0, 0.0}, {0.25f}, {0.75, 0.125, 0.125}, false},
        {"small remainder rescaled through logarithms", 0.0, {0.97, 0.02, 0.01}, {0.25f},
         {smallP, std::exp(std::log(1 - smallP) + std::log(0.02) - std::log(0.02 + 0.01)),
          std::exp(std::log(1 - smallP) + std::log(0.01) - std::log(0.02 + 0.01))},
         true},
        {"redrawn while another allele falls below F/(F-1)", -0.25, {0.3, 0.5, 0.2}, {0.75f, 0.4375f},
         {0.2375, 0.7625 * 0.5 / 0.7, 0.7625 * 0.2 / 0.7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearChain();
        SetUp();
        state().F[2] = c.F;
        setFrequencies(2, 1, {c.freq[0], c.freq[1], c.freq[2]});
        settleChain();
        std::vector<float> values = {0.75f, 0.5f, 0.1f};  // population 2, locus 1, allele 0
        values.insert(values.end(), c.steps.begin(), c.steps.end());
        values.push_back(0.99999988f);  // acceptance: u <= exp(0)
        ScriptedDeviates& deviates = script(values);
        moves().alleleFrequency();
        EXPECT_EQ(deviates.calls(), static_cast<int>(values.size()));
        EXPECT_EQ(state().pchange, 1);
        for (int a = 0; a < 3; a++)
            EXPECT_TRUE(matches(c.expected[a], state().freq.at(2, 1)[a], c.exact)) << "allele " << a;
        // The extremes the proposal reports are those of the frequencies it wrote.
        const double* taken = state().freq.at(2, 1);
        EXPECT_EQ(state().latest.smallestFrequency, std::min({1.0, taken[0], taken[1], taken[2]}));
        EXPECT_EQ(state().latest.largestOtherFrequency, std::max({0.0, taken[1], taken[2]}));
        EXPECT_TRUE(isSettled());
    }
}

TEST_P(AlleleFrequencyMoveTest, OnlyAStrictGainIsAcceptedWithoutADeviate) {
    // The resident homozygote's probability is the square of the frequency of allele 0.
    settleChain();
    {
        ScriptedDeviates& deviates = script({0.25f, 0.5f, 0.1f, 0.625f});  // allele 0 of population 1 up to 0.625
        moves().alleleFrequency();
        EXPECT_EQ(deviates.calls(), 4);
        EXPECT_EQ(state().freq.at(1, 1)[0], 0.625);
        EXPECT_EQ(state().pchange, 1);
    }
    // Down to 0.5 again: r = (0.5 / 0.625)^2 = 0.64, accepted only when u <= r.
    for (float u : {0.65f, 0.63f}) {
        ScriptedDeviates& deviates = script({0.25f, 0.5f, 0.1f, 0.375f, u});
        moves().alleleFrequency();
        EXPECT_EQ(deviates.calls(), 5);
        EXPECT_EQ(state().freq.at(1, 1)[0], u > 0.64f ? 0.625 : 0.5) << "u = " << u;
        EXPECT_TRUE(isSettled());
    }
    EXPECT_EQ(state().pchange, 2);
}

// ---------------------------------------------------------------------------
// Inbreeding move. Population 2 has no resident (individual 2 descends from it but
// is a migrant, whose genotype does not use F), so d is exactly 0 there.

class InbreedingMoveTest : public MoveTest {
protected:
    void SetUp() override {
        MoveTest::SetUp();
        useShape(2, {2, 2});
        addIndividual(1, 1, {{0, 0}, {0, 0}});
        addIndividual(1, 2, {{0, 1}, {1, 1}});
        for (int p = 1; p <= 2; p++) {
            setFrequencies(p, 1, {0.5, 0.5});
            setFrequencies(p, 2, {0.5, 0.5});
        }
        state().F[1] = 0.05;
        setColumn(1, {0.9, 0.1});
        setColumn(2, {0.2, 0.8});
        state().steps.inbreeding = 0.5;
    }
};

TEST_P(InbreedingMoveTest, ProposalIsReflectedAtTheBoundsOfF) {
    struct Case {
        const char* name;
        double F;
        std::array<double, 4> freq;  // locus 1 then locus 2
        float step;                  // step = u - 0.5
        double expected;
        bool accepted;
    };
    const double B1 = 0.2 / (0.2 - 1), B2 = 0.1 / (0.1 - 1);
    const Case cases[] = {
        {"inside the range", 0.05, {0.5, 0.5, 0.5, 0.5}, 0.625f, 0.175, true},
        {"reflected at 1", 0.9, {0.5, 0.5, 0.5, 0.5}, 0.75f, 2 - 1.15, true},
        {"reflected at m/(m-1)", -0.1, {0.2, 0.8, 0.5, 0.5}, 0.25f, 2 * B1 + 0.25 + 0.1, true},
        {"m is the smallest frequency over all loci", 0.0, {0.5, 0.5, 0.1, 0.9}, 0.375f, 2 * B2 + 0.125, true},
        {"a frequency of 0 reflects at 0", 0.05, {0.0, 1.0, 0.5, 0.5}, 0.375f, 0.125 - 0.05, true},
        {"an F of exactly 1 is rejected", 0.75, {0.5, 0.5, 0.5, 0.5}, 0.75f, 0.75, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearChain();
        SetUp();
        state().F[2] = c.F;
        setFrequencies(2, 1, {c.freq[0], c.freq[1]});
        setFrequencies(2, 2, {c.freq[2], c.freq[3]});
        settleChain();
        ScriptedDeviates& deviates = script({0.75f, c.step, 0.5f});  // population 2, step, acceptance
        moves().inbreeding();
        EXPECT_EQ(deviates.calls(), 3);
        EXPECT_TRUE(matches(c.expected, state().F[2]));
        EXPECT_EQ(state().Fchange, c.accepted ? 1 : 0);
        EXPECT_TRUE(isSettled());
    }
}

TEST_P(InbreedingMoveTest, OnlyAStrictGainIsAcceptedWithoutADeviate) {
    // Homozygotes of a frequency-1/2 allele become more likely as F grows.
    settleChain();
    ScriptedDeviates& deviates = script({0.25f, 0.75f});  // population 1, step +0.25
    moves().inbreeding();
    EXPECT_EQ(deviates.calls(), 2);
    EXPECT_TRUE(matches(0.3, state().F[1]));
    EXPECT_EQ(state().Fchange, 1);
    EXPECT_TRUE(isSettled());
}

// ---------------------------------------------------------------------------
// Missing-genotype move. Missing genotypes: (1, 2), (3, 1), (3, 2), numbered in
// that order.

class MissingGenotypeMoveTest : public MoveTest {
protected:
    void SetUp() override {
        MoveTest::SetUp();
        useShape(2, {3, 3});
        addIndividual(1, 1, {{0, 1}, {0, 0}});
        addIndividual(1, 1, {{1, 1}, {2, 2}});
        addIndividual(2, 2, {{0, 0}, {0, 1}});
        markMissing(1, 2);
        markMissing(3, 1);
        markMissing(3, 2);
        for (int p = 1; p <= 2; p++) {
            // Powers of two, so that a heterozygote's term is the same in either order.
            for (int l = 1; l <= 2; l++) setFrequencies(p, l, {0.5, 0.25, 0.25});
        }
        setColumn(1, {0.9, 0.1});
        setColumn(2, {0.2, 0.8});
        settleChain();
    }

    std::pair<int, int> pairAt(int i, int l) {
        const int32_t* pair = state().genotypes.at(i, l);
        return {pair[0], pair[1]};
    }
};

TEST_P(MissingGenotypeMoveTest, ProposesFreshAllelesForTheChosenEntry) {
    struct Case {
        float choice;
        int ind, locus;
    };
    const Case cases[] = {{0.1f, 1, 2}, {0.5f, 3, 1}, {0.9f, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "individual " << c.ind << ", locus " << c.locus);
        clearChain();
        SetUp();
        std::vector<std::pair<int, int>> before;
        for (int i = 1; i <= 3; i++) {
            for (int l = 1; l <= 2; l++) before.push_back(pairAt(i, l));
        }
        script({c.choice, 0.9f, 0.5f}, acceptAlmostAny);  // alleles 2 and 1
        moves().missingGenotype();
        int k = 0;
        for (int i = 1; i <= 3; i++) {
            for (int l = 1; l <= 2; l++, k++) {
                const auto expected = (i == c.ind && l == c.locus) ? std::make_pair(2, 1) : before[k];
                EXPECT_EQ(pairAt(i, l), expected) << i << ", " << l;
            }
        }
        EXPECT_TRUE(isSettled());
    }
}

TEST_P(MissingGenotypeMoveTest, UnchangedLikelihoodIsAcceptedWithoutADeviate) {
    {
        // The heterozygote (0, 1) proposed as (1, 0): accepted, and its copies swap.
        ScriptedDeviates& deviates = script({0.9f, 0.5f, 0.1f});
        moves().missingGenotype();
        EXPECT_EQ(deviates.calls(), 3);
        EXPECT_EQ(pairAt(3, 2), std::make_pair(1, 0));
    }
    {
        ScriptedDeviates& deviates = script({0.5f, 0.1f, 0.1f});  // (0, 0) proposed again
        moves().missingGenotype();
        EXPECT_EQ(deviates.calls(), 3);
        EXPECT_EQ(pairAt(3, 1), std::make_pair(0, 0));
    }
    EXPECT_TRUE(isSettled());
}

TEST_P(MissingGenotypeMoveTest, ProposalRatioTermFollowsTheChangeOfZygosity) {
    struct Case {
        const char* name;
        std::vector<float> script;
        float expected;
    };
    const Case cases[] = {
        {"homozygote to heterozygote", {0.5f, 0.1f, 0.5f}, static_cast<float>(std::log(0.5))},
        {"heterozygote to homozygote", {0.9f, 0.9f, 0.9f}, static_cast<float>(std::log(2.0))},
        {"homozygote to homozygote", {0.5f, 0.5f, 0.5f}, 0.0f},
        {"heterozygote to heterozygote", {0.9f, 0.1f, 0.9f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearChain();
        SetUp();
        script(c.script, acceptAlmostAny);
        moves().missingGenotype();
        EXPECT_EQ(state().latest.missingRatio, c.expected);
    }
}

TEST_P(MissingGenotypeMoveTest, ProposalRatioTermEntersTheAcceptanceTest) {
    // (0, 0) to (0, 1) at locus 1 of individual 3: the genotype probability stays 0.25,
    // but the term log 0.5 makes d negative, so a deviate is drawn.
    ScriptedDeviates& deviates = script({0.5f, 0.1f, 0.5f, 0.99999988f});
    moves().missingGenotype();
    EXPECT_EQ(deviates.calls(), 4);
    EXPECT_EQ(pairAt(3, 1), std::make_pair(0, 0));
    EXPECT_TRUE(isSettled());
}

// ---------------------------------------------------------------------------
// Ancestry move. One locus with a single allele, so every genotype term is 0.
// Individuals: 1 resident of 1, 2 in 1 descending from 2, 3 resident of 2,
// 4 resident of 3; picked by u = 0.1, 0.3, 0.6, 0.9.

class AncestryMoveTest : public MoveTest {
protected:
    void SetUp() override {
        MoveTest::SetUp();
        useIndividuals(3, {{1, 1}, {1, 2}, {2, 2}, {3, 3}});
        setColumn(1, {0.9, 0.05, 0.05});
        setColumn(2, {0.1, 0.8, 0.1});
        setColumn(3, {0.05, 0.15, 0.8});
        settleChain();
    }

    // A fresh chain of individuals given as (sampled, ancestry) populations, typed at
    // one locus with a single allele.
    void useIndividuals(int pops, std::initializer_list<std::pair<int, int>> individuals) {
        clearChain();
        useShape(pops, {1});
        for (const auto& ind : individuals) addIndividual(ind.first, ind.second, {{0, 0}});
        for (int p = 1; p <= pops; p++) setFrequencies(p, 1, {1.0});
    }

    void useTwoPopulations(std::initializer_list<std::pair<int, int>> individuals) {
        useIndividuals(2, individuals);
        setColumn(1, {0.9, 0.1});
        setColumn(2, {0.2, 0.8});
        settleChain();
    }
};

TEST_P(AncestryMoveTest, ResidentBecomesAMigrantAfterADeviateThatDecidesNothing) {
    // The source is i + 1 for the largest i in 0, 1 with i/2 < u, shifted past the
    // sampled population; u = 0.5 is not above 1/2.
    struct Case {
        float choice;
        int ind;
        float u;
        int source;
    };
    const Case cases[] = {{0.1f, 1, 0.5f, 2}, {0.1f, 1, 0.75f, 3}, {0.6f, 3, 0.5f, 1},
                          {0.6f, 3, 0.75f, 3}, {0.9f, 4, 0.25f, 1}, {0.9f, 4, 0.75f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "individual " << c.ind << ", u = " << c.u);
        clearChain();
        SetUp();
        ScriptedDeviates& deviates = script({c.choice, 0.99f, c.u}, acceptAlmostAny);
        moves().ancestry();
        EXPECT_GE(deviates.calls(), 3);
        EXPECT_EQ(state().individuals[c.ind].ancestry, c.source);
        EXPECT_EQ(state().individuals[c.ind].generation, 2);
        EXPECT_TRUE(isSettled());
    }
}

// With many populations, for deviates on and beside every quotient i/(K-1):
// the source is the last i + 1 with i/(K-1) below the deviate, shifted past
// the sampled population.
TEST_P(AncestryMoveTest, SourceAmongManyPopulationsFollowsTheQuotientsBelowTheDeviate) {
    for (int K : {4, 17, 40}) {
        std::vector<float> deviates;
        for (int i = 0; i < K; i++) {
            const float quotient = static_cast<float>(static_cast<double>(i) / (K - 1));
            for (float u : {std::nextafter(quotient, 0.0f), quotient, std::nextafter(quotient, 1.0f)})
                if (u > 0 && u < 1) deviates.push_back(u);
        }
        for (float u : deviates) {
            SCOPED_TRACE(::testing::Message() << K << " populations, u = " << u);
            useIndividuals(K, {{1, 1}, {2, 2}});
            for (int q = 1; q <= K; q++) {
                for (int r = 1; r <= K; r++) state().migration[r][q] = r == q ? 1 - (K - 1) * 0.01 : 0.01;
            }
            settleChain();
            script({0.1f, 0.99f, u}, acceptAlmostAny);
            moves().ancestry();
            int source = 0;
            for (int i = 0; i <= K - 2; i++)
                if (static_cast<double>(i) / (K - 1) < u) source = i + 1;
            ASSERT_EQ(state().individuals[1].ancestry, source + 1);  // past population 1
        }
    }
}

TEST_P(AncestryMoveTest, MigrantBecomesAResidentUpToOneOverKMinusOne) {
    script({0.3f, 0.5f}, acceptAlmostAny);
    moves().ancestry();
    EXPECT_EQ(state().individuals[2].ancestry, 1);
    EXPECT_EQ(state().individuals[2].generation, 0);
    EXPECT_TRUE(isSettled());
}

TEST_P(AncestryMoveTest, UnchangedLikelihoodIsAcceptedWithoutADeviate) {
    // Individual 2 stays a migrant; candidates are drawn until one is neither its
    // sampled population (1) nor its source (2). Sources 2 and 3 have the same rate
    // into population 1 and nobody else descends from them there, so the move to 3
    // changes neither likelihood, and the class sizes give ln(1/1).
    const ChainState& s = state();
    std::vector<Individual> proposed = s.individuals;
    proposed[2].ancestry = 3;
    ASSERT_EQ(loglikmt(proposed, s.numPops, s.migration, s.gampopsum), s.likmtold);
    ASSERT_EQ(s.genotypeLogLikelihood(), 0.0);

    ScriptedDeviates& deviates = script({0.3f, 0.75f, 0.1f, 0.5f, 0.9f});
    moves().ancestry();
    EXPECT_EQ(deviates.calls(), 5);
    EXPECT_EQ(s.individuals[2].ancestry, 3);
    EXPECT_EQ(s.individuals[2].generation, 2);
    EXPECT_TRUE(isSettled());
}

TEST_P(AncestryMoveTest, WithTwoPopulationsEveryStatusFlips) {
    useTwoPopulations({{1, 1}, {1, 2}, {2, 2}});
    {
        script({0.5f, 0.99999988f}, acceptAlmostAny);  // individual 2
        moves().ancestry();
        EXPECT_EQ(state().individuals[2].ancestry, 1);
        EXPECT_EQ(state().individuals[2].generation, 0);
    }
    {
        script({0.9f, 0.1f, 0.99999988f}, acceptAlmostAny);  // individual 3
        moves().ancestry();
        EXPECT_EQ(state().individuals[3].ancestry, 1);
        EXPECT_EQ(state().individuals[3].generation, 2);
    }
    EXPECT_TRUE(isSettled());
}

TEST_P(AncestryMoveTest, ClassSizesCorrectTheAcceptanceRatio) {
    // Two residents of population 1 and one of 2, a rate of 0.1 from 2 into 1. The
    // first resident proposed as a descendant of 2: the ancestry likelihood gains
    // ln(pi / (1 - pi)) + ln 2 with pi = 0.2 / 0.9, the class sizes give ln(1/2),
    // so r = pi / (1 - pi) = 2/7.
    for (float u : {0.2f, 0.4f}) {
        useTwoPopulations({{1, 1}, {1, 1}, {2, 2}});
        ScriptedDeviates& deviates = script({0.1f, 0.5f, 0.5f, u});
        moves().ancestry();
        EXPECT_EQ(deviates.calls(), 4);
        EXPECT_EQ(state().individuals[1].ancestry, u < 2.0f / 7 ? 2 : 1) << "u = " << u;
        EXPECT_TRUE(isSettled());
    }
}

// ---------------------------------------------------------------------------
// Migration-rate move. The column that changes belongs to a population in which
// nobody is sampled, so the ancestry likelihood does not move: d is exactly 0 and
// the proposal is accepted without a deviate, unless the state or the proposal is
// not a number, when the acceptance deviate is drawn and the proposal rejected.

struct MigrationCase {
    const char* name;
    int pops;
    int column;
    std::array<double, 3> rates;  // rows 1 .. pops of the column
    double stepSize;
    std::vector<float> script;
    std::array<double, 3> expected;  // the proposal
    bool accepted;
    double stepAfter;
    bool exact = false;  // the logarithmic rescaling, whose last bits differ from the plain one
};

class MigrationRateMoveTest : public MoveTest {
protected:
    void setUpCase(const MigrationCase& c) {
        useShape(c.pops, {1});
        for (int p = 1; p <= c.pops; p++) {
            if (p != c.column) addIndividual(p, p, {{0, 0}});
        }
        if (c.pops == 3) addIndividual(1, 2, {{0, 0}});
        ChainState& s = state();
        for (int p = 1; p <= c.pops; p++) {
            s.freq.at(p, 1)[0] = 1.0;
            for (int q = 1; q <= c.pops; q++) s.migration[q][p] = (q == p) ? 0.8 : 0.2 / (c.pops - 1);
        }
        for (int q = 1; q <= c.pops; q++) s.migration[q][c.column] = c.rates[q - 1];
        s.steps.migrationInitial = s.migrationStep = c.stepSize;
        settleChain();
    }
};

TEST_P(MigrationRateMoveTest, ProposalIsReflectedRescaledAndRedrawnAsWritten) {
    const double twoThirds = 2.0 / 3.0, fourThirds = 4.0 / 3.0;
    const double m1 = 0.22 + (2 * 0.375 * 0.25 - 0.25);
    const double d1 = fourThirds - 0.625, d2 = 2 - (0.97 + (2 * 0.75 * 0.25 - 0.25)), d3 = fourThirds - 0.291875;
    const MigrationCase cases[] = {
        // Two populations: the receiving population is 2 for u above 1/2, the step
        // is u/2 - 1/4, and the other rate is what the share leaves.
        {"two: reflected at 2/3", 2, 2, {0.25, 0.75}, 0.25, {0.75f, 0.25f}, {1 - d1, d1}, true, 0.25},
        {"two: u of 1/2 picks population 1, reflected at 1", 2, 1, {0.9, 0.1}, 0.25, {0.5f, 0.75f},
         {2 - 1.025, 1 - (2 - 1.025)}, true, 0.25},
        {"two: a share of exactly 2/3 stays 2/3", 2, 2, {1 - twoThirds, twoThirds}, 0.25, {0.75f, 0.5f, 0.5f},
         {1 - twoThirds, twoThirds}, false, 0.25},
        // Three populations: source, then receiving population (0.9 picks 3), then steps.
        {"diagonal reflected at 2/3", 3, 3, {0.15, 0.1, 0.75}, 0.25, {0.9f, 0.9f, 0.25f},
         {(1 - d1) * 0.15 / 0.25, (1 - d1) * 0.1 / 0.25, d1}, true, 0.25},
        {"diagonal reflected at 1, small rest rescaled through logarithms", 3, 3, {0.02, 0.01, 0.97}, 0.25,
         {0.9f, 0.9f, 0.75f},
         {std::exp(std::log(0.02) + std::log(1 - d2) - std::log(0.02 + 0.01)),
          std::exp(std::log(0.01) + std::log(1 - d2) - std::log(0.02 + 0.01)), d2},
         true, 0.25, true},
        {"diagonal above 1 leaves negative rates and is redrawn", 3, 3, {0.2, 0.1, 0.7}, 0.5,
         {0.9f, 0.9f, 0.125f, 0.625f}, {0.175 * 2 / 3, 0.175 / 3, 0.825}, true, 0.5},
        {"diagonal with no migrants shares the rest equally", 3, 3, {0.0, 0.0, 1.0}, 0.25,
         {0.9f, 0.9f, 0.25f, 0.5f}, {0.0625, 0.0625, 0.875}, false, 0.25},
        {"diagonal above 1 through logarithms is not a number and rejected", 3, 3, {0.02, 0.01, 0.97}, 0.7,
         {0.9f, 0.9f, 0.015625f, 0.5f}, {NAN, NAN, d3}, false, 0.7},
        {"rate from 1 reflected at 0", 3, 3, {0.05, 0.25, 0.7}, 0.25, {0.1f, 0.9f, 0.25f},
         {0.125 - 0.05, 0.25 * (0.3 - 0.075) / 0.25, 0.7}, true, 0.25},
        {"rate from 2 reflected at 1 - D with the step narrowed to 1 - D", 3, 3, {0.1, 0.15, 0.75}, 0.3,
         {0.5f, 0.9f, 0.75f}, {0.1 * (0.25 - 0.225) / 0.1, 0.5 - 0.275, 0.75}, true, 0.25},
        {"rate from 1 with a small rest rescaled through logarithms", 3, 3, {0.22, 0.03, 0.75}, 0.25,
         {0.1f, 0.9f, 0.375f},
         {m1, std::exp(std::log(0.03) + std::log(std::exp(std::log(1 - 0.75 - m1) - std::log(0.03)))), 0.75},
         true, 0.25, true},
    };
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearChain();
        setUpCase(c);
        const int q = c.column;
        ChainState& s = state();
        ScriptedDeviates& deviates = script(c.script);
        std::array<double, 3> atAcceptance = {};
        deviates.onDraw = [&](int k) {
            if (k == static_cast<int>(c.script.size()) - 1 && !c.accepted) {
                for (int r = 1; r <= c.pops; r++) atAcceptance[r - 1] = s.proposedMigration[r][q];
            }
        };
        moves().migrationRate();
        EXPECT_EQ(deviates.calls(), static_cast<int>(c.script.size()));
        EXPECT_EQ(s.mchange, c.accepted ? 1 : 0);
        EXPECT_EQ(s.migrationStep, c.stepAfter);
        for (int r = 1; r <= c.pops; r++) {
            if (c.accepted) {
                EXPECT_TRUE(matches(c.expected[r - 1], s.migration[r][q], c.exact)) << "row " << r;
            } else {
                EXPECT_TRUE(matches(c.expected[r - 1], atAcceptance[r - 1])) << "proposed row " << r;
                EXPECT_EQ(s.migration[r][q], c.rates[r - 1]) << "row " << r;
            }
        }
        EXPECT_TRUE(isSettled());
    }
}

TEST_P(MigrationRateMoveTest, LossDrawsTheAcceptanceDeviate) {
    // Column 1 of the three-population case, which individual 3 (in 1, from 2) uses.
    // The rate from 2 into 1 drops from 0.1 to 0.05 (the step narrowed to 1 - 0.8).
    const MigrationCase base = {"", 3, 3, {0.1, 0.1, 0.8}, 0.25, {}, {}, true, 0.25};
    for (float u : {0.99999988f, 4.656613e-10f}) {
        clearChain();
        setUpCase(base);
        const double before = state().migration[2][1];
        ScriptedDeviates& deviates = script({0.5f, 0.1f, 0.375f, u});
        moves().migrationRate();
        EXPECT_EQ(deviates.calls(), 4);
        EXPECT_EQ(state().mchange, u < 0.5f ? 1 : 0) << "u = " << u;
        EXPECT_EQ(state().migration[2][1] == before, u > 0.5f);
        EXPECT_TRUE(isSettled());
    }
}

INSTANTIATE_FOR_BOTH_MOVE_SETS(AlleleFrequencyMoveTest);
INSTANTIATE_FOR_BOTH_MOVE_SETS(InbreedingMoveTest);
INSTANTIATE_FOR_BOTH_MOVE_SETS(MissingGenotypeMoveTest);
INSTANTIATE_FOR_BOTH_MOVE_SETS(AncestryMoveTest);
INSTANTIATE_FOR_BOTH_MOVE_SETS(MigrationRateMoveTest);

}  // namespace
