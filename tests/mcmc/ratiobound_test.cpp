// The bound on the genotype part of the log acceptance ratio holds against
// the literal re-sum, on realistic tables and on tables made to round badly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "mcmc/ratiobound.h"
#include "model/likelihood.h"

namespace {

double current[MAXINDS][MAXLOCI];
double proposed[MAXINDS][MAXLOCI];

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

void checkCase(const Case& c, unsigned seed) {
    std::mt19937_64 rng(seed);
    for (int i = 1; i <= c.inds; i++) {
        for (int l = 1; l <= c.loci; l++) current[i][l] = proposed[i][l] = cellValue(c.cells, rng);
    }
    const double total = loglikgenosum(c.inds, c.loci, current);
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
            proposed[i][l] = tiny ? std::nextafter(current[i][l], -INFINITY) : cellValue(c.cells, rng);
            addChange(change, proposed[i][l], current[i][l]);
        }
        const double proposedTotal = loglikgenosum(c.inds, c.loci, proposed);
        const double d = proposedTotal - total;
        const double bound = changeBound(change, numcells, total, 0);
        if (std::isfinite(bound)) {
            ASSERT_LE(std::fabs(d - change.delta), bound)
                << c.name << ", seed " << seed << ", proposal " << n << ", d " << d;
            const double adjustment = std::log(0.5f);
            ASSERT_LE(std::fabs(((proposedTotal - total) + adjustment) - (change.delta + adjustment)),
                      adjustedBound(bound, change, adjustment));
            const double likmtnew = -cellValue(Cells::Realistic, rng) * 40 - 80;
            const double likmtold = likmtnew + cellValue(Cells::Realistic, rng);
            const double exact = ((likmtnew + proposedTotal) - likmtold - total) + adjustment;
            const double estimate = ((likmtnew - likmtold) + change.delta) + adjustment;
            ASSERT_LE(std::fabs(exact - estimate),
                      ancestryBound(bound, change, total, likmtnew, likmtold, adjustment));
        }
        for (auto [i, l] : cells) proposed[i][l] = current[i][l];
    }
}

}  // namespace

TEST(RatioBound, HoldsAgainstTheLiteralResum) {
    const Case cases[] = {
        {"nancycats shape", 237, 9, Cells::Realistic, 4000},
        {"700 x 30", 704, 30, Cells::Realistic, 1500},
        {"5999 x 39", 5999, 39, Cells::Realistic, 60},
        {"fine grid", 400, 12, Cells::FineGrid, 3000},
        {"fine grid, large", 3000, 30, Cells::FineGrid, 80},
        {"wide magnitudes", 300, 10, Cells::WideMagnitudes, 3000},
        {"near powers of two", 500, 8, Cells::NearPowerOfTwo, 3000},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            checkCase(c, seed);
            if (HasFatalFailure()) return;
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
