#include "app/run.h"

#include <cstdio>
#include <memory>
#include <new>

#include <unistd.h>

#include "app/command_line.h"
#include "app/interrupt.h"
#include "app/menus.h"
#include "app/progress.h"
#include "app/results_file.h"
#include "app/run_warnings.h"
#include "app/settings.h"
#include "data/fatal_error.h"
#include "data/genotypes.h"
#include "data/summary.h"
#include "mcmc/chain.h"
#include "model/random.h"
#include "report/accumulators.h"
#include "report/results.h"
#include "report/trace.h"

namespace {

void printBanner(std::FILE* terminal) {
    std::fprintf(terminal, "Zaravevezo Inference of Recent Migrations Rates\n");
    std::fprintf(terminal, "Written by the zaravevezo developers\n\n\n\n");
    std::fprintf(terminal, "NOTE: THIS PROGRAM IS ONLY FOR SITUATIONS WHERE THE USER KNOWS THERE ARE NO FIRST "
                           "GENERATION MIGRANTS WITHIN ALL POPULATION.  IF MIGRANTS ARE POSSIBLE, YOU SHOULD BE USING "
                           "TARNWICK+!!!\n\n\n\n");
    std::fprintf(terminal, "These variables can be defined by the user.  Input the number of the variable whose "
                           "value you would like to change.\n\n");
}

// The dialogue of a run without arguments: banner, the two menus, the data-file prompt.
OpenedDataFile settingsFromDialogue(Settings& settings) {
    printBanner(stdout);
    Dialogue dialogue(stdin, stdout);
    runParameterMenu(dialogue, settings);
    outputOptionsMenu(dialogue, settings);
    std::fflush(stdout);  // the warnings follow the menus on a shared terminal
    warnAboutUselessSettings(settings.run, stderr);
    return promptDataFile(stdin, stdout);
}

// Sees every iteration of the chain: fills the accumulators and the trace at
// each sample, redraws the progress line, and stops the chain on an interrupt.
class RunObserver : public ChainObserver {
public:
    RunObserver(Accumulators& accumulators, ResultsWriter& results, TraceWriter* trace, ProgressLine* progress,
                const InterruptWatch& interrupts)
        : accumulators_(accumulators), results_(results), trace_(trace), progress_(progress),
          interrupts_(interrupts) {}

    void sample(int iteration, const ChainState& state) override {
        accumulators_.record(state, results_);
        if (trace_ != nullptr) trace_->writeRow(iteration, state);
        samples_++;
    }

    bool stopAfter(int iteration) override {
        if (progress_ != nullptr) progress_->iterationDone(iteration);
        return interrupts_.stopRequested();
    }

    int samples() const { return samples_; }

private:
    Accumulators& accumulators_;
    ResultsWriter& results_;  // takes the range diagnostics
    TraceWriter* trace_;
    ProgressLine* progress_;
    const InterruptWatch& interrupts_;
    int samples_ = 0;
};

// The data set from the whole text of the file; the text is released once read.
DataSet readDataFile(OpenedDataFile& dataFile) {
    const std::string text = readWholeFile(dataFile);
    return readDataSet(text, stderr, dataFile.name);
}

// What the run ends with once the chain has stopped, at its end or on an interrupt.
struct ChainOutcome {
    int iterationsCompleted;
    int samples;
    bool interrupted;
};

ChainOutcome runTheChain(Chain& chain, const DataSet& data, const Settings& settings, Accumulators& accumulators,
                         ResultsWriter& results, InterruptWatch& interrupts) {
    // From here an interrupt waits for the end of an iteration: once the progress
    // line shows, the user sees the chain as started.
    interrupts.chainStarts();
    // Opened only now, once the data are accepted: a refused run leaves an earlier trace as it was.
    std::unique_ptr<TraceWriter> trace;
    if (!settings.traceFile.empty())
        trace = std::make_unique<TraceWriter>(settings.traceFile, data, settings.traceAlleles);
    std::unique_ptr<ProgressLine> progress;
    if (settings.progress && settings.run.iterations > 0)
        progress = std::make_unique<ProgressLine>(stderr, settings.run.iterations);

    RunObserver observer(accumulators, results, trace.get(), progress.get(), interrupts);
    int completed = chain.run(stdout, observer);
    interrupts.chainEnds();

    if (progress) progress->finish(completed);
    if (trace) trace->close();
    // A chain of no iteration has nothing an interrupt could have cut short.
    return {completed, observer.samples(), interrupts.stopRequested() && completed > 0};
}

// The line that ends the results file of an interrupted run, and what standard
// error says; the iteration is the last completed one, counted from 0.
void reportInterruption(const ChainOutcome& outcome, ResultsWriter& results, const std::string& resultsName) {
    int lastIteration = outcome.iterationsCompleted - 1;
    results.writeInterruption(lastIteration, outcome.samples);
    std::fflush(stdout);
    std::fprintf(stderr, "Interrupted at iteration %d after %d samples; results so far are in %s\n", lastIteration,
                 outcome.samples, resultsName.c_str());
}

int runWith(Settings& settings, OpenedDataFile dataFile) {
    ResultsFile resultsFile(settings.resultsFile);
    InterruptWatch interrupts;
    interrupts.removeOnAbruptStop(resultsFile.temporaryName());
    ResultsWriter results(resultsFile.stream());
    results.writePreamble(settings.run, settings.sections);

    const DataSet data = readDataFile(dataFile);
    printReadDoneLine(stdout);
    results.writeGenotypeListing(data, settings.sections);
    printDataSummary(stdout, data);
    requireUsableData(data);

    RandomStream random(settings.run.seedWord);
    std::unique_ptr<Chain> chain;
    std::unique_ptr<Accumulators> accumulators;
    try {
        chain = std::make_unique<Chain>(data, settings.run, random);
        accumulators = std::make_unique<Accumulators>(data, settings.sections.frequencyBins == 1);
        chain->initialise(stdout);
        chain->moves();  // the moves' bookkeeping, built here so that running out of memory is said here
    } catch (const std::bad_alloc&) {
        raiseFatal("not enough memory for a data set of %d individuals, %d loci and %d populations",
                   data.numIndividuals(), data.numLoci(), data.numPopulations());
    }
    ChainOutcome outcome = runTheChain(*chain, data, settings, *accumulators, results, interrupts);

    results.writeSections(data, chain->state(), *accumulators, settings.sections);
    if (outcome.interrupted) reportInterruption(outcome, results, settings.resultsFile);
    resultsFile.commit();
    interrupts.removeOnAbruptStop("");
    if (outcome.interrupted) return InterruptWatch::EXIT_STATUS;

    std::printf("All done now!!\n");
    std::printf("Results are in %s\n\n", settings.resultsFile.c_str());
    return 0;
}

}  // namespace

int runProgram(int argc, const char* const* argv) {
    if (argc <= 1) {
        Settings settings;
        OpenedDataFile dataFile = settingsFromDialogue(settings);
        return runWith(settings, dataFile);
    }
    CommandLine parsed = parseCommandLine(argc, argv, isatty(STDERR_FILENO) != 0);
    if (parsed.action == CommandLine::Action::ShowHelp) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.action == CommandLine::Action::ShowVersion) {
        std::printf("zaravevezo %s\n", PROGRAM_VERSION);
        return 0;
    }
    warnAboutUselessSettings(parsed.settings.run, stderr);
    return runWith(parsed.settings, openDataFile(parsed.settings.dataFile));
}
