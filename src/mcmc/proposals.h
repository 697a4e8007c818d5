// Building the proposals of the five moves and their acceptance tests: the
// part of every move that does not depend on how its likelihoods are had.
// Both move sets (mcmc/moves.h and mcmc/reference.h) use these, so every
// deviate is drawn here or in the acceptance tests, in the chain's order.
#pragma once

#include "mcmc/acceptance.h"
#include "mcmc/state.h"

// The acceptance rule (mcmc/acceptance.h) on the exact log ratio d, drawing
// the deviate when d does not decide at once; and the rule of each move.
bool accept(MoveContext& c, Boundary boundary, double d);
bool acceptStrictPositive(MoveContext& c, double d);     // allele frequency, inbreeding
bool acceptNonNegativeStrict(MoveContext& c, double d);  // missing genotype, ancestry
bool acceptNonNegative(MoveContext& c, double d);        // migration rate

// Allele frequency: chooses the population, locus, allele and a step, and
// writes the proposed frequencies of that population and locus into
// proposedFreq, redrawing the step until every frequency respects the lower bounds.
void proposeAlleleFrequencies(MoveContext& c);

// True when the individual's genotype probability uses the population's frequencies.
inline bool usesPopulationFrequencies(const Individual& ind, int pop) {
    if (ind.generation == 2) return ind.sampled == pop || ind.ancestry == pop;
    return ind.ancestry == pop;
}

// True for an individual whose genotype probability uses the population's F:
// a resident of it.
inline bool isResidentOf(const Individual& ind, int pop) { return ind.ancestry == pop && ind.generation <= 1; }

// Inbreeding: chooses the population and a step and writes the proposed F,
// reflected at the bound that the population's smallest frequency (from
// smallestFrequencyOf) sets. Returns false for a proposal that must be
// rejected outright (an F of 1 or more, or below that bound).
template <class SmallestFrequencyOf>
bool proposeInbreeding(MoveContext& c, SmallestFrequencyOf smallestFrequencyOf);

// The smallest current allele frequency of the population (from 1.0).
double smallestPopulationFrequency(const ChainState& s, int pop);

// Missing genotype: draws which one; then, given it, the two proposed
// allele copies into proposedPair and the proposal-ratio term.
void chooseMissingGenotype(MoveContext& c);
void proposeMissingAlleles(MoveContext& c, int ind, int locus);

// After a decision on an inbreeding proposal: the F value and the total.
void settleInbreeding(ChainState& s, bool accepted);

// After a decision on a missing-genotype proposal at (ind, locus): the pair and the total.
void settleMissingPair(ChainState& s, bool accepted, int ind, int locus);

// Ancestry: chooses the individual and writes its proposed ancestry and
// generation into proposedIndividuals.
void proposeAncestry(MoveContext& c);

// After a decision on an ancestry proposal: the individual's ancestry, or its proposal copy.
void settleAncestry(ChainState& s, bool accepted, int ind);

// Migration rate: chooses the receiving population (and, with more than two
// populations, the source) and writes the proposed column into
// proposedMigration, redrawing the step while a rate breaks the lower bound.
void proposeMigrationColumn(MoveContext& c);

// After a decision on a migration-rate proposal of the given column.
void settleMigrationColumn(ChainState& s, bool accepted, int receiving);

// A step uniform in (-delta, delta) from the deviate u.
inline double stepOf(double u, double delta) { return 2 * u * delta - delta; }

// The step of the migration move starts every iteration from its entered size.
inline void endIteration(ChainState& s) { s.migrationStep = s.steps.migrationInitial; }

template <class SmallestFrequencyOf>
bool proposeInbreeding(MoveContext& c, SmallestFrequencyOf smallestFrequencyOf) {
    ChainState& s = c.s;
    LatestProposal& p = s.latest;
    p.population = uniformChoice(c.draw(), s.numPops) + 1;
    p.smallestFrequency = smallestFrequencyOf(p.population);
    p.inbreedingStep = stepOf(c.draw(), s.steps.inbreeding);
    const double F = s.F[p.population];
    const double x = F + p.inbreedingStep;
    const double B = p.smallestFrequency / (p.smallestFrequency - 1);
    double& proposed = s.proposedF[p.population];
    // Reflected at the bounds: whether a proposal crosses one follows no
    // pattern, so the three values are formed and one picked without a branch.
    proposed = chooseWithoutBranch(x < B, 2 * B - p.inbreedingStep - F, chooseWithoutBranch(x > 1, 2 - x, x));
    // An F of 1 or more, or one below the bound that the population's
    // smallest frequency sets (reachable only with step sizes above 1), would
    // leave no allele-frequency proposal that passes the bound F/(F-1), and
    // the next allele-frequency move would redraw for ever.
    return !((proposed >= 1) | (proposed < B));
}
