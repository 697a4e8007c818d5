/*
 * Tests how command-line arguments become settings, an action or a usage error. Two helpers carry
 * the tests: parse supplies the program name and calls parseCommandLine, and usageErrorOf turns
 * the exception into its text so that messages can be compared in tables. Section flags are read
 * through the member pointers in SECTION_NAMES, so the tests follow that table's order and names.
 * Whether standard error is a terminal is passed in as an argument, which makes the results
 * independent of where the tests run.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

CommandLine parse(std::initializer_list<const char*> arguments, bool stderrIsTerminal = false) {
    // Element 0 stands for the program name, as in main's argv, so the arguments under test start
    // at index 1.
    std::vector<const char*> argv = {"zaravevezo"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), stderrIsTerminal);
}

std::string usageErrorOf(std::initializer_list<const char*> arguments) {
    try {
        parse(arguments);
    } catch (const UsageError& error) {
        return error.what();
    }
    // Returned when parsing succeeds, so a case that wrongly passes shows up as a text mismatch.
    // Exceptions other than UsageError are not caught and fail the test.
    return "(no error)";
}

TEST(CommandLine, DefaultsAreTheMenusDefaults) {
    CommandLine parsed = parse({"data.txt"});
    const Settings& s = parsed.settings;
    EXPECT_EQ(parsed.action, CommandLine::Action::Run);
    EXPECT_EQ(s.dataFile, "data.txt");
    // The default seed is 10; the seed word holds it negated.
    EXPECT_EQ(s.run.seedWord, -10);
    EXPECT_EQ(s.run.iterations, 3000000);
    EXPECT_EQ(s.run.samplingInterval, 2000);
    EXPECT_EQ(s.run.burnin, 999999);
    EXPECT_EQ(s.run.stepAlleleFrequency, 15);
    EXPECT_EQ(s.run.stepMigration, 15);
    EXPECT_EQ(s.run.stepInbreeding, 15);
    EXPECT_EQ(s.resultsFile, "output.txt");
    EXPECT_EQ(s.traceFile, "");
    EXPECT_FALSE(s.traceAlleles);
    OutputSections defaults;
    // Compared with a default-constructed OutputSections, so a changed default in the struct needs
    // no change here.
    for (const SectionName& section : SECTION_NAMES)
        EXPECT_EQ(s.sections.*section.flag, defaults.*section.flag) << section.name;
}

TEST(CommandLine, EveryRunParameterAndFile) {
    // Covers both ways of giving a value, as a separate argument and after an equals sign, and a
    // negative burn-in that starts with a dash like an option.
    CommandLine parsed = parse({"--seed", "42", "--iterations", "100000", "--sampling-interval", "100", "--burnin",
                                "-3", "--step-allele-freq", "35", "--step-migration=20", "--step-inbreeding", "5",
                                "--output", "res.txt", "--trace", "t.tsv", "--trace-alleles", "d.txt"});
    const Settings& s = parsed.settings;
    EXPECT_EQ(s.run.seedWord, -42);  // stored negated, as the menu stores it
    EXPECT_EQ(s.run.seed(), 42);
    EXPECT_EQ(s.run.iterations, 100000);
    EXPECT_EQ(s.run.samplingInterval, 100);
    EXPECT_EQ(s.run.burnin, -3);
    EXPECT_EQ(s.run.stepAlleleFrequency, 35);
    EXPECT_EQ(s.run.stepMigration, 20);
    EXPECT_EQ(s.run.stepInbreeding, 5);
    EXPECT_EQ(s.resultsFile, "res.txt");
    EXPECT_EQ(s.traceFile, "t.tsv");
    EXPECT_TRUE(s.traceAlleles);
    EXPECT_EQ(s.dataFile, "d.txt");
    // The smallest 32-bit integer has no positive counterpart, so it is expected to stay as it is
    // instead of being negated. It is written as a subtraction because 2147483648 does not fit an
    // int literal.
    EXPECT_EQ(parse({"--seed", "-2147483648", "d"}).settings.run.seedWord, -2147483647 - 1);
    RunParameters negative = parse({"--seed", "-3", "--burnin", "-1", "d"}).settings.run;  // not taken for options
    EXPECT_EQ(negative.seedWord, 3);
    EXPECT_EQ(negative.burnin, -1);
    EXPECT_EQ(parse({"--iterations", "5", "--iterations", "7", "d"}).settings.run.iterations, 7);  // the last wins
}

TEST(CommandLine, SectionsListThenWithAndWithout) {
    struct Case {
        std::initializer_list<const char*> arguments;
        std::vector<int> flags;  // in the menu's order
    };
    // A --sections list replaces the defaults, and empty names between or after commas are
    // skipped. In the sixth case the list turns on changes and genotypes, --without-changes then
    // removes changes although it stands first, and --with-frequency-bins adds the last flag,
    // which leaves only the second and tenth set.
    const Case cases[] = {
        {{"d"}, {1, 1, 1, 1, 1, 1, 0, 1, 1, 0}},
        {{"--sections", "migration-rates,changes", "d"}, {0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {{"--sections", "", "d"}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{"--sections", "frequency-bins,,settings,", "d"}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {{"--with-population-assignments", "--without-settings", "d"}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        // --with and --without apply after --sections wherever they stand; the last of a pair wins.
        {{"--without-changes", "--sections", "changes,genotypes", "--with-frequency-bins", "d"},
         {0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {{"--with-inbreeding", "--without-inbreeding", "--without-assignments", "--with-assignments", "d"},
         {1, 1, 1, 0, 1, 1, 0, 1, 1, 0}},
        {{"--sections",
          "settings,genotypes,allele-frequencies,inbreeding,assignments,missing-genotypes,population-assignments,"
          "migration-rates,changes,frequency-bins",
          "d"},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        CommandLine parsed = parse(c.arguments);
        std::vector<int> flags;
        // Collected in the order of SECTION_NAMES, so reordering that table means reordering the
        // expected lists.
        for (const SectionName& section : SECTION_NAMES) flags.push_back(parsed.settings.sections.*section.flag);
        // A failure is labelled with the case's first argument, so each case needs at least one.
        EXPECT_EQ(flags, c.flags) << *(c.arguments.begin());
    }
}

TEST(CommandLine, ProgressDefaultsToWhetherStandardErrorIsATerminal) {
    EXPECT_TRUE(parse({"d"}, true).settings.progress);
    EXPECT_FALSE(parse({"d"}, false).settings.progress);
    // An explicit option overrides the terminal check in either direction, and the later of two
    // opposing options wins.
    EXPECT_FALSE(parse({"--no-progress", "d"}, true).settings.progress);
    EXPECT_TRUE(parse({"--progress", "d"}, false).settings.progress);
    EXPECT_FALSE(parse({"--progress", "--no-progress", "d"}, true).settings.progress);
}

TEST(CommandLine, HelpAndVersionNeedNoDataFile) {
    EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::ShowHelp);
    EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::ShowVersion);
    // Help is chosen even when the rest of the line would make a valid run.
    EXPECT_EQ(parse({"--seed", "3", "--help", "d"}).action, CommandLine::Action::ShowHelp);
}

// Each error names the option (or what is missing) so that the user can mend it.
TEST(CommandLine, UnusableValuesAreUsageErrorsNamingTheOption) {
    struct Case {
        std::initializer_list<const char*> arguments;
        const char* message;
    };
    // Messages are compared whole, so rewording one means changing it here. Numbers must fill the
    // entire argument: trailing letters, a leading space and an empty value are refused.
    // 2147483648 is one more than the largest 32-bit integer, and -0 is refused because it equals
    // 0. The case with output.txt shows that a trace file is also checked against the default
    // results name, when no --output is given.
    const Case cases[] = {
        {{"--iterations", "abc", "d"}, "--iterations: 'abc' is not a whole number"},
        {{"--iterations", "12abc", "d"}, "--iterations: '12abc' is not a whole number"},
        {{"--burnin", "1.5", "d"}, "--burnin: '1.5' is not a whole number"},
        {{"--seed", "", "d"}, "--seed: '' is not a whole number"},
        {{"--seed", " 5", "d"}, "--seed: ' 5' is not a whole number"},
        {{"--step-migration", "99999999999999999999", "d"},
         "--step-migration: 99999999999999999999 is too large for a 32-bit integer"},
        {{"--iterations", "2147483648", "d"}, "--iterations: 2147483648 is too large for a 32-bit integer"},
        {{"--sampling-interval", "0", "d"}, "--sampling-interval: the sampling interval cannot be 0"},
        {{"--sampling-interval", "-0", "d"}, "--sampling-interval: the sampling interval cannot be 0"},
        {{"--sections", "settings,migration", "d"}, "--sections: unknown section name 'migration'"},
        {{"--with-everything", "d"}, "unknown option --with-everything"},
        {{"--iterations"}, "--iterations: 1 required TEXT missing"},
        {{"a.txt", "b.txt"}, "unexpected argument b.txt (one data file only)"},
        {{"--seed", "5"}, "no data file given (DATAFILE)"},
        {{}, "no data file given (DATAFILE)"},
        {{"--output", "", "d"}, "--output: the results file needs a name"},
        {{"--trace-alleles", "d"}, "--trace-alleles: no trace file given (--trace FILE)"},
        {{"--trace", "", "d"}, "--trace: the trace file needs a name"},
        // A file written by the run over the data file would lose the data before they are read.
        {{"--output", "d", "d"}, "--output: the results file d is the data file"},
        {{"--trace", "d", "d"}, "--trace: the trace file d is the data file"},
        {{"--trace", "output.txt", "d"}, "--trace: the trace file output.txt is the results file"},
    };
    for (const Case& c : cases) EXPECT_EQ(usageErrorOf(c.arguments), c.message);
}

TEST(CommandLine, UsageNamesEveryOptionAndSection) {
    std::string usage = usageText();
    for (const char* option :
         {"--seed N", "--iterations N", "--sampling-interval N", "--burnin N", "--step-allele-freq N",
          "--step-migration N", "--step-inbreeding N", "--output FILE", "--sections LIST", "--with-NAME",
          "--without-NAME", "--trace FILE", "--trace-alleles", "--progress", "--no-progress", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    OutputSections defaults;
    for (const SectionName& section : SECTION_NAMES) {
        // Sections that are on by default are marked with a star in the usage text. The leading
        // space keeps the name from matching the tail of a longer word.
        std::string shown = std::string(" ") + section.name + (defaults.*section.flag == 1 ? "*" : "");
        std::size_t at = usage.find(shown);
        // Has to stop the test on failure, since the next line uses the position as an index.
        ASSERT_NE(at, std::string::npos) << shown;
        // The character after the match must end the word. Without this, a section that is off by
        // default but shown with a star would still be found, as its plain name is the start of
        // the starred one.
        EXPECT_TRUE(usage[at + shown.size()] == ' ' || usage[at + shown.size()] == '\n') << shown;
    }
}

}  // namespace
