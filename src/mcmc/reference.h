// The moves evaluated literally: every proposal recomputes the cells it
// touches, re-adds the whole genotype table and recounts the ancestries.
// They define the chain; the moves the program runs must match them bit for bit.
#pragma once

void referenceMoveAlleleFrequency();
void referenceMoveInbreeding();
void referenceMoveMissingGenotype();
void referenceMoveAncestry();
void referenceMoveMigrationRate();

// One whole iteration of the five moves (and the restored step size).
void referenceIteration();
