// The bound on the genotype part of the log acceptance ratio holds against
// the literal re-sum, on realistic tables and on tables made to round badly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "mcmc/fastlog.h"
#include "mcmc/ratiobound.h"
#include "model/likelihood.h"
#include "model/tables.h"

namespace {

enum class Cells { Realistic, FineGrid, WideMagnitudes, NearPowerOfTwo };

struct Case {
    const char* name;
    int inds, loci;
    Cells cells;
    int proposals;
};

double cellValue(Cells kind, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    switch (kind) {
    case Cells::Realistic:
        return std::log(0.001 + 0.999 * unit(rng) * unit(rng));
    case Cells::FineGrid:  // one bit below the ulp of totals near -2^21: every other step a tie
        return -static_cast<double>(rng() >> 22) * 0x1p-33;
    case Cells::WideMagnitudes:
        return -std::pow(10.0, -300.0 + 310.0 * unit(rng));
    case Cells::NearPowerOfTwo:  // running totals that cross powers of two again and again
        return -(1.0 + (rng() % 3) * 0x1p-52) * std::ldexp(1.0, static_cast<int>(rng() % 4));
    }
    return 0.0;
}

long soak() {
    const char* value = std::getenv("RATIOBOUND_SOAK");
    return value ? std::atol(value) : 1;
}

// The largest share of its bound that the error of an estimate reached.
struct Worst {
    double change = 0.0;
    double adjusted = 0.0;
    double ancestry = 0.0;
};

void keepLargest(double& worst, double error, double bound) { worst = std::max(worst, error / bound); }

// Proposals of every move's shape on a table of the case, each estimate
// against the literal re-sum; returns how close the errors came to the bounds.
Worst checkCase(const Case& c, unsigned seed) {
    std::mt19937_64 rng(seed);
    CellTable current(c.inds, c.loci);
    for (int i = 1; i <= c.inds; i++) {
        for (int l = 1; l <= c.loci; l++) current.at(i, l) = cellValue(c.cells, rng);
    }
    CellTable proposed = current;
    Worst worst;
    const double total = loglikgenosum(current);
    const double numcells = static_cast<double>(c.inds) * c.loci;
    std::vector<std::pair<int, int>> cells;
    for (long n = 0; n < c.proposals * soak(); n++) {
        cells.clear();
        switch (rng() % 4) {
        case 0: {  // one locus over a run of individuals, as the allele-frequency move
            const int l = 1 + rng() % c.loci;
            const int first = 1 + rng() % c.inds;
            for (int i = first; i <= c.inds && i < first + 1 + c.inds / 15; i++) cells.push_back({i, l});
            break;
        }
        case 1: {  // whole rows, as the inbreeding move
            const int first = 1 + rng() % c.inds;
            for (int i = first; i <= c.inds && i < first + 1 + c.inds / 20; i += 1 + rng() % 3)
                for (int l = 1; l <= c.loci; l++) cells.push_back({i, l});
            break;
        }
        case 2:  // one cell, as the missing-genotype move
            cells.push_back({1 + static_cast<int>(rng() % c.inds), 1 + static_cast<int>(rng() % c.loci)});
            break;
        default: {  // one row, as the ancestry move
            const int i = 1 + rng() % c.inds;
            for (int l = 1; l <= c.loci; l++) cells.push_back({i, l});
        }
        }
        CellChange change;
        for (auto [i, l] : cells) {
            const bool tiny = rng() % 4 == 0;  // changes of an ulp or so, where the rounding dominates
            proposed.at(i, l) = tiny ? std::nextafter(current.at(i, l), -INFINITY) : cellValue(c.cells, rng);
            addChange(change, proposed.at(i, l), current.at(i, l));
        }
        const double proposedTotal = loglikgenosum(proposed);
        const double d = proposedTotal - total;
        const double bound = changeBound(change, numcells, total, 0);
        if (std::isfinite(bound)) {
            keepLargest(worst.change, std::fabs(d - change.delta), bound);
            const double adjustment = std::log(0.5f);
            keepLargest(worst.adjusted,
                        std::fabs(((proposedTotal - total) + adjustment) - (change.delta + adjustment)),
                        adjustedBound(bound, change, adjustment));
            const double likmtnew = -cellValue(Cells::Realistic, rng) * 40 - 80;
            const double likmtold = likmtnew + cellValue(Cells::Realistic, rng);
            const double exact = ((likmtnew + proposedTotal) - likmtold - total) + adjustment;
            const double estimate = ((likmtnew - likmtold) + change.delta) + adjustment;
            keepLargest(worst.ancestry, std::fabs(exact - estimate),
                        ancestryBound(bound, change, total, likmtnew, likmtold, adjustment));
        }
        for (auto [i, l] : cells) proposed.at(i, l) = current.at(i, l);
    }
    return worst;
}

const Case cases[] = {
    {"nancycats shape", 237, 9, Cells::Realistic, 4000},
    {"700 x 30", 704, 30, Cells::Realistic, 1500},
    {"5999 x 39", 5999, 39, Cells::Realistic, 60},
    {"7000 x 100", 7000, 100, Cells::Realistic, 12},
    {"fine grid", 400, 12, Cells::FineGrid, 3000},
    {"fine grid, large", 3000, 30, Cells::FineGrid, 80},
    {"wide magnitudes", 300, 10, Cells::WideMagnitudes, 3000},
    {"near powers of two", 500, 8, Cells::NearPowerOfTwo, 3000},
};

}  // namespace

TEST(RatioBound, HoldsAgainstTheLiteralResum) {
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            const Worst worst = checkCase(c, seed);
            EXPECT_LE(worst.change, 1.0) << c.name << ", seed " << seed;
            EXPECT_LE(worst.adjusted, 1.0) << c.name << ", seed " << seed;
            EXPECT_LE(worst.ancestry, 1.0) << c.name << ", seed " << seed;
        }
    }
}

TEST(RatioBound, NoBoundWithoutFiniteNonPositiveCells) {
    CellChange change;
    addChange(change, -1.0, -2.0);
    EXPECT_TRUE(std::isfinite(changeBound(change, 10, -20.0, 0)));
    EXPECT_EQ(changeBound(change, 10, -20.0, 1), INFINITY);  // a positive or undefined cell elsewhere
    EXPECT_EQ(changeBound(change, 10, -INFINITY, 0), INFINITY);
    for (double bad : {0.5, double(INFINITY), -double(INFINITY), double(NAN)}) {
        CellChange withBad = change;
        addChange(withBad, bad, -1.0);
        EXPECT_EQ(changeBound(withBad, 10, -20.0, 0), INFINITY) << bad;
    }
    CellChange fromMinusInfinity;
    addChange(fromMinusInfinity, -1.0, -INFINITY);
    EXPECT_EQ(changeBound(fromMinusInfinity, 10, -20.0, 0), INFINITY);
    EXPECT_FALSE(change.identical);
    CellChange same;
    addChange(same, -0.25, -0.25);
    EXPECT_TRUE(same.identical);
}

// Cells of 256 plus 3 * 2^-33 round one way in running totals below 2^22 and
// the other way above, so a large change of the first cell, which moves where
// the proposed totals cross 2^21 and 2^22, leaves the two totals' rounding
// apart over every addition in between: the errors come within a few times of
// the bound, and a bound much smaller (one growing as the square root of the
// number of cells would be 70 times smaller here) is caught.
TEST(RatioBound, ABoundMadeTooSmallIsCaught) {
    CellTable current(500, 10);
    for (int i = 1; i <= 500; i++) {
        for (int l = 1; l <= 10; l++) current.at(i, l) = -(256 + 0x3p-33);
    }
    const double total = loglikgenosum(current);
    double worst = 0.0;
    for (int k = 8; k <= 24; k++) {
        CellTable proposed = current;
        proposed.at(1, 1) = current.at(1, 1) - std::ldexp(1.0, k);
        CellChange change;
        addChange(change, proposed.at(1, 1), current.at(1, 1));
        const double error = std::fabs((loglikgenosum(proposed) - total) - change.delta);
        const double bound = changeBound(change, 500 * 10, total, 0);
        EXPECT_LE(error, bound) << "a change of -2^" << k;
        worst = std::max(worst, error / bound);
    }
    EXPECT_GT(worst, 1.0 / 16);
}

namespace {

// Single-cell proposals on a table of the case, with the prefix sums at the
// ends of the changed cell's row and the one before as the interval: whenever
// prefixRoundsAlike says a change leaves the prefix sums alone, the literal
// total of the proposed table must be the current one, bit for bit. Returns
// how many proposals it said so of.
int checkRoundsAlike(const Case& c, unsigned seed, int proposals) {
    std::mt19937_64 rng(seed);
    CellTable current(c.inds, c.loci);
    for (int i = 1; i <= c.inds; i++) {
        for (int l = 1; l <= c.loci; l++) current.at(i, l) = cellValue(c.cells, rng);
    }
    std::vector<double> rowEnd(c.inds + 1, 0.0);
    double sum = 0.0;
    for (int i = 1; i <= c.inds; i++) {
        for (int l = 1; l <= c.loci; l++) sum += current.at(i, l);
        rowEnd[i] = sum;
    }
    const double total = sum;
    int claimed = 0;
    CellTable proposed = current;
    for (int n = 0; n < proposals; n++) {
        const int i = 1 + rng() % c.inds;
        const int l = 1 + rng() % c.loci;
        const double t = current.at(i, l);
        double changed = t;
        switch (rng() % 3) {
        case 0:  // an ulp or a few, as a pair read in the other order
            for (int k = 0; k <= static_cast<int>(rng() % 3); k++)
                changed = std::nextafter(changed, rng() % 2 ? -INFINITY : 0.0);
            break;
        case 1:  // near a midpoint of the totals' spacing, or across one
            changed = t - std::ldexp(1.0, std::ilogb(rowEnd[i]) - 53) * static_cast<double>(rng() % 3);
            break;
        default:  // a change of the table's cells
            changed = cellValue(c.cells, rng);
        }
        if (!prefixRoundsAlike(rowEnd[i], rowEnd[i - 1], t, changed)) continue;
        claimed++;
        proposed.at(i, l) = changed;
        const double proposedTotal = loglikgenosum(proposed);
        EXPECT_EQ(std::memcmp(&proposedTotal, &total, sizeof total), 0)
            << c.name << ", seed " << seed << ", cell " << i << "," << l << ": " << t << " to " << changed;
        proposed.at(i, l) = t;
    }
    return claimed;
}

}  // namespace

TEST(PrefixRoundsAlike, ClaimsOnlyChangesTheLiteralTotalRoundsAway) {
    for (const Case& c : cases) {
        if (static_cast<double>(c.inds) * c.loci > 30000) continue;
        int claimed = 0;
        for (unsigned seed = 1; seed <= 2; seed++) claimed += checkRoundsAlike(c, seed, 1500);
        if (c.cells == Cells::Realistic) {
            EXPECT_GT(claimed, 300) << c.name;
        }
    }
}

TEST(PrefixRoundsAlike, RefusesMidpointsBinadeEdgesAndCellsAboveZero) {
    const double grid = 0x1p-32;  // the spacing of doubles between -2^21 and -2^20
    struct Refused {
        const char* why;
        double low, high, current, proposed;
    };
    const Refused refused[] = {
        {"a cell at a midpoint of the grid", -1.5e6, -1.2e6, -3.5 * grid, -3.5 * grid - 0x1p-60},
        {"cells rounding to neighbouring points", -1.5e6, -1.2e6, -3.4 * grid, -3.6 * grid},
        {"an interval across -2^20", -1.1e6, -1.0e6, -0.7, std::nextafter(-0.7, 0.0)},
        {"an interval reaching -2^21", -0x1p21, -1.2e6, -0.7, std::nextafter(-0.7, 0.0)},
        {"a prefix sum of +0", -10.0, 0.0, -0.7, std::nextafter(-0.7, 0.0)},
        {"a cell above 0", -1.5e6, -1.2e6, 1e-20, 2e-20},
        {"an undefined cell", -1.5e6, -1.2e6, -0.7, NAN},
    };
    for (const Refused& r : refused) EXPECT_FALSE(prefixRoundsAlike(r.low, r.high, r.current, r.proposed)) << r.why;
    EXPECT_TRUE(prefixRoundsAlike(-1.5e6, -1.2e6, -0.7, std::nextafter(-0.7, 0.0)));
    EXPECT_TRUE(prefixRoundsAlike(-1.5e6, -1.2e6, -3.4 * grid, -3.3 * grid));
}

namespace {

// A left-to-right sum from `first`, with the sum of the magnitudes beside it.
struct LeftToRight {
    double total;
    double magnitude;
};

LeftToRight sumLeftToRight(double first, const std::vector<double>& terms) {
    LeftToRight sum{first, std::fabs(first)};
    for (double t : terms) {
        sum.total += t;
        sum.magnitude += std::fabs(t);
    }
    return sum;
}

}  // namespace

// Two sums that round apart at every step, as far as any can: on the grid
// of [1, 2), adding 0.49 of a spacing keeps the current sum where it is and
// adding 0.51 moves the proposed one a whole spacing. Their literal change
// then lies about a third of the bound from the exact change, so a bound a
// quarter as large is caught; with a finite input missing there is none.
TEST(TermSumChangeBound, HoldsWhereEveryStepRoundsApartAndHasTeeth) {
    const int n = 1024;
    const double spacing = 0x1p-52;
    const std::vector<double> current(n, -0.49 * spacing);
    const std::vector<double> proposed(n, -0.51 * spacing);
    const LeftToRight before = sumLeftToRight(-1.5, current);
    const LeftToRight after = sumLeftToRight(-1.5, proposed);
    ASSERT_EQ(before.total, -1.5);
    ASSERT_EQ(after.total, -1.5 - n * spacing);
    const double exactChange = n * (proposed[0] - current[0]);  // every step exact
    const double error = std::fabs((after.total - before.total) - exactChange);
    const double bound = termSumChangeBound(exactChange, 0.0, before.magnitude, after.magnitude, n + 1);
    EXPECT_LE(error, bound);
    EXPECT_GT(error, bound / 4);
    // An estimate off by its stated error is still covered.
    const double off = 0x1p-40;
    EXPECT_LE(std::fabs((after.total - before.total) - (exactChange + off)),
              termSumChangeBound(exactChange + off, off, before.magnitude, after.magnitude, n + 1));
    EXPECT_EQ(termSumChangeBound(NAN, 0.0, 1.0, 1.0, 3), INFINITY);
    EXPECT_EQ(termSumChangeBound(0.0, 0.0, INFINITY, 1.0, 3), INFINITY);
}

// A deviate against exp(d) for d within the bound of an estimate, from the
// deviate's estimating logarithm: a verdict holds for both ends of the
// interval, with the library's exp; and estimates further from log u than
// the logarithm's error are decided.
TEST(CompareDeviate, VerdictsHoldAtBothEndsAndFarEstimatesAreDecided) {
    const EstimatingLog estimatingLog;
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int below = 0, above = 0, open = 0;
    for (int k = 0; k < 200000; k++) {
        const double u = static_cast<float>(std::max(unit(random), 4.656613e-10));  // deviates are floats
        const double offset = std::ldexp(unit(random) - 0.5, -static_cast<int>(unit(random) * 50));
        const double estimate = std::log(u) + offset;
        const double bound = std::ldexp(unit(random), -20 - static_cast<int>(unit(random) * 30));
        const DeviateVerdict verdict = compareDeviate(estimatingLog(u), estimate, bound);
        for (double d : {estimate - bound, estimate + bound}) {
            if (verdict == DeviateVerdict::Below) {
                ASSERT_LT(u, std::exp(d)) << u << " " << estimate << " " << bound;
            }
            if (verdict == DeviateVerdict::Above) {
                ASSERT_GT(u, std::exp(d)) << u << " " << estimate << " " << bound;
            }
        }
        if (std::fabs(offset) > 4 * bound + 1e-12) {
            ASSERT_NE(verdict, DeviateVerdict::Open) << offset;
        }
        below += verdict == DeviateVerdict::Below;
        above += verdict == DeviateVerdict::Above;
        open += verdict == DeviateVerdict::Open;
    }
    EXPECT_GT(below, 1000);
    EXPECT_GT(above, 1000);
    EXPECT_GT(open, 1000);
}
