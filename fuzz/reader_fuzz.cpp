// libFuzzer target of the reader and a short chain: the input is the text of
// a data file. It is read into a data set (both passes, the repeat warnings,
// the missing-genotype index and the population lists), checked with
// requireUsableData, shown as the run shows it (data summary and genotype
// listing), and a usable data set of modest size runs a short chain whose
// samples fill the accumulators and whose results sections are written, all
// to /dev/null. A FatalError is an expected outcome; anything else that goes
// wrong (a crash, a sanitizer report, an escaped exception) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/dataset.h"
#include "data/fatal_error.h"
#include "data/genotypes.h"
#include "data/summary.h"
#include "mcmc/chain.h"
#include "report/accumulators.h"
#include "report/results.h"
#include "report/sections.h"

namespace {

// The output of every input goes to /dev/null, opened once per input.
class Sink {
public:
    Sink() : file_(std::fopen("/dev/null", "w")) {}
    ~Sink() { std::fclose(file_); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

// Fills the accumulators at every sample, range diagnostics into the results.
class SampleRecorder : public ChainObserver {
public:
    SampleRecorder(Accumulators& accumulators, ResultsWriter& results)
        : accumulators_(accumulators), results_(results) {}
    void sample(int, const ChainState& state) override { accumulators_.record(state, results_); }

private:
    Accumulators& accumulators_;
    ResultsWriter& results_;
};

// Chains on larger data sets take too long for a fuzzing rate worth having.
constexpr long long largestChainCells = 4000;

// Thirty iterations with a sample every fifth, from a seed the input sets.
void runShortChain(const DataSet& data, size_t inputSize, std::FILE* out) {
    if (static_cast<long long>(data.numIndividuals()) * data.numLoci() > largestChainCells) return;
    RunParameters run;
    run.seedWord = -static_cast<int>(inputSize % 1000 + 1);
    run.iterations = 30;
    run.samplingInterval = 5;
    run.burnin = 0;
    RandomStream random(run.seedWord);
    Chain chain(data, run, random);
    chain.initialise(out);
    Accumulators accumulators(data);
    ResultsWriter results(out);
    SampleRecorder recorder(accumulators, results);
    chain.run(out, recorder);
    OutputSections sections;
    sections.populationAssignments = 1;
    sections.frequencyBins = 1;
    results.writeSections(data, chain.state(), accumulators, sections);
}

// Invariants of every data set the reader returns.
void check(const DataSet& data) {
    int members = 0;
    for (int p = 1; p <= data.numPopulations(); p++) {
        for (int k = 0; k < data.populationSize(p); k++) {
            int ind = data.populationMembers(p)[k];
            if (ind < 1 || ind > data.numIndividuals() || data.sampledPopulation(ind) != p) std::abort();
            if (k > 0 && data.populationMembers(p)[k - 1] >= ind) std::abort();
        }
        members += data.populationSize(p);
    }
    if (members != data.numIndividuals()) std::abort();
    int missing = 0;
    for (int i = 1; i <= data.numIndividuals(); i++) {
        bool any = false;
        for (int l = 1; l <= data.numLoci(); l++) {
            const int32_t* pair = data.readPair(i, l);
            for (int c = 0; c < 2; c++)
                if (pair[c] < 0 || (pair[c] >= data.alleleCount(l) && pair[c] != 0)) std::abort();
            if (!data.genotypeRead(i, l) && !data.isMissing(i, l)) std::abort();
            if (data.isMissing(i, l)) {
                const MissingGenotype& m = data.missingGenotypes().at(missing++);
                if (m.individual != i || m.locus != l) std::abort();
                any = true;
            }
        }
        if (any != data.hasMissing(i)) std::abort();
    }
    if (missing != data.numMissing()) std::abort();
    for (int l = 1; l <= data.numLoci(); l++)
        if (data.alleleCount(l) != data.firstPassAlleleCount(l) ||
            data.alleleCount(l) != data.alleleNames(l).totalWords())
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    Sink sink;
    try {
        DataSet data = readDataSet(text, sink.get());
        check(data);
        printDataSummary(sink.get(), data);
        writeGenotypeListing(sink.get(), data);
        requireUsableData(data);
        runShortChain(data, size, sink.get());
    } catch (const FatalError&) {
        // an expected end of a run
    }
    return 0;
}
