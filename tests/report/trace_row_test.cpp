#include "report/trace_row.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// Two populations, two loci (two alleles and one): the accessors the trace
// reads from the chain's state. Each value spells where it comes from: rate
// 12 is from source 1 into receiving population 2, frequency 213 is population
// 2, locus 1, allele 3.
struct FakeState {
    int numPopulations() const { return 2; }
    int numLoci() const { return 2; }
    int alleleCount(int locus) const { return locus == 1 ? 2 : 1; }
    double ancestryLogLikelihood() const { return -12.5; }
    double genotypeLogLikelihood() const { return -0.25; }
    double migrationRate(int source, int receiving) const { return source * 10 + receiving; }
    double inbreeding(int pop) const { return pop == 1 ? 0.1 : 1e-20; }
    double alleleFrequency(int pop, int locus, int allele) const { return pop * 100 + locus * 10 + allele; }
};

const TraceColumns COLUMNS = {{"north", "south"}, {"L1", "L2"}, {{"152", "148"}, {"10"}}};

TEST(Trace, HeaderNamesEveryColumnInOrder) {
    EXPECT_EQ(traceHeader(COLUMNS, false),
              "state\tlogL_ancestry\tlogL_genotypes\tlogL_total"
              "\tm[north->north]\tm[south->north]\tm[north->south]\tm[south->south]"
              "\tF[north]\tF[south]\n");
    EXPECT_EQ(traceHeader(COLUMNS, true),
              "state\tlogL_ancestry\tlogL_genotypes\tlogL_total"
              "\tm[north->north]\tm[south->north]\tm[north->south]\tm[south->south]"
              "\tF[north]\tF[south]"
              "\tp[north][L1][152]\tp[north][L1][148]\tp[north][L2][10]"
              "\tp[south][L1][152]\tp[south][L1][148]\tp[south][L2][10]\n");
}

// Receiving population outer, source inner, as in the header; numbers in full.
TEST(Trace, RowMatchesTheHeader) {
    std::string row;
    appendTraceRow(row, 1002000, FakeState(), false);
    EXPECT_EQ(row,
              "1002000\t-12.5\t-0.25\t-12.75"
              "\t11\t21\t12\t22"
              "\t0.10000000000000001\t9.9999999999999995e-21\n");

    row.clear();
    appendTraceRow(row, 7, FakeState(), true);
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = row.find_first_of("\t\n", start)) != std::string::npos; start = tab + 1)
        cells.push_back(row.substr(start, tab - start));
    std::size_t headerCells = 1;
    for (char c : traceHeader(COLUMNS, true)) headerCells += c == '\t';
    ASSERT_EQ(cells.size(), headerCells);
    EXPECT_EQ(cells[0], "7");
    EXPECT_EQ(std::vector<std::string>(cells.end() - 6, cells.end()),
              (std::vector<std::string>{"110", "111", "120", "210", "211", "220"}));
}

// Written as printf's "%.17g" writes them, which gives back the very double: a
// trace viewer sees the chain's values exactly.
TEST(Trace, NumbersAsPrintfWritesThemAndReadBackExactly) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double values[] = {0.1,  -1234.5678901234567, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -2.5e-308,
                             0.0,  -0.0,                1e16,      1e17,   123456789012345678.0,   -1e-5,
                             1e-4, 0.99999999999999989, 1.0,       infinity, -infinity};
    for (double value : values) {
        std::string text;
        appendTraceNumber(text, value);
        char expected[40];
        std::snprintf(expected, sizeof expected, "\t%.17g", value);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(std::strtod(text.c_str() + 1, nullptr), value) << text;
    }
}

}  // namespace
