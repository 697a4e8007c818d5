// Genotype log-likelihoods, the ancestry log-likelihood and the prior correction of
// the ancestry move, on small tables of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/likelihood.h"
#include "model/random.h"
#include "model/tables.h"

namespace {

// Individuals, populations and loci are numbered from 1 in these tests, while alleles are numbered
// from 0.
constexpr int numInds = 11;
constexpr int numPops = 3;
constexpr int numLoci = 3;

// Every test gets freshly built tables, so it sets just the cells its case needs. An individual is
// written as {ancestry, generation, sampled population}, the order in which place() fills it.
class LikelihoodTest : public ::testing::Test {
protected:
    // Individual i sampled in population p with ancestry q; its generation follows from them.
    void place(int i, int p, int q) { sample[i] = {q, p == q ? 0 : 2, p}; }

    void genotype(int i, int l, int a, int b) {
        genotypes.at(i, l)[0] = a;
        genotypes.at(i, l)[1] = b;
    }

    // Reads the tables at the moment of the call, so a test can change a frequency or an F and
    // call it again for the same genotype.
    double term(int i, int l) const {
        return genotypeLogLikelihood(sample[i], l, genotypes.at(i, l), freq, F.data());
    }

    // Individuals 1 .. n of the sample, as a chain of n individuals holds them.
    std::vector<Individual> first(int n) const { return std::vector<Individual>(sample.begin(), sample.begin() + n + 1); }

    // Sum of ln(n!) over the sizes of two sampled populations, which loglikmt() takes ready-made.
    // The cast makes the addition run in double precision. An empty population adds gammln(1),
    // about 0.
    static double gampopsumOf(int n1, int n2) {
        return static_cast<double>(gammln(n1 + 1.0f)) + gammln(n2 + 1.0f);
    }

    // Entry 0 is a filler that keeps the numbering from 1; first(n) copies it along for the same
    // reason.
    std::vector<Individual> sample = std::vector<Individual>(numInds + 1, Individual{0, 0, 0});
    GenotypeTable genotypes{numInds, numLoci};
    FrequencyTable freq{numPops, AlleleLayout({0, 4, 4, 4})};
    MigrationMatrix rates{numPops};
    std::vector<double> F = std::vector<double>(numPops + 1, 0.0);
    CellTable table{3, 3};
};

TEST_F(LikelihoodTest, ResidentHomozygoteFollowsInbreedingProportions) {
    place(1, 1, 1);
    genotype(1, 1, 0, 0);
    freq.at(1, 1)[0] = 0.5;
    freq.at(1, 1)[1] = 0.5;
    F[1] = 0.0;
    // With p = 0.5 the homozygote has probability p*p + F*p*(1 - p): 0.25 for F = 0, and 0.25 +
    // 0.25 = 0.5 for F = 1.
    EXPECT_DOUBLE_EQ(term(1, 1), std::log(0.25));
    F[1] = 1.0;
    EXPECT_DOUBLE_EQ(term(1, 1), std::log(0.5));
}

TEST_F(LikelihoodTest, ResidentHeterozygoteAddsFourLogarithmsFromTheLeft) {
    place(1, 2, 2);
    genotype(1, 1, 1, 2);
    freq.at(2, 1)[1] = 0.2;
    freq.at(2, 1)[2] = 0.3;
    F[2] = 0.1;
    // The comparison below is exact, and floating-point addition depends on its order, so these
    // four terms must stay in the order in which the likelihood adds them. As a product they are 2
    // * 0.2 * 0.3 * 0.9 = 0.108.
    const double expected = std::log(2.0) + std::log(0.2) + std::log(0.3) + std::log(1 - 0.1);
    EXPECT_EQ(term(1, 1), expected);
    EXPECT_NEAR(term(1, 1), std::log(0.108), 1e-12);
    // Only the resident population's frequencies and F enter.
    freq.at(1, 1)[1] = 0.9;
    F[1] = 0.7;
    EXPECT_EQ(term(1, 1), expected);
}

TEST_F(LikelihoodTest, MigrantTakesOneAlleleFromEachPopulationWhateverF) {
    // Sampled in 1 (f), descending from 2 (g).
    place(1, 1, 2);
    genotype(1, 1, 0, 1);
    freq.at(1, 1)[0] = 0.1;
    freq.at(1, 1)[1] = 0.4;
    freq.at(2, 1)[0] = 0.5;
    freq.at(2, 1)[1] = 0.2;
    // Either allele may come from either population: 0.1 * 0.2 + 0.4 * 0.5 = 0.02 + 0.2 = 0.22.
    EXPECT_NEAR(term(1, 1), std::log(0.22), 1e-12);
    const double withoutF = term(1, 1);
    F[1] = 0.3;
    F[2] = -0.2;
    EXPECT_EQ(term(1, 1), withoutF);
}

TEST_F(LikelihoodTest, MigrantHomozygoteIsSymmetricInItsTwoPopulations) {
    place(1, 1, 2);
    place(2, 2, 1);
    genotype(1, 1, 3, 3);
    genotype(2, 1, 3, 3);
    freq.at(1, 1)[3] = 0.35;
    freq.at(2, 1)[3] = 0.6;
    EXPECT_DOUBLE_EQ(term(1, 1), std::log(0.35 * 0.6));
    // The two individuals are mirror images, sampled in 1 from 2 and sampled in 2 from 1, so
    // swapping the populations must not change even the last bit.
    EXPECT_EQ(term(1, 1), term(2, 1));
}

TEST_F(LikelihoodTest, ImpossibleGenotypesGiveMinusInfinity) {
    place(1, 1, 1);
    genotype(1, 1, 0, 1);
    freq.at(1, 1)[0] = 0.5;
    freq.at(1, 1)[1] = 0.5;
    F[1] = 1.0;  // no heterozygote under complete inbreeding
    // 2 * 0.5 * 0.5 * (1 - 1) is 0, and its logarithm is minus infinity rather than an error.
    EXPECT_EQ(term(1, 1), -INFINITY);
    F[1] = 0.0;
    freq.at(1, 1)[1] = 0.0;
    EXPECT_EQ(term(1, 1), -INFINITY);
}

TEST_F(LikelihoodTest, AncestryOutsideThePopulationsContributesNothing) {
    place(1, 1, 1);
    sample[1].ancestry = 0;  // left by the start of a single-population chain
    sample[1].generation = 0;
    genotype(1, 1, 0, 0);
    freq.at(1, 1)[0] = 0.5;
    EXPECT_EQ(term(1, 1), 0.0);
    EXPECT_EQ(loglikgeno(first(1), genotypes, 1, freq, F.data()), 0.0);
}

TEST_F(LikelihoodTest, TotalEqualsTheSumOfTheTableOfTerms) {
    place(1, 1, 1);
    place(2, 1, 2);
    place(3, 2, 2);
    for (int l = 1; l <= 3; l++) {
        for (int a = 0; a < 3; a++) {
            freq.at(1, l)[a] = 0.2 + 0.1 * a;
            freq.at(2, l)[a] = 0.5 - 0.1 * a;
        }
    }
    F[1] = 0.05;
    F[2] = 0.15;
    genotype(1, 1, 0, 1);
    genotype(1, 2, 2, 2);
    genotype(1, 3, 1, 0);
    genotype(2, 1, 0, 0);
    genotype(2, 2, 1, 2);
    genotype(2, 3, 2, 1);
    genotype(3, 1, 1, 1);
    genotype(3, 2, 0, 2);
    genotype(3, 3, 0, 0);
    for (int i = 1; i <= 3; i++) {
        for (int l = 1; l <= 3; l++) table.at(i, l) = term(i, l);
    }
    // Exact equality holds only while both functions add the same terms in the same order. The
    // table is 3 by 3, so the nine cells filled above are all that loglikgenosum() reads.
    EXPECT_EQ(loglikgeno(first(3), genotypes, 3, freq, F.data()), loglikgenosum(table));
    EXPECT_EQ(loglikgeno(first(0), genotypes, 3, freq, F.data()), 0.0);
    EXPECT_EQ(loglikgeno(first(3), genotypes, 0, freq, F.data()), 0.0);
    EXPECT_EQ(loglikgenosum(CellTable(0, 3)), 0.0);
    EXPECT_EQ(loglikgenosum(CellTable(3, 0)), 0.0);
}

TEST_F(LikelihoodTest, TableIsSummedIndividualByIndividual) {
    // Added row by row the large terms cancel after the first 1 is lost; added
    // column by column both 1s would survive.
    CellTable cells(2, 2);
    cells.at(1, 1) = 1e16;
    cells.at(1, 2) = 1.0;
    cells.at(2, 1) = -1e16;
    cells.at(2, 2) = 1.0;
    // 1e16 + 1 rounds back to 1e16, taking away 1e16 leaves 0, and the last cell makes it 1.
    // Column order would give 0 + 1 + 1 = 2.
    EXPECT_EQ(loglikgenosum(cells), 1.0);
}

TEST_F(LikelihoodTest, AncestriesWithoutMigrantsReduceToTheResidentShares) {
    const int n1 = 4, n2 = 3;
    for (int i = 1; i <= n1 + n2; i++) place(i, i <= n1 ? 1 : 2, i <= n1 ? 1 : 2);
    rates[2][1] = 0.05;
    rates[1][2] = 0.1;
    rates[1][1] = 0.95;
    rates[2][2] = 0.9;
    // The first index of a rate is the source, the second the receiving population. With nobody
    // but residents the multinomial coefficients are 4!/4! and 3!/3!, so only the powers of the
    // resident shares remain.
    const double pi21 = 2 * 0.05 / 0.95, pi12 = 2 * 0.1 / 0.9;
    EXPECT_NEAR(loglikmt(first(n1 + n2), 2, rates, gampopsumOf(n1, n2)),
                n1 * std::log(1 - pi21) + n2 * std::log(1 - pi12), 1e-9);
}

TEST_F(LikelihoodTest, LoneMigrantDescendantGivesTwiceItsRateOverTheRest) {
    place(1, 1, 2);  // population 1: one migrant descendant of source 2; population 2 empty
    rates[2][1] = 0.1;
    rates[1][1] = 0.9;
    rates[1][2] = 0.2;
    rates[2][2] = 0.8;
    // The coefficient is 1!/(0! 1!) = 1 and the empty population adds 0 * ln(1 - 0.5) = 0, which
    // leaves ln(0.2 / 0.9).
    EXPECT_NEAR(loglikmt(first(1), 2, rates, gampopsumOf(1, 0)), std::log(2 * 0.1 / 0.9), 1e-6);
}

TEST_F(LikelihoodTest, AncestryLikelihoodIsTheProductOfMultinomials) {
    // Three populations: population 1 holds 2 residents, 1 migrant from 2 and 2 from 3;
    // population 2 one resident and one migrant from 1; population 3 one resident.
    const int who[][2] = {{1, 1}, {1, 1}, {1, 2}, {1, 3}, {1, 3}, {2, 2}, {2, 1}, {3, 3}};
    for (int i = 1; i <= 8; i++) place(i, who[i - 1][0], who[i - 1][1]);
    const double m[4][4] = {{0, 0, 0, 0}, {0, 0.8, 0.07, 0.02}, {0, 0.05, 0.85, 0.09}, {0, 0.15, 0.08, 0.89}};
    for (int q = 1; q <= 3; q++) {
        for (int j = 1; j <= 3; j++) rates[q][j] = m[q][j];
    }
    // Each rate is divided by its own complement, which two populations cannot tell from the
    // diagonal rate. Here pi(2, 1) is 0.1 / 0.95, not 0.1 / 0.8.
    auto pi = [&](int q, int j) { return 2 * m[q][j] / (1 - m[q][j]); };
    // One bracket for each population. The first has the coefficient 5!/(2! 1! 2!) = 30 and a
    // resident share of about 1 - 0.105 - 0.353 = 0.542.
    const double expected =
        (std::lgamma(6.0) - std::lgamma(3.0) - std::lgamma(2.0) - std::lgamma(3.0) +
         2 * std::log(1 - pi(2, 1) - pi(3, 1)) + std::log(pi(2, 1)) + 2 * std::log(pi(3, 1))) +
        (std::lgamma(3.0) + std::log(1 - pi(1, 2) - pi(3, 2)) + std::log(pi(1, 2))) +
        std::log(1 - pi(1, 3) - pi(2, 3));
    const double gampopsum = static_cast<double>(gammln(6.0f)) + gammln(3.0f) + gammln(2.0f);
    EXPECT_NEAR(loglikmt(first(8), 3, rates, gampopsum), expected, 1e-5);
}

TEST_F(LikelihoodTest, DiagonalRatesDoNotEnter) {
    place(1, 1, 1);
    place(2, 1, 2);
    place(3, 2, 2);
    rates[2][1] = 0.1;
    rates[1][2] = 0.2;
    rates[1][1] = 0.9;
    rates[2][2] = 0.8;
    const double before = loglikmt(first(3), 2, rates, gampopsumOf(2, 1));
    // Neither new value fits the off-diagonal rates, so an exact match shows that the diagonal is
    // not read.
    rates[1][1] = 0.123;
    rates[2][2] = 7.0;
    EXPECT_EQ(loglikmt(first(3), 2, rates, gampopsumOf(2, 1)), before);
}

TEST_F(LikelihoodTest, RatesOutOfRangeFollowFloatingPointRules) {
    place(1, 1, 1);
    place(2, 2, 2);
    // Depends on the sampled populations alone, so it stays valid while the ancestry of individual
    // 2 changes below.
    const double gps = gampopsumOf(1, 1);
    rates[2][1] = 0.1;
    rates[1][2] = 0.0;  // a zero rate with nobody in its cell: 0 times -infinity
    EXPECT_TRUE(std::isnan(loglikmt(first(2), 2, rates, gps)));
    place(2, 2, 1);  // the same zero rate with its cell occupied: ln 0
    // Population 2 has no resident left, so its resident term is 0 * ln 1 = 0 and the single ln 0
    // decides the total.
    EXPECT_EQ(loglikmt(first(2), 2, rates, gps), -INFINITY);
    place(2, 2, 2);
    rates[1][2] = 0.1;
    rates[2][1] = 0.5;  // twice 0.5 over 0.5 leaves the residents of 1 a share of -1
    EXPECT_TRUE(std::isnan(loglikmt(first(2), 2, rates, gps)));
}

TEST_F(LikelihoodTest, PriorCorrectionComparesTheTwoClassSizes) {
    ClassCounts counts(2);

    // The only member of its class moving into an empty one.
    place(1, 1, 1);
    // Class counts are indexed by sampled population, ancestry and generation. The mover is still
    // counted in the class it leaves.
    counts(1, 1, 0) = 1;
    Individual proposed = sample[1];
    proposed.ancestry = 2;
    proposed.generation = 2;
    EXPECT_EQ(logprMadj(counts, sample[1], proposed), 0.0);

    // Out of a class of 3 into a class of 5.
    counts(1, 1, 0) = 3;
    counts(1, 2, 2) = 5;
    // The class joined is taken with the mover in it, 5 + 1, over the 3 of the class left: ln(6 /
    // 3) = ln 2. In the case above it was ln(1 / 1) = 0.
    EXPECT_EQ(logprMadj(counts, sample[1], proposed), std::log(2.0));
}

TEST_F(LikelihoodTest, TabledPriorCorrectionIsTheLiteralOneInsideAndOutsideItsTable) {
    ClassCounts counts(2);
    place(1, 1, 1);
    Individual proposed = sample[1];
    proposed.ancestry = 2;
    proposed.generation = 2;
    const PriorAdjustments table;
    for (int from : {0, 1, 2, 7, 62, 63, 64, 65, 1000}) {
        for (int to : {0, 1, 5, 62, 63, 64, 999}) {
            counts(1, 1, 0) = from;
            counts(1, 2, 2) = to;
            const double literal = logprMadj(counts, sample[1], proposed);
            const double tabled = table.of(counts, sample[1], proposed);
            // NaN differs from itself, so a pair of NaNs needs a test of its own.
            EXPECT_TRUE(literal == tabled || (std::isnan(literal) && std::isnan(tabled)))
                << from << " to " << to << ": " << literal << " against " << tabled;
            // 0.0 and -0.0 compare equal above, so the sign is checked separately.
            EXPECT_EQ(std::signbit(literal), std::signbit(tabled));
        }
    }
}

}  // namespace
