// The moves evaluated literally: every proposal recomputes the cells it
// touches, re-adds the whole genotype table and recounts the ancestries.
// They define the chain; the moves the program runs (mcmc/moves.h) must
// match them bit for bit. They read the genotype total as exact, so a state
// left by the program's moves is settled first.
#pragma once

#include "mcmc/state.h"

void referenceMoveAlleleFrequency(MoveContext& c);
void referenceMoveInbreeding(MoveContext& c);
void referenceMoveMissingGenotype(MoveContext& c);
void referenceMoveAncestry(MoveContext& c);
void referenceMoveMigrationRate(MoveContext& c);

// One whole iteration of the five moves (and the restored step size).
void referenceIteration(MoveContext& c);
