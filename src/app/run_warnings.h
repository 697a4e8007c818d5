// Warnings on settings that make a run useless or endless, given in both modes
// before the chain starts; they change nothing.
#pragma once

#include <cstdio>

#include "mcmc/parameters.h"

// Writes one line beginning "Warning: " for each such setting: no iteration,
// a burn-in at least as long as the run (no sample is taken), a step size above
// 100 hundredths (its proposals fall outside their range, and a huge one makes
// every iteration very slow).
void warnAboutUselessSettings(const RunParameters& run, std::FILE* out);
