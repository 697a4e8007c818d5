// The bounds of the fast moves against the literal re-sum: for every genotype
// proposal of real chains, the estimate of the change of the total must lie
// within its bound of fl(S' - S), S and S' formed literally from the state and
// the proposal copies; on realistic, tie-dense and wide-magnitude data. A
// bound scaled down by 2^11 must be caught. The estimating logarithm must
// keep its stated error against the library's logarithm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/genotypes.h"
#include "mcmc/chain.h"
#include "mcmc/fastlog.h"
#include "mcmc/moves.h"
#include "model/likelihood.h"
#include "random_data.h"

namespace {

// Checks every estimate against the literal totals of the state and of the proposal,
// and every estimated change of the ancestry log-likelihood against the literal sums.
class LiteralCheck : public GenotypeBoundObserver {
public:
    LiteralCheck(const ChainState& state, double scale) : s_(state), scale_(scale) {}

    void estimated(GenotypeMove move, double delta, double bound) override {
        if (move == GenotypeMove::Inbreeding && (inbreedingNow() < 0 || inbreedingProposed() < 0)) estimatedBelowZero++;
        if (!(bound < INFINITY)) return;
        const double current = loglikgeno(s_.individuals, s_.genotypes, s_.numLoci_, s_.freq, s_.F.data());
        const double proposed = proposedTotal(move);
        const double error = std::fabs((proposed - current) - delta);
        checked++;
        if (error > bound * scale_) violations++;
        worst = std::max(worst, error / bound);
    }

    // The upper bound of an F proposal from the population's three sums: the
    // literal change must not exceed it.
    void boundedAbove(GenotypeMove move, double upper) override {
        if (inbreedingNow() < 0 || inbreedingProposed() < 0) boundedBelowZero++;
        const double current = loglikgeno(s_.individuals, s_.genotypes, s_.numLoci_, s_.freq, s_.F.data());
        const double change = proposedTotal(move) - current;
        checkedAbove++;
        if (change > upper) violationsAbove++;
        closestAbove = std::min(closestAbove, (upper - change) / std::fabs(change));
    }

    // A migration-rate or ancestry proposal's change of the ancestry
    // log-likelihood against the literal one, from the proposal copies
    // (during either move the other copy equals the current state).
    void ancestryTermsEstimated(double delta, double bound) override {
        const double proposed = loglikmt(s_.proposedIndividuals, s_.numPops, s_.proposedMigration, s_.gampopsum);
        const double current = loglikmt(s_.individuals, s_.numPops, s_.migration, s_.gampopsum);
        const double error = std::fabs((proposed - current) - delta);
        termsChecked++;
        if (error > bound * scale_) termsViolations++;
        termsWorst = std::max(termsWorst, error / bound);
    }

    int termsChecked = 0;
    int termsViolations = 0;
    double termsWorst = 0.0;
    int checked = 0;
    int violations = 0;
    double worst = 0.0;  // the largest error as a share of its bound
    int checkedAbove = 0;
    int violationsAbove = 0;
    double closestAbove = INFINITY;  // the smallest margin of an upper bound, as a share of the change
    int displacementsMissed = 0;     // iterations after which a row's prefix sums lay outside their interval
    int ancestryEstimatesMissed = 0;  // iterations after which the ancestry log-likelihood lay outside its error
    int keptSumsMissed = 0;  // iterations after which a kept sum of the residents' classes was stale
    int keptMomentsMissed = 0;  // iterations after which a population's sums for F proposals lay outside their errors
    int estimatedBelowZero = 0;  // F proposals from or to an F below 0 that were estimated
    int boundedBelowZero = 0;    // and that the three sums bounded

private:
    double inbreedingNow() const { return s_.F[s_.latest.population]; }
    double inbreedingProposed() const { return s_.proposedF[s_.latest.population]; }

    double proposedTotal(GenotypeMove move) const {
        switch (move) {
            case GenotypeMove::AlleleFrequency:
                return loglikgeno(s_.individuals, s_.genotypes, s_.numLoci_, s_.proposedFreq, s_.F.data());
            case GenotypeMove::Inbreeding:
                return loglikgeno(s_.individuals, s_.genotypes, s_.numLoci_, s_.freq, s_.proposedF.data());
            case GenotypeMove::Ancestry:
                return loglikgeno(s_.proposedIndividuals, s_.genotypes, s_.numLoci_, s_.freq, s_.F.data());
            case GenotypeMove::MissingGenotype: {
                const MissingGenotype& m = s_.data.missingGenotypes()[s_.latest.missingNumber - 1];
                GenotypeTable genotypes = s_.genotypes;
                genotypes.at(m.individual, m.locus)[0] = s_.proposedPair[0];
                genotypes.at(m.individual, m.locus)[1] = s_.proposedPair[1];
                return loglikgeno(s_.individuals, genotypes, s_.numLoci_, s_.freq, s_.F.data());
            }
        }
        return NAN;
    }

    const ChainState& s_;
    double scale_;
};

// How the frequencies and F are set before a stretch of the chain.
enum class Values {
    AsDrawn,        // the chain's own starting values
    Dyadic,         // frequencies 1/2, 1/4, ... and F 1/4: cells and totals on coarse grids, many ties
    WideMagnitude,  // one allele of each locus at 1e-150, F near 0: cells from about -1e-3 to -700
};

void setValues(ChainState& s, Values values, std::mt19937& random) {
    if (values == Values::AsDrawn) return;
    for (int p = 1; p <= s.numPops; p++) {
        for (int l = 1; l <= s.numLoci_; l++) {
            const int n = s.alleleCount(l);
            double* f = s.freq.at(p, l);
            for (int a = 0; a < n; a++) {
                if (values == Values::Dyadic) {
                    f[a] = a + 1 < n ? std::ldexp(1.0, -(a + 1)) : std::ldexp(1.0, -(n - 1));
                } else {
                    f[a] = a == 0 ? 1e-150 : (1 - 1e-150) / (n - 1);
                }
            }
            std::shuffle(f, f + n, random);
            for (int a = 0; a < n; a++) s.proposedFreq.at(p, l)[a] = f[a];
        }
        s.F[p] = s.proposedF[p] = values == Values::Dyadic ? 0.25 : 1e-6 * p;
    }
    // The cells and the total follow the values set.
    for (int i = 1; i <= s.numInds; i++) {
        for (int l = 1; l <= s.numLoci_; l++) {
            s.cells.at(i, l) = genotypeLogLikelihood(s.individuals[i], l, s.genotypes.at(i, l), s.freq, s.F.data());
        }
    }
    s.genotypeTotal.set(loglikgenosum(s.cells));
}

struct BoundCase {
    const char* name;
    TestDataShape shape;
    Values values;
};

// Runs the chain in stretches of 40 iterations, each from values set anew.
LiteralCheck runChecked(const BoundCase& c, double scale) {
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const DataSet data = readDataSet(dataText(c.shape, 5), quiet);
    RunParameters run;
    run.stepAlleleFrequency = run.stepMigration = run.stepInbreeding = c.shape.stepPercent;
    RandomStream deviates(-7);
    Chain chain(data, run, deviates);
    chain.initialise(quiet);
    std::fclose(quiet);
    LiteralCheck check(chain.state(), scale);
    std::mt19937 random(3);
    for (int stretch = 0; stretch * 40 < c.shape.iterations; stretch++) {
        ChainState& state = chain.mutableState();
        setValues(state, c.values, random);
        // The sums that reject F proposals are kept whatever the number of
        // alleles, and what pays on tables at scale whatever the size of the
        // table, so that their bounds are checked too; every other stretch
        // without the kept row sums, where accepted proposals keep their
        // classes' estimated terms.
        FastMoves moves(state, deviates, true, true, stretch % 2 == 0);
        moves.observeBounds(&check);
        for (int t = 0; t < 40; t++) {
            moves.iteration();
            // The prefix sums lie where the bound from the differing steps takes them,
            // and a deferred ancestry log-likelihood within its error.
            if (!moves.followsRounding()) check.displacementsMissed++;
            if (!moves.ancestryEstimateHolds()) check.ancestryEstimatesMissed++;
            if (!moves.keptLocusSumsHold()) check.keptSumsMissed++;
            if (!moves.keptMomentsHold()) check.keptMomentsMissed++;
        }
        moves.observeBounds(nullptr);
        moves.settleGenotypeTotal();
    }
    return check;
}

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class BoundAgainstLiteral : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundAgainstLiteral, EveryEstimateLiesWithinItsBound) {
    const LiteralCheck check = runChecked(GetParam(), 1.0);
    EXPECT_GT(check.checked, 100);
    EXPECT_EQ(check.violations, 0) << "worst error " << check.worst << " of the bound";
    EXPECT_EQ(check.displacementsMissed, 0);
    EXPECT_EQ(check.ancestryEstimatesMissed, 0);
    EXPECT_EQ(check.keptSumsMissed, 0);
    EXPECT_EQ(check.keptMomentsMissed, 0);
    std::printf("%s: %d estimates, worst error %.3g of the bound\n", GetParam().name, check.checked, check.worst);
    EXPECT_GT(check.termsChecked, 100);
    EXPECT_EQ(check.termsViolations, 0) << "worst error " << check.termsWorst << " of the bound";
    std::printf("%s: %d changes of the ancestry log-likelihood, worst error %.3g of the bound\n", GetParam().name,
                check.termsChecked, check.termsWorst);
    EXPECT_EQ(check.violationsAbove, 0);
    std::printf("%s: %d upper bounds of F proposals, closest %.3g of the change above it\n", GetParam().name,
                check.checkedAbove, check.closestAbove);
}

// The upper bounds of F proposals are checked with teeth: on realistic data
// with small steps some come within 2^-10 of the change, so a bound that
// much too low would be caught.
TEST(BoundAgainstLiteral, UpperBoundsOfFProposalsComeCloseToTheChange) {
    const BoundCase c{"small-steps", {"small-steps", 80, 10, 4, 3, 15, 0.03, 0.5, 2, 1200}, Values::AsDrawn};
    const LiteralCheck check = runChecked(c, 1.0);
    EXPECT_GT(check.checkedAbove, 200);
    EXPECT_EQ(check.violationsAbove, 0);
    EXPECT_LT(check.closestAbove, 0x1p-10);
}

// Below 0 the two terms of a homozygote argument cancel, and the argument as
// formed may lie far from its value in real numbers: the three sums bound no
// F proposal from or to an F below 0, and those go on to their estimates.
TEST(BoundAgainstLiteral, NoUpperBoundOfFProposalsFromOrToFBelowZero) {
    // Biallelic loci at 1/2: F' may fall to -1, and the steps are large.
    const BoundCase c{"biallelic-large-steps", {"biallelic-large-steps", 60, 20, 3, 2, 2, 0.02, 0.3, 150, 600},
                      Values::Dyadic};
    const LiteralCheck check = runChecked(c, 1.0);
    EXPECT_GT(check.estimatedBelowZero, 50);
    EXPECT_GT(check.checkedAbove, 200);
    EXPECT_EQ(check.boundedBelowZero, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Data, BoundAgainstLiteral,
    ::testing::Values(
        BoundCase{"realistic", {"realistic", 80, 10, 4, 3, 15, 0.03, 0.5, 15, 1200}, Values::AsDrawn},
        BoundCase{"biallelic", {"biallelic", 60, 60, 3, 2, 2, 0.02, 0.3, 15, 600}, Values::AsDrawn},
        BoundCase{"tie-dense", {"tie-dense", 80, 10, 4, 2, 6, 0.03, 0.5, 15, 1200}, Values::Dyadic},
        BoundCase{"wide-magnitude", {"wide", 60, 12, 3, 3, 10, 0.05, 1.0, 15, 1200}, Values::WideMagnitude},
        BoundCase{"large-steps", {"large-steps", 40, 8, 3, 2, 8, 0.05, 0.5, 150, 1200}, Values::AsDrawn},
        // Loci of more alleles than a locus's homozygote mask holds.
        BoundCase{"many-alleles", {"many-alleles", 200, 3, 2, 70, 100, 0.05, 0.0, 15, 400}, Values::AsDrawn},
        // Tables of more than 65536 cells, where the bound from the prefix sums is used.
        BoundCase{"large-table", {"large-table", 1100, 64, 6, 2, 4, 0.02, 0.3, 15, 120}, Values::AsDrawn},
        BoundCase{"large-tie-dense", {"large-tie-dense", 1100, 64, 4, 2, 6, 0.03, 0.5, 15, 80}, Values::Dyadic}),
    [](const ::testing::TestParamInfo<BoundCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// The check has teeth: on tie-dense data, the errors reach more than 2^-11
// of the bounds, so a bound made that much too small is caught.
TEST(BoundAgainstLiteral, BoundScaledDownByTwoToTheElevenIsCaught) {
    const BoundCase c{"tie-dense", {"tie-dense", 80, 10, 4, 2, 6, 0.03, 0.5, 15, 1200}, Values::Dyadic};
    const LiteralCheck check = runChecked(c, 0x1p-11);
    EXPECT_GT(check.violations, 0);
    // and so is the bound on the change of the ancestry log-likelihood, whose errors reach about 2^-6 of it
    EXPECT_GT(check.termsViolations, 0);
}

// The same for the bound from the prefix sums, on a table of more than 65536
// cells: its proof covers every order of rounding errors, so on these data
// the errors reach only about 2^-12 of it, and a bound 2^13 times too small is caught.
TEST(BoundAgainstLiteral, PrefixBoundScaledDownByTwoToTheThirteenIsCaught) {
    const BoundCase c{"large-tie-dense", {"large-tie-dense", 1100, 64, 4, 2, 6, 0.03, 0.5, 15, 80}, Values::Dyadic};
    EXPECT_GT(runChecked(c, 0x1p-13).violations, 0);
}

// The estimating logarithm against the library's, over the whole range of
// normal doubles, near 1, near powers of two, at the edges of the table's
// intervals and at the special values.
TEST(EstimatingLog, KeepsItsStatedErrorWithAMargin) {
    const EstimatingLog estimatingLog;
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double worst = 0.0;
    for (int k = 0; k < 2000000; k++) {
        double x;
        switch (k % 6) {
            case 0: x = unit(random); break;
            case 1: x = std::exp(-708 * unit(random)); break;
            case 2: x = 1 + (unit(random) - 0.5) * 1e-9; break;
            case 3: x = std::ldexp(1 + (unit(random) - 0.5) * 1e-12, static_cast<int>(unit(random) * 2000) - 1000); break;
            case 4: x = std::nextafter(1 + static_cast<int>(unit(random) * 256) / 256.0, 3.0 * (k % 4)); break;
            default: x = std::exp(709 * unit(random)); break;
        }
        const double v = estimatingLog(x);
        worst = std::max(worst, std::fabs(v - std::log(x)) / EstimatingLog::error(v));
    }
    EXPECT_LT(worst, 1.0 / 3);  // the proof leaves a margin of about 4
    // Many at a time, the same values.
    std::vector<double> x(1001), many(1001);
    // Among them arguments outside the normal range, which take the library's logarithm in any group.
    const double special[] = {0.0, -1.0, 4e-320, static_cast<double>(INFINITY), static_cast<double>(NAN)};
    for (size_t k = 0; k < x.size(); k++) {
        x[k] = k % 37 == 5 ? special[k % 5] : std::exp(-700 * unit(random)) * (k % 3 == 0 ? 1e300 : 1.0);
    }
    estimatingLog.many(x.data(), many.data(), static_cast<int>(x.size()));
    for (size_t k = 0; k < x.size(); k++) {
        const double one = estimatingLog(x[k]);
        if (std::isnan(one)) {
            ASSERT_TRUE(std::isnan(many[k])) << x[k];
            continue;
        }
        ASSERT_EQ(0, std::memcmp(&one, &many[k], sizeof one)) << x[k];
    }
    for (double x : {0.0, -1.0, 4e-320, static_cast<double>(INFINITY)}) {
        const double v = estimatingLog(x);
        EXPECT_TRUE(v == std::log(x) || (std::isnan(v) && std::isnan(std::log(x)))) << x;
    }
}

// The bound on the library's logarithm that the estimates use: within one
// unit in the last place of the value in extended precision.
TEST(EstimatingLog, LibraryLogarithmWithinOneUnitInTheLastPlace) {
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 1000000; k++) {
        const double x = k % 2 ? unit(random) : std::exp(-700 * unit(random));
        const long double exact = std::log(static_cast<long double>(x));
        const double value = std::log(x);
        ASSERT_LE(std::fabs(static_cast<long double>(value) - exact),
                  static_cast<long double>(std::ldexp(1.0, std::ilogb(value) - 52)))
            << x;
    }
}

}  // namespace
