/*
 * Checks the run parameters against fixed limits and prints a warning for each one exceeded,
 * leaving the parameters as they are. The iteration checks exclude each other, while each of the
 * three step sizes is checked on its own.
 */
#include "app/run_warnings.h"

namespace {

constexpr int LARGEST_USEFUL_STEP = 100;  // hundredths: a step the size of the whole range

void warnAboutStep(const char* quantity, int step, std::FILE* out) {
    if (step <= LARGEST_USEFUL_STEP) return;
    std::fprintf(out,
                 "Warning: the step size for %s is %d hundredths, above %d; its proposals fall outside their "
                 "range and the run may be very slow.\n",
                 quantity, step, LARGEST_USEFUL_STEP);
}

}  // namespace

void warnAboutUselessSettings(const RunParameters& run, std::FILE* out) {
    // A run of no iteration gets only this warning, although a burn-in of 0 or more would meet the
    // next condition too.
    if (run.iterations <= 0)
        std::fprintf(out, "Warning: the number of iterations is %d, so the chain runs no iteration and takes no "
                          "sample.\n",
                     run.iterations);
    else if (run.burnin >= run.iterations)
        std::fprintf(out, "Warning: the burn-in (%d) is at least as long as the run (%d iterations), so the chain "
                          "takes no sample.\n",
                     run.burnin, run.iterations);
    warnAboutStep("allele frequencies", run.stepAlleleFrequency, out);
    warnAboutStep("migration rates", run.stepMigration, out);
    warnAboutStep("F values", run.stepInbreeding, out);
}
