// The five Metropolis-Hastings moves, called in this order every iteration.
#pragma once

void moveAlleleFrequency();
void moveInbreeding();
void moveMissingGenotype();
void moveAncestry();
void moveMigrationRate();
