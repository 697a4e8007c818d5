// The five Metropolis-Hastings moves as the chain runs them, called in this
// order every iteration. They give, draw for draw and bit for bit, the chain
// of the reference moves (mcmc/reference.h), without re-adding the whole
// genotype table or recounting the ancestries: a genotype proposal is decided
// from a proven bound on its log ratio (mcmc/ratiobound.h) unless the bound
// leaves the decision open, the exact total being re-added only when needed;
// the ancestry classes are counted as they change, and logarithms of rates
// and frequencies are kept while their inputs stand.
#pragma once

void moveAlleleFrequency();
void moveInbreeding();
void moveMissingGenotype();
void moveAncestry();
void moveMigrationRate();

// Builds the bookkeeping of the moves from the current chain state; runs
// before the first move (and again after the state is changed from outside).
void prepareMoves();

// How the genotype proposals were decided: from the bound on their log
// ratio, or from their exact total (near the point where the decision turns,
// or with cells that are not finite or above 0).
struct DecisionCounts {
    long long byBound = 0;
    long long exactly = 0;
};
const DecisionCounts& decisionCounts();

// Makes likgenold the exact genotype total of the current cells. The moves
// may leave it, between samples, within the rounding of the accepted changes.
void settleGenotypeTotal();

// Forgets that likgenold awaits its exact value, for a chain state replaced from outside.
void discardDeferredTotal();

// One whole iteration of the five moves (and the restored step size).
void chainIteration();
