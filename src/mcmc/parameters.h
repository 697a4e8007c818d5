// The run parameters of a chain, as the user enters them, and the step sizes
// derived from them.
#pragma once

#include "model/random.h"

struct RunParameters {
    int seedWord = -10;              // the random stream's first state word: the seed negated
    int iterations = 3000000;        // iterations of the chain
    int samplingInterval = 2000;     // a sample every this many iterations after the burn-in
    int burnin = 999999;             // iterations before the first sample
    int stepAlleleFrequency = 15;    // proposal step sizes, in hundredths
    int stepMigration = 15;
    int stepInbreeding = 15;

    int seed() const { return negateWrapping(seedWord); }
};

// The chain samples at iteration t when t > burnin and t is a multiple of the interval.
inline bool isSampledIteration(int iteration, const RunParameters& run) {
    return iteration > run.burnin && iteration % run.samplingInterval == 0;
}

// The proposal step sizes as the moves use them.
struct StepSizes {
    double alleleFrequency;
    double migrationInitial;  // the migration step each iteration starts from
    double inbreeding;

    static StepSizes from(const RunParameters& run) {
        return {run.stepAlleleFrequency / 100.0, run.stepMigration / 100.0, run.stepInbreeding / 100.0};
    }
};
