#include "mcmc/proposals.h"

#include <algorithm>
#include <cmath>

#include "model/constants.h"
#include "model/random.h"

using model::minimumFrequency;

bool accept(MoveContext& c, Boundary boundary, double d) {
    return acceptsAtOnce(boundary, d) || acceptsAfterDeviate(boundary, c.draw(), std::exp(d));
}

bool acceptStrictPositive(MoveContext& c, double d) { return accept(c, Boundary::AcceptAbove, d); }

bool acceptNonNegativeStrict(MoveContext& c, double d) { return accept(c, Boundary::AcceptFromZero, d); }

bool acceptNonNegative(MoveContext& c, double d) { return accept(c, Boundary::AcceptFromZeroOrEqual, d); }

namespace {

// Proposed frequency of the chosen allele, reflected at F/(F-1) (negative F
// only), at the lower bound and at 1: each value formed and one picked
// without a branch, the side crossed following no pattern.
double reflectFrequency(double p, double step, double F, double B) {
    const double x = p + step;
    const double belowOne = chooseWithoutBranch(x > 1, 2 - x, x);
    const double aboveLowest = chooseWithoutBranch(x < minimumFrequency, 2 * minimumFrequency - step - p, belowOne);
    return chooseWithoutBranch((F < 0) & (x < B), 2 * B - step - p, aboveLowest);
}

// The other alleles' current frequencies as the proposal reads them: their
// sum s in the order of the alleles, and the smallest and largest of them.
struct OtherAlleles {
    double sum = 0.0;
    double smallest = INFINITY;
    double largest = -INFINITY;
};

// The running values are locals: kept in the returned struct, they went
// through memory at every allele, each waiting on the last one's store. The
// chosen allele adds +0 to the sum of frequencies, which leaves it as it
// is, and infinities to the extremes: no branch on where the chosen allele
// lies.
OtherAlleles otherAllelesOf(const double* current, int n, int chosen) {
    double sum = 0.0;
    double smallest = INFINITY;
    double largest = -INFINITY;
    for (int a = 0; a < n; a++) {
        const bool other = a != chosen;
        sum += chooseWithoutBranch(other, current[a], 0.0);
        smallest = std::min(smallest, chooseWithoutBranch(other, current[a], INFINITY));
        largest = std::max(largest, chooseWithoutBranch(other, current[a], -INFINITY));
    }
    return OtherAlleles{sum, smallest, largest};
}

// The smallest proposed frequency of the locus and the largest of the
// others', found in the order of the alleles.
double proposedExtremes(const double* proposed, int n, int chosen, double& largestOther) {
    double smallest = 1.0;
    double largest = 0.0;
    for (int a = 0; a < n; a++) {
        if (a != chosen && !(proposed[a] <= largest) && largest == largest) largest = proposed[a];
        if (proposed[a] < smallest) smallest = proposed[a];
    }
    largestOther = largest;
    return smallest;
}

// The other alleles of the locus share 1 - p' in proportion to their
// current frequencies (in logarithms when their sum s is small).
// Returns the smallest proposed frequency of the locus and leaves in
// largestOther the largest of the others' (not a number once one is not):
// from the current extremes where the rescaling is a plain proportion of
// finite positive values, otherwise found in the order of the alleles.
double rescaleOtherAlleles(const double* current, double* proposed, int n, int chosen, const OtherAlleles& others,
                           double& largestOther) {
    const double s = others.sum;
    const double chosenValue = proposed[chosen];
    const double rest = 1 - chosenValue;
    bool inProportion = false;  // each other allele at fl(fl(rest p) / s)
    if (s == 0) {
        for (int a = 0; a < n; a++) {
            if (a != chosen) proposed[a] = rest / (n - 1);
        }
    } else if (s < 0.05) {
        for (int a = 0; a < n; a++) {
            if (a != chosen) proposed[a] = std::exp(std::log(rest) + std::log(current[a]) - std::log(s));
        }
    } else {
        // The chosen allele's share is formed too, and put back: a loop
        // without a branch, whose divisions the processor takes two at a time.
        for (int a = 0; a < n; a++) proposed[a] = rest * current[a] / s;
        inProportion = true;
    }
    proposed[chosen] = chosenValue;
    if (inProportion && s < INFINITY && rest > 0 && others.smallest > 0 && chosenValue > 0) {
        // fl(fl(rest x) / s) does not decrease with x, so the others'
        // extremes are those of the current extremes; every value compared
        // is finite and above -0 (a finite sum has only finite terms).
        const double smallestOther = rest * others.smallest / s;
        const double largest = rest * others.largest / s;
        largestOther = largest > 0 ? largest : 0.0;
        return std::min(std::min(1.0, chosenValue), smallestOther);
    }
    return proposedExtremes(proposed, n, chosen, largestOther);
}

}  // namespace

void proposeAlleleFrequencies(MoveContext& c) {
    ChainState& s = c.s;
    LatestProposal& p = s.latest;
    p.population = uniformChoice(c.draw(), s.numPops) + 1;
    p.locus = uniformChoice(c.draw(), s.numLoci_) + 1;
    const int n = s.layout.count(p.locus);
    p.allele = uniformChoice(c.draw(), n);
    p.alleleStep = stepOf(c.draw(), s.steps.alleleFrequency);

    const double* current = s.freq.at(p.population, p.locus);
    double* proposed = s.proposedFreq.at(p.population, p.locus);
    const double F = s.F[p.population];
    const double B = F / (F - 1);
    const OtherAlleles others = otherAllelesOf(current, n, p.allele);
    p.otherAllelesSum = others.sum;
    for (;;) {
        proposed[p.allele] = reflectFrequency(current[p.allele], p.alleleStep, F, B);
        p.smallestFrequency = rescaleOtherAlleles(current, proposed, n, p.allele, others, p.largestOtherFrequency);
        if (!(p.smallestFrequency < B || p.smallestFrequency < minimumFrequency)) break;
        p.alleleStep = stepOf(c.draw(), s.steps.alleleFrequency);
    }
}

double smallestPopulationFrequency(const ChainState& s, int pop) {
    double smallest = 1.0;
    for (int l = 1; l <= s.numLoci_; l++) {
        const double* freq = s.freq.at(pop, l);
        for (int a = 0; a < s.layout.count(l); a++) {
            if (freq[a] < smallest) smallest = freq[a];
        }
    }
    return smallest;
}

void chooseMissingGenotype(MoveContext& c) {
    c.s.latest.missingNumber = uniformChoice(c.draw(), c.s.data.numMissing()) + 1;
}

void proposeMissingAlleles(MoveContext& c, int ind, int locus) {
    ChainState& s = c.s;
    int32_t* proposed = s.proposedPair;
    const int32_t* current = s.genotypes.at(ind, locus);
    for (int copy = 0; copy < 2; copy++) {
        s.latest.allele = uniformChoice(c.draw(), s.layout.count(locus));
        proposed[copy] = s.latest.allele;
    }
    const bool currentHomozygous = current[0] == current[1];
    const bool proposedHomozygous = proposed[0] == proposed[1];
    // ln(1/2) from a homozygote to a heterozygote, ln 2 back, 0 otherwise:
    // read from a table, the pairs following no pattern a branch could learn.
    static const float ratioOf[3] = {static_cast<float>(std::log(2.0)), 0.0f, static_cast<float>(std::log(0.5))};
    s.latest.missingRatio = ratioOf[1 + static_cast<int>(currentHomozygous) - static_cast<int>(proposedHomozygous)];
}

void settleInbreeding(ChainState& s, bool accepted) {
    const int pop = s.latest.population;
    if (accepted) {
        s.genotypeTotal.accept();
        s.F[pop] = s.proposedF[pop];
        s.Fchange++;
    } else {
        s.proposedF[pop] = s.F[pop];
    }
}

void settleMissingPair(ChainState& s, bool accepted, int ind, int locus) {
    int32_t* current = s.genotypes.at(ind, locus);
    if (accepted) {
        s.genotypeTotal.accept();
        current[0] = s.proposedPair[0];
        current[1] = s.proposedPair[1];
    } else {
        s.proposedPair[0] = current[0];
        s.proposedPair[1] = current[1];
    }
}

namespace {

// A resident becomes a migrant from one of the other K-1 populations, each
// with probability 1/(K-1): the source is 1 + the last i of 0 .. K-2 with
// i / (K-1) < u. The quotients grow with i, so that i is found from u (K-1)
// and the quotients next to it, compared as they are formed.
void proposeMigrantStatus(MoveContext& c, Individual& proposal, int sampled, int K) {
    c.draw();  // this deviate decides nothing, but it is part of the stream
    proposal.generation = 2;
    const double u = c.draw();
    int& source = c.s.latest.migrantSource;
    if (K >= 2) {
        const auto below = [&](int i) { return static_cast<double>(i) / (K - 1) < u; };
        int i = std::min(std::max(static_cast<int>(u * (K - 1)), 0), K - 2);
        while (i > 0 && !below(i)) i--;
        while (i < K - 2 && below(i + 1)) i++;
        if (below(i)) source = i + 1;  // every deviate is above 0 = 0 / (K-1)
    }
    source += source >= sampled;
    proposal.ancestry = source;
}

// A migrant becomes a resident with probability 1/(K-1), or else a migrant
// from a population other than its sampled and its current source one.
void proposeNewStatusOfMigrant(MoveContext& c, Individual& proposal, int sampled, int source, int K) {
    const double u = c.draw();
    if (u > 1.0 / (K - 1)) {
        proposal.generation = 2;
        int& pop = c.s.latest.population;
        do {
            pop = uniformChoice(c.draw(), K) + 1;
        } while (pop == sampled || pop == source);
        proposal.ancestry = pop;
    } else {
        proposal.generation = 0;
        proposal.ancestry = sampled;
    }
}

}  // namespace

void proposeAncestry(MoveContext& c) {
    ChainState& s = c.s;
    const int ind = s.latest.individual = uniformChoice(c.draw(), s.numInds) + 1;
    const int sampled = s.individuals[ind].sampled;
    const int ancestry = s.individuals[ind].ancestry;
    if (ancestry == sampled) {
        proposeMigrantStatus(c, s.proposedIndividuals[ind], sampled, s.numPops);
    } else {
        proposeNewStatusOfMigrant(c, s.proposedIndividuals[ind], sampled, ancestry, s.numPops);
    }
}

void settleAncestry(ChainState& s, bool accepted, int ind) {
    Individual& current = s.individuals[ind];
    Individual& proposed = s.proposedIndividuals[ind];
    if (accepted) {
        current.ancestry = proposed.ancestry;
        current.generation = proposed.generation;
    } else {
        proposed.ancestry = current.ancestry;
        proposed.generation = current.generation;
    }
}

namespace {

constexpr double twoThirds = 2.0 / 3.0;
constexpr double fourThirds = 4.0 / 3.0;

// Non-migrant share reflected at 2/3 and at its upper bound.
double reflectNonMigrantShare(double x, double upper) {
    if (x <= twoThirds) return fourThirds - x;
    if (x > upper) return 2 * upper - x;
    return x;
}

// With exactly two populations the other rate balances the column.
void proposeTwoPopulationColumn(MoveContext& c) {
    ChainState& s = c.s;
    const int q = (c.draw() > 0.5) ? 2 : 1;
    const int r = (q == 1) ? 2 : 1;
    s.latest.receiving = q;
    s.latest.migrationStep = stepOf(c.draw(), s.migrationStep);
    const double x = s.migration[q][q] + s.latest.migrationStep;
    s.proposedMigration[q][q] = reflectNonMigrantShare(x, 1 - minimumFrequency);
    s.proposedMigration[r][q] = 1 - s.proposedMigration[q][q];
}

// The smallest of the proposed column's migrant rates so far: a rate not
// below it (or not a number) leaves it. Only its comparison with the lower
// bound is read, which no order of the rows changes.
double smallerRate(double smallest, double rate) { return rate < smallest ? rate : smallest; }

// One column of a migration matrix, row by row.
struct Column {
    double* first;
    ptrdiff_t side;
    Column(MigrationMatrix& m, int q) : first(&m[0][q]), side(&m[1][0] - &m[0][0]) {}
    double& operator[](int r) const { return first[r * side]; }
};

// Calls f(r) for the rows 1..K other than `skip` and `alsoSkip` (which may be
// the same), in increasing order.
template <class F>
__attribute__((always_inline)) inline void otherRows(int K, int skip, int alsoSkip, F f) {
    const int low = std::min(skip, alsoSkip);
    const int high = std::max(skip, alsoSkip);
    for (int r = 1; r < low; r++) f(r);
    for (int r = low + 1; r < high; r++) f(r);
    for (int r = high + 1; r <= K; r++) f(r);
}

double logOfRate(MoveContext& c, double rate, int r, int q) {
    return c.rateLogs != nullptr ? c.rateLogs->of(rate, r, q) : std::log(rate);
}

// Both proposals of a column leave the smallest of its migrant rates in the
// latest proposal, found as they write them.
void proposeNonMigrantShare(MoveContext& c, int q, int K) {
    ChainState& s = c.s;
    const Column m(s.migration, q);
    const Column proposed(s.proposedMigration, q);
    LatestProposal& p = s.latest;
    const double D = m[q];
    const double W = 1 - (K - 1) * minimumFrequency;
    p.migrationStep = stepOf(c.draw(), s.migrationStep);
    proposed[q] = reflectNonMigrantShare(D + p.migrationStep, W);
    double sum = 0.0;
    otherRows(K, q, q, [&](int r) { sum += m[r]; });
    p.columnSum = sum;
    const double rest = 1 - proposed[q];
    double smallest = 1.0;
    const auto write = [&](int r, double rate) {
        proposed[r] = rate;
        smallest = smallerRate(smallest, rate);
    };
    if (sum == 0) {
        otherRows(K, q, q, [&](int r) { write(r, rest / (K - 1)); });
    } else if (sum < 0.05) {
        // The logarithms of the whole column's rest and sum, taken once.
        const double logRest = std::log(rest);
        const double logSum = std::log(sum);
        otherRows(K, q, q, [&](int r) { write(r, std::exp(logOfRate(c, m[r], r, q) + logRest - logSum)); });
    } else {
        otherRows(K, q, q, [&](int r) { write(r, rest * m[r] / sum); });
    }
    p.smallestMigrantRate = smallest;
}

void proposeMigrantRate(MoveContext& c, int j, int q, int K) {
    ChainState& s = c.s;
    const Column m(s.migration, q);
    const Column proposed(s.proposedMigration, q);
    LatestProposal& p = s.latest;
    const double D = m[q];
    const double M = m[j];
    const double U = 1 - (K - 2) * minimumFrequency;
    const double V = U - D;
    const double u = c.draw();
    s.migrationStep = chooseWithoutBranch(D >= U - s.steps.migrationInitial, U - D, s.migrationStep);
    p.migrationStep = stepOf(u, s.migrationStep);
    // Reflected at the bounds: whether a proposal crosses one follows no
    // pattern, so the three values are formed and one picked without a branch.
    const double x = M + p.migrationStep;
    const double reflectedBelow = 2 * minimumFrequency - p.migrationStep - M;
    proposed[j] = chooseWithoutBranch(x < minimumFrequency, reflectedBelow, chooseWithoutBranch(x >= V, 2 * V - x, x));
    // Rows j and q add +0 to the sum of the rates, which leaves it as it is:
    // the rows are passed in one loop, without a branch on where j and q lie.
    double sum = 0.0;
    for (int r = 1; r <= K; r++) sum += chooseWithoutBranch(r != j && r != q, m[r], 0.0);
    p.columnSum = sum;
    const double proposedRate = proposed[j];
    double smallest = smallerRate(1.0, proposedRate);
    if (sum < 0.05) {
        p.columnScale = std::exp(std::log(1 - D - proposedRate) - std::log(sum));
        const double logScale = std::log(p.columnScale);  // taken once for the column
        otherRows(K, j, q, [&](int r) {
            proposed[r] = std::exp(logOfRate(c, m[r], r, q) + logScale);
            smallest = smallerRate(smallest, proposed[r]);
        });
    } else {
        // Every row is written and rows j and q put back; they leave the smallest rate as it is.
        p.columnScale = (1 - D - proposedRate) / sum;
        const double scale = p.columnScale;
        for (int r = 1; r <= K; r++) {
            const double rate = scale * m[r];
            proposed[r] = rate;
            smallest = smallerRate(smallest, chooseWithoutBranch(r != j && r != q, rate, INFINITY));
        }
        proposed[j] = proposedRate;
    }
    p.smallestMigrantRate = smallest;
    proposed[q] = D;
}

}  // namespace

void proposeMigrationColumn(MoveContext& c) {
    ChainState& s = c.s;
    const int K = s.numPops;
    if (K == 2) {
        proposeTwoPopulationColumn(c);
        return;
    }
    s.latest.population = uniformChoice(c.draw(), K) + 1;
    s.latest.receiving = uniformChoice(c.draw(), K) + 1;
    const int j = s.latest.population;
    const int q = s.latest.receiving;
    do {
        if (j == q) {
            proposeNonMigrantShare(c, q, K);
        } else {
            proposeMigrantRate(c, j, q, K);
        }
    } while (s.latest.smallestMigrantRate < minimumFrequency);
}

void settleMigrationColumn(ChainState& s, bool accepted, int q) {
    const Column current(s.migration, q);
    const Column proposed(s.proposedMigration, q);
    if (accepted) {
        s.mchange++;
        s.likmtold = s.likmtnew;
        for (int r = 1; r <= s.numPops; r++) current[r] = proposed[r];
    } else {
        for (int r = 1; r <= s.numPops; r++) proposed[r] = current[r];
    }
}
