// The bound from the differing steps against the exact roundings of the
// literal sums: on realistic, tie-dense, near-power-of-two and small-cell
// tables, for proposals of every move's shape, the sum of the differences of
// the two totals' roundings must lie within the bound computed from the
// rows' spans of prefix sums; a bound made too small, or one that takes a
// row across a power of two for one inside a binade, must be caught. The
// row-wise displacements must hold the prefix sums of a table changed change
// by change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mcmc/ratiobound.h"
#include "mcmc/rounding_steps.h"

namespace {

enum class Cells { Realistic, TieDense, NearPowerOfTwo, SmallAndZero };

double cellValue(Cells kind, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    switch (kind) {
    case Cells::Realistic:
        return std::log(0.001 + 0.999 * unit(rng) * unit(rng));
    case Cells::TieDense:  // multiples of 2^-40: every other step a tie once the totals pass 2^13
        return -static_cast<double>(rng() >> 24) * 0x1p-40;
    case Cells::NearPowerOfTwo:  // totals that land on and next to powers of two again and again
        return -(1.0 + (rng() % 3) * 0x1p-52) * std::ldexp(1.0, static_cast<int>(rng() % 4));
    case Cells::SmallAndZero:  // totals that linger near each power of two
        return rng() % 4 == 0 ? 0.0 : (rng() % 2 ? -1e-9 * unit(rng) : std::log(unit(rng) + 1e-3));
    }
    return 0.0;
}

struct Table {
    int rows, loci;
    std::vector<double> cells;  // row-major, rows * loci
    double& at(int r, int l) { return cells[static_cast<size_t>(r) * loci + l]; }
};

// The literal prefix sums from +0 and the rounding of each step, exactly (by TwoSum).
void run(const std::vector<double>& cells, std::vector<double>& sums, std::vector<double>& roundings) {
    double s = 0.0;
    for (size_t k = 0; k < cells.size(); k++) {
        const double t = cells[k];
        const double next = s + t;
        const double bb = next - s;
        const double err = (s - (next - bb)) + (t - bb);  // s + t = next + err exactly
        roundings[k] = -err;
        sums[k] = next;
        s = next;
    }
}

struct Worst {
    double share = 0.0;       // the largest error as a share of the bound
    double acrossShare = 0.0;  // the same with rows across a power of two taken as inside one binade
    int proposals = 0;
};

// The bound with every span taken as lying inside one binade where its two ends do.
double boundTakingCrossingsInside(std::vector<RowSpan> spans, double loci, double changed, int changedRows) {
    for (RowSpan& span : spans) {
        if (span.high < 0 && std::ilogb(span.high) != std::ilogb(span.low))
            span.low = std::nextafter(-std::ldexp(2.0, std::ilogb(span.high)), 0.0);
    }
    return differingStepsBound(spans.data(), static_cast<int>(spans.size()), loci, changed, changedRows);
}

Worst checkTable(Cells kind, int rows, int loci, unsigned seed, int proposals) {
    std::mt19937_64 rng(seed);
    Table current{rows, loci, std::vector<double>(static_cast<size_t>(rows) * loci)};
    for (double& t : current.cells) t = cellValue(kind, rng);
    const size_t n = current.cells.size();
    std::vector<double> sums(n), roundings(n), proposedSums(n), proposedRoundings(n);
    run(current.cells, sums, roundings);
    Worst worst;
    for (int p = 0; p < proposals; p++) {
        Table proposed = current;
        int first = rows, last = 0;
        double changed = 0;
        auto change = [&](int r, int l) {
            double& t = proposed.at(r, l);
            switch (rng() % 4) {
            case 0: t = std::nextafter(t, rng() % 2 ? -INFINITY : 0.0); break;  // an ulp, as a pair read the other way
            case 1: t = t - std::ldexp(1.0, static_cast<int>(rng() % 12)); break;  // large: the crossings move
            default: t = cellValue(kind, rng);
            }
            t = std::min(t, 0.0);
            first = std::min(first, r);
            last = std::max(last, r);
            changed++;
        };
        switch (rng() % 4) {
        case 0: change(rng() % rows, rng() % loci); break;  // one cell
        case 1: {                                            // one row
            const int r = rng() % rows;
            for (int l = 0; l < loci; l++) change(r, l);
            break;
        }
        case 2: {  // one locus over some rows
            const int l = rng() % loci;
            for (int r = rng() % rows; r < rows; r += 1 + rng() % 7) change(r, l);
            break;
        }
        default: {  // a run of whole rows
            const int r0 = rng() % rows;
            for (int r = r0; r < std::min(rows, r0 + 1 + rows / 10); r++)
                for (int l = 0; l < loci; l++) change(r, l);
        }
        }
        run(proposed.cells, proposedSums, proposedRoundings);
        long double differing = 0.0L;
        for (size_t k = static_cast<size_t>(first) * loci; k < n; k++)
            differing += static_cast<long double>(proposedRoundings[k]) - roundings[k];
        // The spans: every prefix sum of both totals at the row's steps and its start.
        std::vector<RowSpan> spans;
        for (int r = first; r < rows; r++) {
            const size_t start = static_cast<size_t>(r) * loci;
            double low = start == 0 ? 0.0 : std::min(sums[start - 1], proposedSums[start - 1]);
            double high = start == 0 ? 0.0 : std::max(sums[start - 1], proposedSums[start - 1]);
            for (int l = 0; l < loci; l++) {
                low = std::min({low, sums[start + l], proposedSums[start + l]});
                high = std::max({high, sums[start + l], proposedSums[start + l]});
            }
            spans.push_back({low, high});
        }
        const double bound =
            differingStepsBound(spans.data(), static_cast<int>(spans.size()), loci, changed, last - first + 1);
        const double error = static_cast<double>(std::fabs(differing));
        if (!std::isfinite(bound)) continue;
        worst.proposals++;
        worst.share = std::max(worst.share, error / bound);
        worst.acrossShare = std::max(worst.acrossShare, error / boundTakingCrossingsInside(spans, loci, changed, last - first + 1));
    }
    return worst;
}

struct TableCase {
    const char* name;
    Cells kind;
    int rows, loci, proposals;
};

const TableCase tables[] = {
    {"realistic 237 x 9", Cells::Realistic, 237, 9, 3000},
    {"realistic 1000 x 60", Cells::Realistic, 1000, 60, 300},
    {"tie-dense 300 x 100", Cells::TieDense, 300, 100, 600},
    {"near powers of two 400 x 8", Cells::NearPowerOfTwo, 400, 8, 3000},
    {"small and zero cells 500 x 20", Cells::SmallAndZero, 500, 20, 1500},
};

}  // namespace

TEST(DifferingStepsBound, HoldsAgainstTheExactRoundings) {
    for (const TableCase& c : tables) {
        for (unsigned seed = 1; seed <= 2; seed++) {
            const Worst worst = checkTable(c.kind, c.rows, c.loci, seed, c.proposals);
            EXPECT_GT(worst.proposals, c.proposals / 2) << c.name;
            EXPECT_LE(worst.share, 1.0) << c.name << ", seed " << seed;
            std::printf("%s, seed %u: worst error %.3g of the bound (%.3g across)\n", c.name, seed, worst.share, worst.acrossShare);
        }
    }
}

// The check has teeth: on tie-dense tables the errors come within four
// times of the bound, so a bound a quarter of it is caught, and so is one
// that takes the rows across a power of two for rows inside one binade.
TEST(DifferingStepsBound, ABoundTooSmallOrBlindToCrossingsIsCaught) {
    double worst = 0.0, across = 0.0;
    for (unsigned seed = 1; seed <= 2; seed++) {
        const Worst w = checkTable(Cells::TieDense, 300, 100, seed, 600);
        worst = std::max(worst, w.share);
        across = std::max(across, w.acrossShare);
    }
    EXPECT_GT(worst, 1.0 / 4);
    EXPECT_GT(across, 1.0);
}

TEST(DifferingStepsBound, NoBoundWithoutFiniteSpans) {
    const RowSpan finite[] = {{-10.0, -9.0}, {-12.0, -10.5}};
    EXPECT_TRUE(std::isfinite(differingStepsBound(finite, 2, 5, 1, 1)));
    const RowSpan infinite[] = {{-10.0, -9.0}, {-INFINITY, -10.5}};
    EXPECT_EQ(differingStepsBound(infinite, 2, 5, 1, 1), INFINITY);
    const RowSpan undefined[] = {{NAN, -9.0}};
    EXPECT_EQ(differingStepsBound(undefined, 1, 5, 1, 1), INFINITY);
    // Rows inside one binade add only the changed cells and one tie.
    const RowSpan inside[] = {{-12.0, -9.0}, {-15.0, -12.0}};
    EXPECT_NEAR(differingStepsBound(inside, 2, 1000, 1, 2), 3 * 15.0 * 0x1p-52, 1e-20);
    // A change in the first row: its cell's spacing is that of that row.
    EXPECT_NEAR(differingStepsBound(inside, 2, 1000, 1, 1), (2 * 12.0 + 15.0) * 0x1p-52, 1e-20);
    // A row that reaches a power of two counts every step.
    const RowSpan reaching[] = {{-16.0, -12.0}};
    EXPECT_GT(differingStepsBound(reaching, 1, 1000, 1, 1), 1000 * 16.0 * 0x1p-52);
}

// A table changed change by change, as accepted proposals change it: the
// prefix sums at every step of every row stay within the displacements
// from the sums last formed, the roundings of both sums apart.
TEST(PrefixDisplacement, HoldsThePrefixSumsOfAChangedTable) {
    std::mt19937_64 rng(5);
    const int rows = 300, loci = 20;
    Table table{rows, loci, std::vector<double>(static_cast<size_t>(rows) * loci)};
    for (double& t : table.cells) t = cellValue(Cells::Realistic, rng);
    std::vector<double> kept(table.cells.size()), sums(table.cells.size()), roundings(table.cells.size());
    run(table.cells, kept, roundings);
    double mass = 0.0;
    for (double s : kept) mass += std::fabs(s);
    PrefixDisplacement displacement(rows);
    double drift = 0.0;
    for (int change = 0; change < 400; change++) {
        CellChange cells;
        const int r0 = rng() % rows;
        const int r1 = std::min(rows - 1, r0 + static_cast<int>(rng() % 3 == 0 ? rng() % 40 : 0));
        for (int r = r0; r <= r1; r++) {
            for (int l = 0; l < loci; l++) {
                if (rng() % 3 != 0) continue;
                const double t = cellValue(Cells::Realistic, rng);
                addChange(cells, t, table.at(r, l));
                table.at(r, l) = t;
            }
        }
        const double slack = changeSlack(cells, kept.back());
        const double magnitude = changeMagnitude(cells, kept.back());
        displacement.add(r0 + 1, r1 + 1, cells.delta - slack, cells.delta + slack, magnitude);
        drift += magnitude;
        run(table.cells, sums, roundings);
        const double margin = 0x1p-50 * (mass + static_cast<double>(table.cells.size()) * drift);
        for (int r = 0; r < rows; r++) {
            for (int l = 0; l < loci; l++) {
                const size_t k = static_cast<size_t>(r) * loci + l;
                ASSERT_GE(sums[k] - kept[k], displacement.lowest(r + 1) - margin) << "change " << change << " row " << r;
                ASSERT_LE(sums[k] - kept[k], displacement.highest(r + 1) + margin) << "change " << change << " row " << r;
            }
        }
    }
    // The changes widened the intervals.
    EXPECT_GT(displacement.highest(rows) - displacement.lowest(rows), 0.0);
    displacement.clear();
    EXPECT_EQ(displacement.lowest(7), 0.0);
    EXPECT_EQ(displacement.highest(7), 0.0);
}
