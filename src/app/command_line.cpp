/*
 * Turns the arguments of a run into Settings, or throws a UsageError naming what is wrong. CLI11
 * first collects the words: file names and the allele-trace flag go straight into Settings, the
 * rest into ArgumentValues. applyValues then converts and stores those, and checkFiles compares
 * the file names. A request for help or the version returns before these last two steps, so it
 * needs no data file. The tables INTEGER_OPTIONS and SECTION_NAMES drive the declarations, and the
 * arrays in ArgumentValues share their indexes.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <cctype>

#include "app/integer_text.h"

namespace {

// Options whose value is a 32-bit integer, and where each goes.
struct IntegerOption {
    // Used both to declare the option and to open its error messages, so it includes the dashes.
    const char* name;
    // Null marks the seed, which setInteger stores in its own way.
    int RunParameters::*value;
};

// A new row is declared and applied by the loops below without further code, but usageText
// describes the options by hand and needs its own line.
const IntegerOption INTEGER_OPTIONS[] = {
    {"--seed", nullptr},  // stored negated, as the state word
    {"--iterations", &RunParameters::iterations},
    {"--sampling-interval", &RunParameters::samplingInterval},
    {"--burnin", &RunParameters::burnin},
    {"--step-allele-freq", &RunParameters::stepAlleleFrequency},
    {"--step-migration", &RunParameters::stepMigration},
    {"--step-inbreeding", &RunParameters::stepInbreeding},
};
constexpr int NUM_INTEGER_OPTIONS = sizeof INTEGER_OPTIONS / sizeof INTEGER_OPTIONS[0];

// The whole text must be the number: an optional sign and digits, nothing more.
int integerValue(const char* option, const std::string& text) {
    int value = 0;
    const char* end = nullptr;
    // None also covers the empty text, for which end stays null: the tests below look at *end only
    // after a number was found. Leading white space is refused here because readLeadingInteger
    // would skip it.
    IntegerText found = IntegerText::None;
    if (!text.empty() && !std::isspace(static_cast<unsigned char>(text[0])))
        found = readLeadingInteger(text.c_str(), value, end);
    // Only a text that is all number gets this message: 99999999999 is too large, while
    // 99999999999x falls through to the next test.
    if (found == IntegerText::TooLarge && *end == '\0')
        throw UsageError(std::string(option) + ": " + text + " is too large for a 32-bit integer");
    // 12x is read as 12 with end at the x, so it is refused here, while -5 passes.
    if (found != IntegerText::Fits || *end != '\0')
        throw UsageError(std::string(option) + ": '" + text + "' is not a whole number");
    return value;
}

void setInteger(const IntegerOption& option, const std::string& text, RunParameters& run) {
    int value = integerValue(option.name, text);
    if (option.value == nullptr) {
        // --seed 10 stores -10. The smallest int has no positive counterpart, so a plain minus
        // would overflow on it.
        run.seedWord = negateWrapping(value);
        return;
    }
    if (option.value == &RunParameters::samplingInterval && value == 0)
        throw UsageError(std::string(option.name) + ": the sampling interval cannot be 0");
    // The dot binds tighter than .*, so this reads as run.*(option.value).
    run.*option.value = value;
}

// Exactly the named sections are written.
void setSectionList(const std::string& list, OutputSections& sections) {
    // Clearing the defaults first is what makes the list exact; an empty list therefore writes no
    // section.
    for (const SectionName& section : SECTION_NAMES) sections.*section.flag = 0;
    std::size_t start = 0;
    // The test is <= so that an empty name at the very end is still visited. For "a,b" (size 3)
    // start goes 0, 2, 4 and the loop ends after two names.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(start, comma - start);
        bool known = name.empty();  // a doubled or trailing comma names nothing
        // Names must match exactly, case and spaces included: "a, b" asks for a section called "
        // b".
        for (const SectionName& section : SECTION_NAMES) {
            if (name == section.name) {
                sections.*section.flag = 1;
                known = true;
            }
        }
        // Flags already changed by earlier names do not matter, since the exception discards the
        // settings being built.
        if (!known)
            throw UsageError("--sections: unknown section name '" + name + "'");
        start = comma + 1;
    }
}

// CLI11's own messages name the option; the extras error gets plainer words.
std::string describe(const CLI::ParseError& error) {
    std::string text = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // CLI11 lists the leftover words after this phrase; should it be absent, the whole message
        // is used instead.
        const std::string prefix = "not expected: ";
        std::size_t at = text.find(prefix);
        std::string extras = at == std::string::npos ? text : text.substr(at + prefix.size());
        // The first leftover word decides the wording, and a lone "-" counts as an argument, not
        // an option.
        return extras.size() > 1 && extras[0] == '-' ? "unknown option " + extras
                                                     : "unexpected argument " + extras + " (one data file only)";
    }
    return text;
}

// What CLI11 fills in as it reads the arguments; turned into Settings afterwards,
// since the integers and section lists are checked here with messages of our own.
struct ArgumentValues {
    bool help = false;
    bool version = false;
    // Kept as text so that integerValue, not CLI11, judges the number.
    std::string integerTexts[NUM_INTEGER_OPTIONS];
    // These pointers belong to the CLI::App and are valid only while it lives. Their count() tells
    // an option that was given from one left out.
    CLI::Option* integerOptions[NUM_INTEGER_OPTIONS] = {};
    std::string sectionList;
    CLI::Option* sectionsOption = nullptr;
    // False can mean --without or neither flag, so it counts only when sectionFlags shows a use.
    bool sectionWanted[NUM_SECTIONS] = {};
    CLI::Option* sectionFlags[NUM_SECTIONS] = {};
    CLI::Option* traceOption = nullptr;
    bool progress = false;
};

// CLI11 keeps references to the fields bound here and writes them during parse, so values and
// settings must stay in place until then.
void declareOptions(CLI::App& app, ArgumentValues& values, Settings& settings) {
    // Called without names, this removes CLI11's built-in help flag, leaving --help free to be an
    // ordinary flag.
    app.set_help_flag();
    // Applies to options added afterwards, so it must come first. With it, --seed 1 --seed 2 means
    // 2 instead of being an error.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--help", values.help);
    app.add_flag("--version", values.version);
    for (int k = 0; k < NUM_INTEGER_OPTIONS; k++)
        values.integerOptions[k] = app.add_option(INTEGER_OPTIONS[k].name, values.integerTexts[k]);
    app.add_option("--output", settings.resultsFile);
    values.sectionsOption = app.add_option("--sections", values.sectionList);
    for (int k = 0; k < NUM_SECTIONS; k++) {
        std::string name = SECTION_NAMES[k].name;
        // Both spellings are one flag, the "!" making the second store false, so the last one on
        // the command line wins.
        values.sectionFlags[k] = app.add_flag("--with-" + name + ",!--without-" + name, values.sectionWanted[k]);
    }
    values.traceOption = app.add_option("--trace", settings.traceFile);
    app.add_flag("--trace-alleles", settings.traceAlleles);
    app.add_flag("--progress,!--no-progress", values.progress);
    // A name without dashes makes this positional. It is not marked required, since --help must
    // work without it; checkFiles reports its absence.
    app.add_option("DATAFILE", settings.dataFile);
}

// --sections first, then every --with and --without, whatever their places.
void applyValues(const ArgumentValues& values, Settings& settings) {
    // Without the count test, an option left out would pass its empty text on and be refused as no
    // number.
    for (int k = 0; k < NUM_INTEGER_OPTIONS; k++)
        if (values.integerOptions[k]->count() > 0)
            setInteger(INTEGER_OPTIONS[k], values.integerTexts[k], settings.run);
    // setSectionList clears every flag, so running it later would wipe out what a --with flag had
    // set.
    if (values.sectionsOption->count() > 0) setSectionList(values.sectionList, settings.sections);
    for (int k = 0; k < NUM_SECTIONS; k++)
        if (values.sectionFlags[k]->count() > 0)
            settings.sections.*SECTION_NAMES[k].flag = values.sectionWanted[k] ? 1 : 0;
    settings.progress = values.progress;
}

// The files of a run: each named, and none written over another the run uses
// (the data file would be lost before it is read).
void checkFiles(const ArgumentValues& values, const Settings& settings) {
    if (settings.dataFile.empty()) throw UsageError("no data file given (DATAFILE)");
    if (settings.resultsFile.empty()) throw UsageError("--output: the results file needs a name");
    if (settings.resultsFile == settings.dataFile)
        throw UsageError("--output: the results file " + settings.resultsFile + " is the data file");
    // An empty traceFile alone means no trace; the count reveals an explicit --trace with an empty
    // name.
    if (values.traceOption->count() > 0 && settings.traceFile.empty())
        throw UsageError("--trace: the trace file needs a name");
    if (settings.traceAlleles && settings.traceFile.empty())
        throw UsageError("--trace-alleles: no trace file given (--trace FILE)");
    if (!settings.traceFile.empty() &&
        (settings.traceFile == settings.dataFile || settings.traceFile == settings.resultsFile))
        throw UsageError("--trace: the trace file " + settings.traceFile + " is the " +
                         (settings.traceFile == settings.dataFile ? "data file" : "results file"));
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, bool stderrIsTerminal) {
    CommandLine parsed;
    ArgumentValues values;
    // Must be set before parsing: CLI11 leaves the value alone when neither progress flag is
    // given.
    values.progress = stderrIsTerminal;
    CLI::App app{"", "zaravevezo"};
    declareOptions(app, values, parsed.settings);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        throw UsageError(describe(error));
    }
    // Help wins over version. A bad number beside --help goes unreported, but an unknown option
    // has already thrown in parse.
    if (values.help) {
        parsed.action = CommandLine::Action::ShowHelp;
    } else if (values.version) {
        parsed.action = CommandLine::Action::ShowVersion;
    } else {
        applyValues(values, parsed.settings);
        checkFiles(values, parsed.settings);
    }
    return parsed;
}

// Only the section names and their stars are generated; the defaults in parentheses are plain
// text, to be kept in step with RunParameters by hand.
std::string usageText() {
    std::string text =
        "Usage: zaravevezo [OPTIONS] DATAFILE\n"
        "       zaravevezo            (no argument: the menus ask for everything)\n"
        "\n"
        "Runs the chain on the genotype data file DATAFILE without menus.\n"
        "\n"
        "Run parameters (defaults as in the menus):\n"
        "  --seed N                seed of the random stream (10)\n"
        "  --iterations N          iterations of the chain (3000000)\n"
        "  --sampling-interval N   a sample every N iterations after the burn-in; not 0 (2000)\n"
        "  --burnin N              iterations before the first sample (999999)\n"
        "  --step-allele-freq N    allele-frequency step size in hundredths (15)\n"
        "  --step-migration N      migration-rate step size in hundredths (15)\n"
        "  --step-inbreeding N     inbreeding (F) step size in hundredths (15)\n"
        "\n"
        "Results file:\n"
        "  --output FILE           results file (output.txt)\n"
        "  --sections LIST         write exactly these sections (comma-separated names)\n"
        "  --with-NAME             write section NAME (applied after --sections)\n"
        "  --without-NAME          leave section NAME out (applied after --sections)\n"
        "  Section names, in the menu's order (* written by default):\n"
        "   ";
    // A fresh OutputSections supplies the stars, so they follow the real defaults.
    OutputSections defaults;
    for (int k = 0; k < NUM_SECTIONS; k++) {
        if (k == NUM_SECTIONS / 2) text += "\n   ";
        text += std::string(" ") + SECTION_NAMES[k].name + (defaults.*SECTION_NAMES[k].flag == 1 ? "*" : "");
    }
    text +=
        "\n"
        "\n"
        "Trace and progress:\n"
        "  --trace FILE            one tab-separated row per sample: state, log-likelihoods,\n"
        "                          migration rates m[SOURCE->RECEIVING] and F[POP]\n"
        "  --trace-alleles         the trace also holds every allele frequency p[POP][LOCUS][ALLELE]\n"
        "  --progress              a progress line on standard error (default when it is a terminal)\n"
        "  --no-progress           no progress line\n"
        "\n"
        "  --help                  this text\n"
        "  --version               the program's version\n"
        "\n"
        "An interrupt (Ctrl-C) stops the chain at the end of the current iteration; the results of\n"
        "the samples taken so far are written and the program exits with status 130. A second\n"
        "interrupt stops it at once.\n";
    return text;
}
