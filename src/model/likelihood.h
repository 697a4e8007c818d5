// Log-likelihoods of the genotypes and of the ancestries. Every function takes
// the tables it reads as arguments, so one function serves the current state
// and a proposal.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/tables.h"

using FrequencyTable = AlleleTable<double>;
using MigrationMatrix = PopulationMatrix<double>;  // [source][receiving]; each column sums to 1

// The genotype terms of a resident: a heterozygote's from the logarithms of
// its two allele frequencies and of 1 - F, a homozygote's from the allele's
// frequency p and F (Hardy-Weinberg proportions with inbreeding).
// x where `first`, else y, both already formed, without a branch: along a
// row, heterozygotes and homozygotes follow no pattern the processor could
// predict.
inline double chooseWithoutBranch(bool first, double x, double y) {
    uint64_t xBits, yBits;
    std::memcpy(&xBits, &x, sizeof x);
    std::memcpy(&yBits, &y, sizeof y);
    const uint64_t mask = 0 - static_cast<uint64_t>(first);
    const uint64_t bits = (xBits & mask) | (yBits & ~mask);
    double chosen;
    std::memcpy(&chosen, &bits, sizeof chosen);
    return chosen;
}

// Whether x and y are the same double, bit for bit (so -0 is not +0, and
// a NaN is itself).
inline bool sameBits(double x, double y) {
    uint64_t xBits, yBits;
    std::memcpy(&xBits, &x, sizeof x);
    std::memcpy(&yBits, &y, sizeof y);
    return xBits == yBits;
}

inline double residentHeterozygoteTerm(double logA, double logB, double logOneMinusF) {
    return std::log(2.0) + logA + logB + logOneMinusF;
}
inline double residentHomozygoteArgument(double p, double F) { return p * p * (1 - F) + p * F; }
inline double residentHomozygoteTerm(double p, double F) { return std::log(residentHomozygoteArgument(p, F)); }

// The argument of a migrant class's logarithm in the ancestry likelihood,
// from the migration rate m of its source into its sampled population.
inline double migrantClassArgument(double m) { return 2 * m / (1 - m); }

// The probability of a second-generation migrant descendant's pair (a, b):
// one allele from the source's frequencies g, the other from the sampled
// population's f. Its genotype term is the logarithm of it. A homozygote's,
// g_a f_a, is formed as the half of f_a g_a taken twice: the doubling and
// the halving are exact, so it is the same double, without a branch.
inline double migrantGenotypeArgument(const double* f, const double* g, int a, int b) {
    static constexpr double half[2] = {1.0, 0.5};
    return (f[a] * g[b] + f[b] * g[a]) * half[a == b];
}

// Log-probability of an individual's genotype pair at a locus, given its ancestry.
double genotypeLogLikelihood(const Individual& ind, int locus, const int32_t* pair, const FrequencyTable& freq,
                             const double* F);

// Sum of the genotype terms over individuals 1..N (outer) and loci 1..L (inner).
double loglikgeno(const std::vector<Individual>& individuals, const GenotypeTable& genotypes, int numLoci,
                  const FrequencyTable& freq, const double* F);

// Left-to-right sum of the cells, individuals outer, loci inner, from +0.
double loglikgenosum(const CellTable& cells);

// Log-probability of the ancestries given the migration matrix.
double loglikmt(const std::vector<Individual>& individuals, int numPopulations, const MigrationMatrix& m,
                double gampopsum);

// Prior correction of the ancestry move: ln((counts of the proposed class + 1) / counts of the current class).
double logprMadj(const ClassCounts& counts, const Individual& current, const Individual& proposed);

// The two counts it compares, and its value from them.
struct PriorCounts {
    int numerator;    // the proposed class's count, plus one
    int denominator;  // the current class's count
};
inline PriorCounts priorCounts(const ClassCounts& counts, const Individual& current, const Individual& proposed) {
    return {counts(proposed.sampled, proposed.ancestry, proposed.generation) + 1,
            counts(current.sampled, current.ancestry, current.generation)};
}
double logOfCountRatio(int numerator, int denominator);

// The same correction from a table of its values for counts below `side`,
// taken once (the library's logarithm of the same quotient).
class PriorAdjustments {
public:
    PriorAdjustments();
    double of(const ClassCounts& counts, const Individual& current, const Individual& proposed) const {
        const PriorCounts c = priorCounts(counts, current, proposed);
        if (c.numerator >= 0 && c.numerator < side && c.denominator >= 0 && c.denominator < side)
            return table_[c.numerator * side + c.denominator];
        return logOfCountRatio(c.numerator, c.denominator);
    }

private:
    static constexpr int side = 64;
    std::vector<double> table_;
};
