// Differential test of the exact running sum against the literal
// left-to-right sum of the genotype log-likelihood table: random proposals of
// the kinds the moves make, on realistic and adversarial tables, every total
// compared bit for bit. EXACTSUM_SOAK=N runs N times as many proposals;
// EXACTSUM_SEED=S shifts the seeds.
#include "model/exactsum.h"
#include "model/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Rng = std::mt19937_64;
using CellSource = std::function<double(Rng&)>;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Indices run from 1 in both directions; row 0 and column 0 are not filled here. Every test in
// this file works on this one array and fills just the part its own sizes cover, so cells beyond
// that part may still hold values of an earlier table.
double table[MAXINDS][MAXLOCI];  // current cells; a proposal writes its values here

// Bits rather than ==, since == takes -0.0 and 0.0 as equal and finds a NaN unequal to itself.
uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Totals compared bit for bit; any NaN matches any NaN, as the sign and
// payload of a NaN sum depend on the operand order the compiler picks.
uint64_t totalBits(double v) { return std::isnan(v) ? 0x7ff8000000000000u : bitsOf(v); }

std::string hex(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a (0x%016llx)", v, static_cast<unsigned long long>(bitsOf(v)));
    return text;
}

// An unset variable gives the fallback. Text that does not start with a number gives 0, which as
// EXACTSUM_SOAK means no proposals at all.
long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text ? std::atol(text) : fallback;
}

// The reference: the program's own literal sum of the table.
double literalSum(int numinds, int numloci) { return loglikgenosum(numinds, numloci, table); }

double uniform(Rng& rng) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }
// Result in 0 .. n - 1. n must be above 0, as the remainder by 0 is undefined; callers whose n
// comes from a division that may give 0 wrap it in std::max(1, ...).
int below(Rng& rng, int n) { return int(rng() % uint64_t(n)); }
bool chance(Rng& rng, double p) { return uniform(rng) < p; }

// Log of a genotype probability as the chain computes it: a homozygote
// ln(g^2 (1 - F) + g F) or a heterozygote ln 2 + ln g[a] + ln g[b] + ln(1 - F).
double genotypeLogLikelihood(Rng& rng) {
    // Frequencies start at 0.002 to keep the logarithms moderate: the lowest homozygote is about
    // ln(0.002^2) = -12.4. b is a share of 1 - a, so 2ab stays at or below 1/2 and the cell is
    // negative, as a log-probability has to be.
    const double a = 0.002 + 0.998 * uniform(rng);
    const double F = 0.3 * uniform(rng);
    if (chance(rng, 0.3)) return std::log(a * a * (1 - F) + a * F);
    const double b = (1 - a) * (0.002 + 0.998 * uniform(rng));
    return std::log(2.0) + std::log(a) + std::log(b) + std::log(1 - F);
}

// Multiples of a grid 1 to 4 bits finer than the ulp of totals in binade
// 2^B: adding them keeps rounding exact ties.
CellSource tieGrid(int B) {
    // For B = 20 the ulp of a total is 2^-32 and the exponent lies in -33 .. -36, so a cell of -1
    // * 2^-33 is exactly half an ulp. The lower limit of -1074 matters for B near -1020, where
    // finer steps than the smallest subnormal would round away to zero.
    return [B](Rng& rng) {
        const int exponent = std::max(B - 52 - 1 - below(rng, 4), -1074);
        return -double(1 + below(rng, 15)) * std::ldexp(1.0, exponent);
    };
}

// Dyadic cells, with which running totals land exactly on powers of two.
CellSource dyadic(int B) {
    // For B = 6 the steps are 2^-2 down to 2^-8 and a cell is one to four of them. All are
    // multiples of 2^(B - 14), coarse enough for such cells to add without rounding, so a total
    // can hit a power of two exactly instead of stepping over it.
    return [B](Rng& rng) { return -double(1 + below(rng, 4)) * std::ldexp(1.0, B - 8 - below(rng, 7)); };
}

// Both signs of zero are drawn because neither changes a nonzero total, yet they decide the sign
// of a zero one. The rare ordinary cell in the last case is so much larger that the tiny cells
// after it vanish in the rounding.
double tinyCell(Rng& rng) {
    switch (below(rng, 6)) {
    case 0: return -0.0;
    case 1: return 0.0;
    case 2: return -double(1 + below(rng, 1000)) * std::ldexp(1.0, -1074);
    case 3: return -std::numeric_limits<double>::min() * uniform(rng);
    case 4: return -std::ldexp(uniform(rng), -1022 + below(rng, 80));
    default: return chance(rng, 0.01) ? genotypeLogLikelihood(rng) : -std::ldexp(1.0, -1022);
    }
}

// The exponents of case 0 go up to 1023, so a cell stays finite (below 1.5 * 2^1023) while two of
// them can already sum to minus infinity. Totals therefore overflow without an infinite cell in
// the table. The default takes two draws in five.
double hugeCell(Rng& rng) {
    switch (below(rng, 5)) {
    case 0: return -std::ldexp(0.5 + uniform(rng), 1010 + below(rng, 14));
    case 1: return -std::ldexp(0.5 + uniform(rng), 53 + below(rng, 20));
    case 2: return -std::ldexp(1.0, 950 + below(rng, 30));
    default: return genotypeLogLikelihood(rng);
    }
}

// Totals whose ulp is 1 or more, still inside the exponent window.
double largeCell(Rng& rng) { return -std::ldexp(0.5 + uniform(rng), 50 + below(rng, 12)); }

// About 8 infinite cells in a table of 237 x 9. The rate is low so that long stretches of finite
// running totals remain before the first one.
double withMinusInf(Rng& rng) { return chance(rng, 0.004) ? -INF : genotypeLogLikelihood(rng); }

// Cells that are no log-probability: NaN, infinities and positive values down to the smallest
// subnormal. The 1e-300 keeps case 2 above zero even when the uniform draw is 0. A plus and a
// minus infinity in one table make the total NaN.
double withBadCells(Rng& rng) {
    if (!chance(rng, 0.006)) return genotypeLogLikelihood(rng);
    switch (below(rng, 5)) {
    case 0: return NaN;
    case 1: return INF;
    case 2: return 0.5 * uniform(rng) + 1e-300;
    case 3: return std::ldexp(1.0, -1074 + below(rng, 20));
    default: return -INF;
    }
}

// Each cell picks its own source, so neighbours may differ by hundreds of orders of magnitude. The
// 9 in the draw has to equal the number of entries in the array.
double chaosCell(Rng& rng) {
    static const CellSource sources[] = {genotypeLogLikelihood, tieGrid(0), tieGrid(20), dyadic(4), tinyCell,
                                         hugeCell, largeCell, withMinusInf, withBadCells};
    return sources[below(rng, 9)](rng);
}

// The first cell of the table places the running totals in binade 2^B, at
// random or close below its lower edge so that totals cross it.
double leadCell(Rng& rng, int B) {
    // For B = 20 the second form starts within 2^-16 of -2^21. The cells that follow are negative,
    // so the magnitude grows and may pass 2^21, where the ulp doubles from 2^-32 to 2^-31.
    const double fraction = chance(rng, 0.5) ? 1.0 + uniform(rng) : 2.0 - std::ldexp(uniform(rng), -36);
    return -std::ldexp(fraction, B);
}

// The sizes must stay below MAXINDS and MAXLOCI, as indices start at 1. The proposals are shared
// out over the tables of a run. An empty lead leaves the first cell to the ordinary source.
struct Scenario {
    std::string name;
    int numinds;
    int numloci;
    int proposals;  // at soak 1
    CellSource cell;
    std::function<double(Rng&)> lead;  // first cell, when the scenario places the totals
};

// Written as a negated comparison so that NaN, for which v <= 0.0 is false, counts along with the
// positive values. Zeros of either sign do not count.
bool anomalous(double v) { return !(v <= 0.0) || v == -INF; }

// One random proposal of the kinds the chain makes, written into the table;
// the structure is told through the entry point of the same kind.
class Proposer {
public:
    // Scenario, generator and sum are held by reference and must outlive the proposer. Sharing the
    // generator with the caller makes a whole run repeatable from one seed.
    Proposer(const Scenario& s, Rng& rng, ExactSum& sum) : s_(s), rng_(rng), sum_(sum) {
        // Data files list the individuals of a population together.
        for (int first = 1; first <= s.numinds;) {
            // For 237 individuals the size is 1 to 31, about 16 on average, which gives some 15
            // populations. Below 8 individuals the division gives 0 and each population has one
            // member.
            const int size = 1 + below(rng, std::max(1, 2 * s.numinds / 15));
            popFirst_.push_back(first);
            first += size;
        }
        // An end mark: population p covers popFirst_[p] up to but not including popFirst_[p + 1],
        // also for the last one, whose drawn size may have run past the table.
        popFirst_.push_back(s.numinds + 1);
    }

    // The new values go into the table before the sum is asked, so on return the table holds the
    // proposal and a literal sum of it gives the expected total. The caller then accepts, or
    // rejects and calls restore(), before proposing again, because the record of old values is
    // cleared here.
    double propose(std::string& kind) {
        changedI_.clear();
        changedL_.clear();
        old_.clear();
        inds_.clear();
        keys_.clear();
        values_.clear();
        const int I = s_.numinds, L = s_.numloci;
        switch (below(rng_, 10)) {
        case 0: {
            kind = "cell";
            const int i = 1 + below(rng_, I), l = 1 + below(rng_, L);
            change(i, l);
            return sum_.proposeCell(i, l, table[i][l]);
        }
        case 1: {
            kind = "row";
            const int i = 1 + below(rng_, I);
            changeRow(i);
            return sum_.proposeRow(i, table);
        }
        case 2: {
            kind = "column of random rows";
            const int l = 1 + below(rng_, L);
            for (int i = 1; i <= I; ++i)
                if (chance(rng_, 1.0 / 15)) addColumnCell(i, l);
            // The rows are listed in increasing order, and the list may be empty when no row was
            // drawn.
            return sum_.proposeColumn(l, int(inds_.size()), inds_.data(), table);
        }
        case 3: {
            kind = "column of a population";
            const int l = 1 + below(rng_, L);
            const int p = below(rng_, int(popFirst_.size()) - 1);
            for (int i = popFirst_[p]; i < popFirst_[p + 1]; ++i)
                if (chance(rng_, 0.9)) addColumnCell(i, l);
            // One row in ten is left out, so the changed rows are close together but with gaps.
            return sum_.proposeColumn(l, int(inds_.size()), inds_.data(), table);
        }
        case 4: {
            kind = "rows of a population";
            const int p = below(rng_, int(popFirst_.size()) - 1);
            for (int i = popFirst_[p]; i < popFirst_[p + 1]; ++i)
                if (chance(rng_, 0.9)) changeRow(i);
            return sum_.proposeRows(int(inds_.size()), inds_.data(), table);
        }
        case 5: {
            kind = "random rows";
            for (int i = 1; i <= I; ++i)
                if (chance(rng_, 1.0 / 15)) changeRow(i);
            return sum_.proposeRows(int(inds_.size()), inds_.data(), table);
        }
        case 6: {
            // Strides average about n / count: with 1800 cells and count 20 they are 1 to 180, so
            // the changes spread over the whole table. Keys strictly increase, hence no cell comes
            // twice, and the loop may end with fewer than count cells.
            kind = "scattered cells";
            const int n = I * L, count = std::min(n, 2 + below(rng_, 39));
            for (int k = below(rng_, std::max(1, n / count)); k < n && int(keys_.size()) < count;
                 k += 1 + below(rng_, std::max(1, 2 * n / count)))
                addCell(k);
            return sum_.proposeCells(int(keys_.size()), keys_.data(), values_.data());
        }
        case 7: {
            kind = "first cells";
            // Changes at the very start, the lead cell included, shift all the running totals that
            // follow.
            const int count = std::min(I * L, 1 + below(rng_, 12));
            for (int k = 0; k < count; ++k) addCell(k);
            return sum_.proposeCells(count, keys_.data(), values_.data());
        }
        case 8: {
            // Replaces every NaN, positive or infinite cell at once, which takes a spoilt table
            // back to ordinary sums in a single proposal. In a table without such cells the list
            // is empty.
            kind = "repair";
            for (int k = 0; k < I * L; ++k)
                if (anomalous(table[k / L + 1][k % L + 1])) addCell(k, genotypeLogLikelihood(rng_));
            return sum_.proposeCells(int(keys_.size()), keys_.data(), values_.data());
        }
        default:
            // Nothing changes, so the proposed total has to be the current one, bit for bit.
            kind = "empty";
            return sum_.proposeCells(0, keys_.data(), values_.data());
        }
    }

    // Puts the old values back in the order they were saved. That is right only because no
    // proposal changes a cell twice; otherwise the later record, itself a proposed value, would
    // win.
    void restore() {
        for (size_t c = 0; c < old_.size(); ++c) table[changedI_[c]][changedL_[c]] = old_[c];
    }

private:
    // Mostly fresh values; some proposals keep a cell or move it by one ulp.
    double newValue(double old) {
        // One draw in ten keeps the value and one moves a finite value by a single ulp, the
        // smallest change a total might have to notice. An infinite or NaN cell drawn for the ulp
        // step gets a fresh value instead. With a lead, about 3 in 100 cells take a lead value
        // anywhere in the table, which moves the totals to another level midway.
        const int r = below(rng_, 10);
        if (r == 0) return old;
        if (r == 1 && std::isfinite(old)) return std::nextafter(old, chance(rng_, 0.5) ? -INF : 0.0);
        if (r == 2 && s_.lead && chance(rng_, 0.3)) return s_.lead(rng_);
        return s_.cell(rng_);
    }

    // The old value is saved before the write, as restore() depends on it.
    void change(int i, int l, double value) {
        changedI_.push_back(i);
        changedL_.push_back(l);
        old_.push_back(table[i][l]);
        table[i][l] = value;
    }
    void change(int i, int l) { change(i, l, newValue(table[i][l])); }

    void changeRow(int i) {
        inds_.push_back(i);
        for (int l = 1; l <= s_.numloci; ++l) change(i, l);
    }

    void addColumnCell(int i, int l) {
        inds_.push_back(i);
        change(i, l);
    }

    // Keys count cells from 0 along the rows: with 9 loci, key 20 is individual 3, locus 3. keys_
    // and values_ grow together, so entry n of one belongs to entry n of the other.
    void addCell(int k, double value) {
        const int i = k / s_.numloci + 1, l = k % s_.numloci + 1;
        change(i, l, value);
        keys_.push_back(k);
        values_.push_back(value);
    }
    void addCell(int k) { addCell(k, newValue(table[k / s_.numloci + 1][k % s_.numloci + 1])); }

    const Scenario& s_;
    Rng& rng_;
    ExactSum& sum_;
    std::vector<int> popFirst_;
    // changedI_, changedL_ and old_ have one entry per changed cell; inds_ has one per changed
    // row, even where the whole row changes.
    std::vector<int> changedI_, changedL_, inds_, keys_;
    std::vector<double> old_, values_;
};

void fillTable(const Scenario& s, Rng& rng) {
    for (int i = 1; i <= s.numinds; ++i)
        for (int l = 1; l <= s.numloci; ++l) table[i][l] = s.cell(rng);
    // Comes after the loop, which would otherwise overwrite the lead.
    if (s.lead) table[1][1] = s.lead(rng);
}

// The state of one test is still in it when the next begins, so each user calls build() before
// proposing.
ExactSum& sharedSum() {
    static ExactSum sum;  // large: built once and rebuilt per table
    return sum;
}

// Runs the scenario on a few tables; every proposed total and every accepted
// state is checked against the literal sum.
void runScenario(const Scenario& s, uint64_t seed) {
    const long soak = envNumber("EXACTSUM_SOAK", 1);
    const uint64_t seedBase = uint64_t(envNumber("EXACTSUM_SEED", 0));
    ExactSum& sum = sharedSum();
    const int tables = 3;
    for (int t = 0; t < tables; ++t) {
        // The multipliers keep scenarios, seed shifts and tables on different streams: scenario 1
        // without a shift uses 1000003, 1000004 and 1000005 for its three tables.
        Rng rng(seed * 1000003 + seedBase * 7919 + t);
        fillTable(s, rng);
        sum.build(s.numinds, s.numloci, table);
        ASSERT_EQ(totalBits(sum.total()), totalBits(literalSum(s.numinds, s.numloci))) << s.name;
        // Between 5 and 40 percent, fixed per table, so that runs of rejections and frequent
        // accepted changes both occur.
        const double acceptance = 0.05 + 0.35 * uniform(rng);
        Proposer proposer(s, rng, sum);
        const long count = s.proposals * soak / tables;
        std::string kind, why;
        for (long n = 1; n <= count; ++n) {
            const double proposed = proposer.propose(kind);
            // Read from the table after the proposal was written there and before a rejection
            // takes it back.
            const double expected = literalSum(s.numinds, s.numloci);
            ASSERT_EQ(totalBits(proposed), totalBits(expected))
                << s.name << ", table " << t << ", proposal " << n << " (" << kind << "): " << hex(proposed)
                << " instead of " << hex(expected);
            if (chance(rng, acceptance)) {
                sum.accept();
                ASSERT_EQ(totalBits(sum.total()), totalBits(expected)) << s.name << ", accepted proposal " << n;
            } else {
                // Sum and table have to go back together; if just one did, the next comparison
                // would be between different tables.
                sum.reject();
                proposer.restore();
            }
            if (n % 256 == 0) {
                ASSERT_TRUE(sum.consistent(&why)) << s.name << ", proposal " << n << ": " << why;
            }
        }
        // Covers the proposals since the last multiple of 256: of 30000 per table, the final 48.
        ASSERT_TRUE(sum.consistent(&why)) << s.name << ", end of table " << t << ": " << why;
    }
}

// The seed follows from the position in the list, so scenarios added at the end leave the earlier
// streams as they are. A failed ASSERT only leaves runScenario, hence the explicit check before
// going on.
void runScenarios(const std::vector<Scenario>& scenarios) {
    for (size_t c = 0; c < scenarios.size(); ++c) {
        runScenario(scenarios[c], c + 1);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(ExactSum, MatchesLiteralSumOnRealisticTables) {
    runScenarios({
        {"realistic 237x9", 237, 9, 90000, genotypeLogLikelihood, nullptr},
        {"realistic 50x7", 50, 7, 60000, genotypeLogLikelihood, nullptr},
        {"realistic 400x5", 400, 5, 30000, genotypeLogLikelihood, nullptr},
        {"realistic 33x39", 33, 39, 30000, genotypeLogLikelihood, nullptr},
        {"realistic 704x30", 704, 30, 18000, genotypeLogLikelihood, nullptr},
        {"realistic 5999x39", 5999, 39, 1800, genotypeLogLikelihood, nullptr},
    });
}

TEST(ExactSum, MatchesLiteralSumOnAdversarialTables) {
    std::vector<Scenario> scenarios;
    for (int B : {0, 4, 10, 17, 20, 30})
        scenarios.push_back({"ties in 2^" + std::to_string(B), 150, 12, 24000, tieGrid(B),
                             [B](Rng& rng) { return leadCell(rng, B); }});
    // At and beyond the edges of the exponent window of the carry.
    for (int B : {-1020, -1010, -990, -962, -958, 958, 962, 1015, 1019})
        scenarios.push_back({"ties in 2^" + std::to_string(B), 90, 9, 9000, tieGrid(B),
                             [B](Rng& rng) { return leadCell(rng, B); }});
    // For B = 6 the lead runs from -64 to -62 in steps of 1/4, so the running totals reach or
    // cross -64 within the first cells.
    for (int B : {0, 6, 30})
        scenarios.push_back({"powers of two near 2^" + std::to_string(B), 120, 9, 18000, dyadic(B),
                             [B](Rng& rng) { return -std::ldexp(1.0, B) + std::ldexp(double(below(rng, 9)), B - 8); }});
    scenarios.push_back({"tiny and subnormal", 120, 9, 18000, tinyCell, nullptr});
    scenarios.push_back({"huge and overflowing", 120, 9, 18000, hugeCell, nullptr});
    scenarios.push_back({"ulps of 1 and more", 150, 12, 18000, largeCell, nullptr});
    scenarios.push_back({"minus infinity", 237, 9, 24000, withMinusInf, nullptr});
    scenarios.push_back({"NaN and positive cells", 237, 9, 24000, withBadCells, nullptr});
    scenarios.push_back({"chaos", 200, 10, 24000, chaosCell, nullptr});
    scenarios.push_back({"chaos in 704x30", 704, 30, 6000, chaosCell, nullptr});
    runScenarios(scenarios);
}

TEST(ExactSum, FallsBackToLiteralAdditionsOnlyForNaNOrPositiveCells) {
    ExactSum& sum = sharedSum();
    Rng rng(77);
    const Scenario realistic{"realistic", 300, 12, 0, genotypeLogLikelihood, nullptr};
    fillTable(realistic, rng);
    sum.build(300, 12, table);
    // A copy taken after the build: the sum is shared, so only differences from here on say
    // something about this test.
    const ExactSumCounters before = sum.counters();
    for (int n = 0; n < 200; ++n) {
        const int i = 1 + below(rng, 300), l = 1 + below(rng, 12);
        // The value is passed without being written to the table, so rejecting is enough and
        // nothing has to be restored.
        sum.proposeCell(i, l, genotypeLogLikelihood(rng));
        sum.reject();
    }
    EXPECT_EQ(sum.counters().fallbacks, before.fallbacks);
    EXPECT_GT(sum.counters().carriedCells, before.carriedCells);

    // The last value, 2^-1074, is far too small to alter the total, yet being positive it must
    // still cause a fallback.
    for (double bad : {NaN, INF, 0.25, std::ldexp(1.0, -1074)}) {
        SCOPED_TRACE(hex(bad));
        const long long fallbacks = sum.counters().fallbacks;
        const double old = table[150][6];
        table[150][6] = bad;
        ASSERT_EQ(totalBits(sum.proposeCell(150, 6, bad)), totalBits(literalSum(300, 12)));
        sum.accept();
        EXPECT_EQ(sum.counters().fallbacks, fallbacks + 1);
        // While the cell stays, every proposal is summed literally.
        table[3][3] -= 1.0;
        ASSERT_EQ(totalBits(sum.proposeCell(3, 3, table[3][3])), totalBits(literalSum(300, 12)));
        sum.accept();
        EXPECT_EQ(sum.counters().fallbacks, fallbacks + 2);
        // Once it is gone, carrying resumes.
        table[150][6] = old;
        ASSERT_EQ(totalBits(sum.proposeCell(150, 6, old)), totalBits(literalSum(300, 12)));
        sum.accept();
        table[3][3] += 1.0;
        // Subtracting and adding 1.0 may leave the cell an ulp off its first value. That does no
        // harm, as the table's present value is what gets proposed.
        ASSERT_EQ(totalBits(sum.proposeCell(3, 3, table[3][3])), totalBits(literalSum(300, 12)));
        sum.accept();
        // Four proposals, three fallbacks: the one that brings the bad cell in, the one made
        // beside it and the one that takes it out. The last is carried.
        EXPECT_EQ(sum.counters().fallbacks, fallbacks + 3);
        std::string why;
        ASSERT_TRUE(sum.consistent(&why)) << why;
    }
}

TEST(ExactSum, EdgeTables) {
    struct Case {
        const char* name;
        int numinds, numloci;
        double cell;
    };
    // The third case relies on the bitwise comparison, since a sum of -0.0 would pass as equal
    // under ==. The last uses the highest indices the table has.
    const Case cases[] = {
        {"no individuals", 0, 9, -1.0},
        {"no loci", 12, 0, -1.0},
        {"minus zeros sum to plus zero", 5, 4, -0.0},
        {"one cell", 1, 1, -2.5},
        {"full capacity", MAXINDS - 1, MAXLOCI - 1, -0.75},
    };
    ExactSum& sum = sharedSum();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 1; i <= c.numinds; ++i)
            for (int l = 1; l <= c.numloci; ++l) table[i][l] = c.cell;
        sum.build(c.numinds, c.numloci, table);
        EXPECT_EQ(totalBits(sum.total()), totalBits(literalSum(c.numinds, c.numloci)));
        const int ind = 1;
        // A proposal of no rows must leave the total unchanged, also where the table has no cells
        // at all.
        EXPECT_EQ(totalBits(sum.proposeRows(0, &ind, table)), totalBits(sum.total()));
        sum.accept();
        if (c.numinds > 0 && c.numloci > 0) {
            // The last cell of the table, which exists only when both sizes are above 0. In the
            // one-cell case this takes the total from -2.5 to zero.
            table[c.numinds][c.numloci] = -0.0;
            EXPECT_EQ(totalBits(sum.proposeCell(c.numinds, c.numloci, -0.0)), totalBits(literalSum(c.numinds, c.numloci)));
            sum.accept();
        }
        std::string why;
        EXPECT_TRUE(sum.consistent(&why)) << why;
    }
}

}  // namespace
