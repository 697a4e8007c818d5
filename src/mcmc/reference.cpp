/*
 * Each move takes a proposal, writes the genotype terms it affects into s.proposedCells, sums that
 * whole table for the proposed total and decides on the log ratio d. The sum is right only because
 * the two cell tables agree wherever the proposal did not write, so a decision ends by copying the
 * touched cells one way or the other. The migration-rate move leaves the cells alone and compares
 * ancestry log-likelihoods only. The proposal functions leave their choices in s.latest, which is
 * read after they return.
 */
#include "mcmc/reference.h"

#include <cmath>
#include <cstring>

#include "mcmc/proposals.h"
#include "model/likelihood.h"

namespace {

// The proposed cell table, made a copy of the current one when a reference
// move first needs it (the program's moves do without it).
void prepareProposedCells(ChainState& s) {
    // Only the dimensions tell whether the copy has been made; once they match, the settling after
    // each decision keeps the tables in step.
    if (s.proposedCells.numIndividuals() != s.numInds || s.proposedCells.numLoci() != s.numLoci_) {
        s.proposedCells = s.cells;
    }
}

// Brings one individual's row of genotype terms into step after a decision:
// the proposed terms become current, or the current ones overwrite them.
void settleRow(ChainState& s, bool accepted, int ind) {
    // Loci count from 1, so the terms start one past the row pointer.
    double* current = s.cells.row(ind) + 1;
    double* proposed = s.proposedCells.row(ind) + 1;
    const size_t bytes = sizeof(double) * s.numLoci_;
    if (accepted) {
        std::memcpy(current, proposed, bytes);
    } else {
        std::memcpy(proposed, current, bytes);
    }
}

// After a decision on a missing-genotype proposal: the pair, and the two cell tables in step.
void settleMissingGenotype(ChainState& s, bool accepted, int ind, int locus) {
    // One cell is enough here, since the proposal changes a single genotype.
    if (accepted) {
        s.cells.at(ind, locus) = s.proposedCells.at(ind, locus);
    } else {
        s.proposedCells.at(ind, locus) = s.cells.at(ind, locus);
    }
    settleMissingPair(s, accepted, ind, locus);
}

}  // namespace

void referenceMoveAlleleFrequency(MoveContext& c) {
    ChainState& s = c.s;
    prepareProposedCells(s);
    proposeAlleleFrequencies(c);
    const int pop = s.latest.population;
    const int locus = s.latest.locus;
    const int n = s.layout.count(locus);
    for (int i = 1; i <= s.numInds; i++) {
        // Individuals skipped here keep their current term in the proposed table, so the full sum
        // below still counts them.
        if (usesPopulationFrequencies(s.individuals[i], pop)) {
            s.proposedCells.at(i, locus) = genotypeLogLikelihood(s.individuals[i], locus, s.genotypes.at(i, locus),
                                                                 s.proposedFreq, s.F.data());
        }
    }
    s.genotypeTotal.proposeExact(loglikgenosum(s.proposedCells));
    // exact() throws on a deferred total, so a state with one must be settled before this move.
    const double d = s.genotypeTotal.proposed() - s.genotypeTotal.exact();
    double* current = s.freq.at(pop, locus);
    double* proposed = s.proposedFreq.at(pop, locus);
    if (acceptStrictPositive(c, d)) {
        s.pchange++;
        s.genotypeTotal.accept();
        for (int i = 1; i <= s.numInds; i++) s.cells.at(i, locus) = s.proposedCells.at(i, locus);
        for (int a = 0; a < n; a++) current[a] = proposed[a];
    } else {
        // A rejection must undo the proposed column and frequencies too, or the next move would
        // sum terms of a proposal that was turned down.
        for (int i = 1; i <= s.numInds; i++) s.proposedCells.at(i, locus) = s.cells.at(i, locus);
        for (int a = 0; a < n; a++) proposed[a] = current[a];
    }
}

void referenceMoveInbreeding(MoveContext& c) {
    ChainState& s = c.s;
    prepareProposedCells(s);
    const bool admissible =
        proposeInbreeding(c, [&s](int pop) { return smallestPopulationFrequency(s, pop); });
    const int pop = s.latest.population;
    for (int i = 1; i <= s.numInds; i++) {
        if (!isResidentOf(s.individuals[i], pop)) continue;
        for (int l = 1; l <= s.numLoci_; l++) {
            s.proposedCells.at(i, l) =
                genotypeLogLikelihood(s.individuals[i], l, s.genotypes.at(i, l), s.freq, s.proposedF.data());
        }
    }
    s.genotypeTotal.proposeExact(loglikgenosum(s.proposedCells));
    // An inadmissible proposal still has its cells and total formed, but minus infinity stands for
    // an acceptance probability of zero.
    const double d = admissible ? s.genotypeTotal.proposed() - s.genotypeTotal.exact() : -INFINITY;
    const bool accepted = acceptStrictPositive(c, d);
    // The rows settled are those recomputed above; the other rows already agree.
    for (int i = 1; i <= s.numInds; i++) {
        if (isResidentOf(s.individuals[i], pop)) settleRow(s, accepted, i);
    }
    settleInbreeding(s, accepted);
}

void referenceMoveMissingGenotype(MoveContext& c) {
    ChainState& s = c.s;
    prepareProposedCells(s);
    chooseMissingGenotype(c);
    // The chosen missing genotype found by counting them in their order.
    int ci = 0, cl = 0, counted = 0;
    // If individual 2 lacks loci 3 and 5 and individual 4 lacks locus 1, missingNumber 3 passes
    // counts 1 and 2 in individual 2 and stops at ci = 4, cl = 1. The break leaves the inner loop
    // and the nonzero ci ends the outer one.
    for (int i = 1; i <= s.numInds && ci == 0; i++) {
        if (!s.data.hasMissing(i)) continue;
        for (int l = 1; l <= s.numLoci_; l++) {
            if (!s.data.isMissing(i, l)) continue;
            counted++;
            if (counted == s.latest.missingNumber) {
                ci = i;
                cl = l;
                break;
            }
        }
    }
    proposeMissingAlleles(c, ci, cl);
    s.proposedCells.at(ci, cl) = genotypeLogLikelihood(s.individuals[ci], cl, s.proposedPair, s.freq, s.F.data());
    s.genotypeTotal.proposeExact(loglikgenosum(s.proposedCells));
    // The totals are subtracted before the ratio term is added; adjustedBound assumes this
    // grouping, and another could round differently.
    const double d = (s.genotypeTotal.proposed() - s.genotypeTotal.exact()) + s.latest.missingRatio;
    settleMissingGenotype(s, acceptNonNegativeStrict(c, d), ci, cl);
}

namespace {

void countAncestryClasses(ChainState& s) {
    s.classCounts.clear();
    for (int n = 1; n <= s.numInds; n++) {
        const Individual& g = s.individuals[n];
        s.classCounts(g.sampled, g.ancestry, g.generation)++;
    }
}

}  // namespace

void referenceMoveAncestry(MoveContext& c) {
    ChainState& s = c.s;
    prepareProposedCells(s);
    proposeAncestry(c);
    const int ind = s.latest.individual;
    // The counts are taken from the current individuals, so they describe the state before the
    // proposal.
    countAncestryClasses(s);
    for (int l = 1; l <= s.numLoci_; l++) {
        s.proposedCells.at(ind, l) =
            genotypeLogLikelihood(s.proposedIndividuals[ind], l, s.genotypes.at(ind, l), s.freq, s.F.data());
    }
    s.genotypeTotal.proposeExact(loglikgenosum(s.proposedCells));
    s.likmtnew = loglikmt(s.proposedIndividuals, s.numPops, s.migration, s.gampopsum);
    // The order of operations is the one ancestryBound covers. With likmtnew -10, proposed total
    // -200, likmtold -12 and current total -199, it runs -210, -198, 1, and then adds the
    // adjustment.
    const double d = ((s.likmtnew + s.genotypeTotal.proposed()) - s.likmtold - s.genotypeTotal.exact()) +
                     logprMadj(s.classCounts, s.individuals[ind], s.proposedIndividuals[ind]);
    const bool accepted = acceptNonNegativeStrict(c, d);
    settleRow(s, accepted, ind);
    if (accepted) {
        s.genotypeTotal.accept();
        s.likmtold = s.likmtnew;
    }
    settleAncestry(s, accepted, ind);
}

void referenceMoveMigrationRate(MoveContext& c) {
    ChainState& s = c.s;
    proposeMigrationColumn(c);
    const int q = s.latest.receiving;
    // The genotype terms do not depend on migration rates, so no cell is recomputed and their
    // total cancels from the ratio.
    s.likmtnew = loglikmt(s.individuals, s.numPops, s.proposedMigration, s.gampopsum);
    const double d = s.likmtnew - s.likmtold;
    settleMigrationColumn(s, acceptNonNegative(c, d), q);
}

// The moves draw from one source of deviates, so their order decides which deviate serves which
// draw.
void referenceIteration(MoveContext& c) {
    referenceMoveAlleleFrequency(c);
    referenceMoveInbreeding(c);
    // Without a missing genotype the scan would leave ci and cl at 0.
    if (c.s.data.numMissing() > 0) referenceMoveMissingGenotype(c);
    referenceMoveAncestry(c);
    referenceMoveMigrationRate(c);
    endIteration(c.s);
}
