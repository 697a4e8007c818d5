// Genotype log-likelihoods, the ancestry log-likelihood and the prior correction of
// the ancestry move, on small tables of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/likelihood.h"
#include "model/random.h"

namespace {

gdata sample[12];
double freq[MAXPOPS][MAXLOCI][MAXALLELES];
double rates[MAXPOPS][MAXPOPS];
double table[MAXINDS][MAXLOCI];
double F[MAXPOPS];

class LikelihoodTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(sample, 0, sizeof sample);
        std::memset(freq, 0, sizeof freq);
        std::memset(rates, 0, sizeof rates);
        std::memset(F, 0, sizeof F);
    }

    // Individual i sampled in population p with ancestry q; its age follows from them.
    static void place(int i, int p, int q) {
        sample[i].samppop = p;
        sample[i].ancpop = q;
        sample[i].age = (p == q) ? 0 : 2;
    }

    static void genotype(int i, int l, int a, int b) {
        sample[i].geno[l][0] = a;
        sample[i].geno[l][1] = b;
    }

    static double term(int i, int l) { return indloglikgeno(i, l, sample, rates, freq, F); }

    static double gampopsumOf(int n1, int n2) {
        return static_cast<double>(gammln(n1 + 1.0f)) + gammln(n2 + 1.0f);
    }
};

TEST_F(LikelihoodTest, ResidentHomozygoteFollowsInbreedingProportions) {
    place(1, 1, 1);
    genotype(1, 1, 0, 0);
    freq[1][1][0] = 0.5;
    freq[1][1][1] = 0.5;
    F[1] = 0.0;
    EXPECT_DOUBLE_EQ(term(1, 1), std::log(0.25));
    F[1] = 1.0;
    EXPECT_DOUBLE_EQ(term(1, 1), std::log(0.5));
}

TEST_F(LikelihoodTest, ResidentHeterozygoteAddsFourLogarithmsFromTheLeft) {
    place(1, 2, 2);
    genotype(1, 1, 1, 2);
    freq[2][1][1] = 0.2;
    freq[2][1][2] = 0.3;
    F[2] = 0.1;
    const double expected = std::log(2.0) + std::log(0.2) + std::log(0.3) + std::log(1 - 0.1);
    EXPECT_EQ(term(1, 1), expected);
    EXPECT_NEAR(term(1, 1), std::log(0.108), 1e-12);
    // Only the resident population's frequencies and F enter.
    freq[1][1][1] = 0.9;
    F[1] = 0.7;
    EXPECT_EQ(term(1, 1), expected);
}

TEST_F(LikelihoodTest, MigrantTakesOneAlleleFromEachPopulationWhateverF) {
    // Sampled in 1 (f), descending from 2 (g).
    place(1, 1, 2);
    genotype(1, 1, 0, 1);
    freq[1][1][0] = 0.1;
    freq[1][1][1] = 0.4;
    freq[2][1][0] = 0.5;
    freq[2][1][1] = 0.2;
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
    freq[1][1][3] = 0.35;
    freq[2][1][3] = 0.6;
    EXPECT_DOUBLE_EQ(term(1, 1), std::log(0.35 * 0.6));
    EXPECT_EQ(term(1, 1), term(2, 1));
}

TEST_F(LikelihoodTest, ImpossibleGenotypesGiveMinusInfinity) {
    place(1, 1, 1);
    genotype(1, 1, 0, 1);
    freq[1][1][0] = 0.5;
    freq[1][1][1] = 0.5;
    F[1] = 1.0;  // no heterozygote under complete inbreeding
    EXPECT_EQ(term(1, 1), -INFINITY);
    F[1] = 0.0;
    freq[1][1][1] = 0.0;
    EXPECT_EQ(term(1, 1), -INFINITY);
}

TEST_F(LikelihoodTest, AncestryOutsideThePopulationsContributesNothing) {
    place(1, 1, 1);
    sample[1].ancpop = 0;  // left by the start of a single-population chain
    sample[1].age = 0;
    genotype(1, 1, 0, 0);
    freq[1][1][0] = 0.5;
    EXPECT_EQ(term(1, 1), 0.0);
    EXPECT_EQ(loglikgeno(1, 1, 1, sample, rates, freq, F), 0.0);
}

TEST_F(LikelihoodTest, TotalEqualsTheSumOfTheTableOfTerms) {
    place(1, 1, 1);
    place(2, 1, 2);
    place(3, 2, 2);
    for (int l = 1; l <= 3; l++) {
        for (int a = 0; a < 3; a++) {
            freq[1][l][a] = 0.2 + 0.1 * a;
            freq[2][l][a] = 0.5 - 0.1 * a;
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
        for (int l = 1; l <= 3; l++) table[i][l] = term(i, l);
    }
    EXPECT_EQ(loglikgeno(3, 2, 3, sample, rates, freq, F), loglikgenosum(3, 3, table));
    EXPECT_EQ(loglikgeno(0, 2, 3, sample, rates, freq, F), 0.0);
    EXPECT_EQ(loglikgeno(3, 2, 0, sample, rates, freq, F), 0.0);
    EXPECT_EQ(loglikgenosum(0, 3, table), 0.0);
    EXPECT_EQ(loglikgenosum(3, 0, table), 0.0);
}

TEST_F(LikelihoodTest, TableIsSummedIndividualByIndividual) {
    // Added row by row the large terms cancel after the first 1 is lost; added
    // column by column both 1s would survive.
    table[1][1] = 1e16;
    table[1][2] = 1.0;
    table[2][1] = -1e16;
    table[2][2] = 1.0;
    EXPECT_EQ(loglikgenosum(2, 2, table), 1.0);
}

TEST_F(LikelihoodTest, AncestriesWithoutMigrantsReduceToTheResidentShares) {
    const int n1 = 4, n2 = 3;
    for (int i = 1; i <= n1 + n2; i++) place(i, i <= n1 ? 1 : 2, i <= n1 ? 1 : 2);
    rates[2][1] = 0.05;
    rates[1][2] = 0.1;
    rates[1][1] = 0.95;
    rates[2][2] = 0.9;
    const double pi21 = 2 * 0.05 / 0.95, pi12 = 2 * 0.1 / 0.9;
    EXPECT_NEAR(loglikmt(3, n1 + n2, 2, sample, rates, gampopsumOf(n1, n2)),
                n1 * std::log(1 - pi21) + n2 * std::log(1 - pi12), 1e-9);
}

TEST_F(LikelihoodTest, LoneMigrantDescendantGivesTwiceItsRateOverTheRest) {
    place(1, 1, 2);  // population 1: one migrant descendant of source 2; population 2 empty
    rates[2][1] = 0.1;
    rates[1][1] = 0.9;
    rates[1][2] = 0.2;
    rates[2][2] = 0.8;
    EXPECT_NEAR(loglikmt(3, 1, 2, sample, rates, gampopsumOf(1, 0)), std::log(2 * 0.1 / 0.9), 1e-6);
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
    auto pi = [&](int q, int j) { return 2 * m[q][j] / (1 - m[q][j]); };
    const double expected =
        (std::lgamma(6.0) - std::lgamma(3.0) - std::lgamma(2.0) - std::lgamma(3.0) +
         2 * std::log(1 - pi(2, 1) - pi(3, 1)) + std::log(pi(2, 1)) + 2 * std::log(pi(3, 1))) +
        (std::lgamma(3.0) + std::log(1 - pi(1, 2) - pi(3, 2)) + std::log(pi(1, 2))) +
        std::log(1 - pi(1, 3) - pi(2, 3));
    const double gampopsum = static_cast<double>(gammln(6.0f)) + gammln(3.0f) + gammln(2.0f);
    EXPECT_NEAR(loglikmt(3, 8, 3, sample, rates, gampopsum), expected, 1e-5);
}

TEST_F(LikelihoodTest, DiagonalRatesDoNotEnter) {
    place(1, 1, 1);
    place(2, 1, 2);
    place(3, 2, 2);
    rates[2][1] = 0.1;
    rates[1][2] = 0.2;
    rates[1][1] = 0.9;
    rates[2][2] = 0.8;
    const double before = loglikmt(3, 3, 2, sample, rates, gampopsumOf(2, 1));
    rates[1][1] = 0.123;
    rates[2][2] = 7.0;
    EXPECT_EQ(loglikmt(3, 3, 2, sample, rates, gampopsumOf(2, 1)), before);
}

TEST_F(LikelihoodTest, RatesOutOfRangeFollowFloatingPointRules) {
    place(1, 1, 1);
    place(2, 2, 2);
    const double gps = gampopsumOf(1, 1);
    rates[2][1] = 0.1;
    rates[1][2] = 0.0;  // a zero rate with nobody in its cell: 0 times -infinity
    EXPECT_TRUE(std::isnan(loglikmt(3, 2, 2, sample, rates, gps)));
    place(2, 2, 1);  // the same zero rate with its cell occupied: ln 0
    EXPECT_EQ(loglikmt(3, 2, 2, sample, rates, gps), -INFINITY);
    place(2, 2, 2);
    rates[1][2] = 0.1;
    rates[2][1] = 0.5;  // twice 0.5 over 0.5 leaves the residents of 1 a share of -1
    EXPECT_TRUE(std::isnan(loglikmt(3, 2, 2, sample, rates, gps)));
}

TEST_F(LikelihoodTest, PriorCorrectionComparesTheTwoClassSizes) {
    static int counts[MAXPOPS][MAXPOPS][5];
    std::memset(counts, 0, sizeof counts);
    static gdata proposed[2];
    std::memset(proposed, 0, sizeof proposed);

    // The only member of its class moving into an empty one.
    place(1, 1, 1);
    counts[1][1][0] = 1;
    proposed[1] = sample[1];
    proposed[1].ancpop = 2;
    proposed[1].age = 2;
    EXPECT_EQ(logprMadj(1, counts, sample, proposed), 0.0);

    // Out of a class of 3 into a class of 5.
    counts[1][1][0] = 3;
    counts[1][2][2] = 5;
    EXPECT_EQ(logprMadj(1, counts, sample, proposed), std::log(2.0));
}

}  // namespace
