/*
 * Captures what warnAboutUselessSettings writes for a set of run parameters and compares it with
 * the exact text, including the order of several warnings. Settings at the edge of the useful
 * range must give no output at all.
 */
#include "app/run_warnings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string warningsFor(const RunParameters& run) {
    std::FILE* out = std::tmpfile();
    warnAboutUselessSettings(run, out);
    std::string text;
    // Going back to the start also writes out the buffered warnings, so the loop below reads all
    // of them.
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

// The default steps of 15 hundredths are below the warning limit of 100, so a case that names only
// the two lengths tests the lengths alone.
RunParameters with(int iterations, int burnin, int stepP = 15, int stepM = 15, int stepF = 15) {
    RunParameters run;
    run.iterations = iterations;
    run.burnin = burnin;
    run.stepAlleleFrequency = stepP;
    run.stepMigration = stepM;
    run.stepInbreeding = stepF;
    return run;
}

TEST(RunWarnings, UsefulSettingsGiveNone) {
    EXPECT_EQ(warningsFor(RunParameters()), "");
    // Both limits are just met: a burn-in of 99 leaves one of 100 iterations to sample, and a step
    // of 100 is not above 100.
    EXPECT_EQ(warningsFor(with(100, 99, 100, 100, 100)), "");  // burn-in shorter than the run; full-range steps
    // A negative burn-in and steps of zero or less draw no warning; only values that are too large
    // do.
    EXPECT_EQ(warningsFor(with(100, -5, 0, -3, 0)), "");
}

TEST(RunWarnings, EachUselessSettingGetsOneLine) {
    struct Case {
        RunParameters run;
        std::string expected;
    };
    // With 0 iterations the burn-in of 999999 is also too long, but only the first warning
    // appears, as it already says that no sample is taken. Equal lengths count as too long.
    // Warnings about steps come after those about lengths, in the order allele frequencies,
    // migration rates, F values, and each step above 100 gets its own line.
    const Case cases[] = {
        {with(0, 999999),
         "Warning: the number of iterations is 0, so the chain runs no iteration and takes no sample.\n"},
        {with(-7, -9),
         "Warning: the number of iterations is -7, so the chain runs no iteration and takes no sample.\n"},
        {with(1000, 1000),
         "Warning: the burn-in (1000) is at least as long as the run (1000 iterations), so the chain takes no "
         "sample.\n"},
        {with(1000, 0, 101, 15, 2147483647),
         "Warning: the step size for allele frequencies is 101 hundredths, above 100; its proposals fall outside "
         "their range and the run may be very slow.\n"
         "Warning: the step size for F values is 2147483647 hundredths, above 100; its proposals fall outside "
         "their range and the run may be very slow.\n"},
        {with(10, 20, 15, 500, 15),
         "Warning: the burn-in (20) is at least as long as the run (10 iterations), so the chain takes no sample.\n"
         "Warning: the step size for migration rates is 500 hundredths, above 100; its proposals fall outside "
         "their range and the run may be very slow.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(warningsFor(c.run), c.expected);
}

}  // namespace
