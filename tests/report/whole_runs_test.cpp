// Whole runs inside the test: data set, chain, accumulators and results file,
// each run owning all of its state. Runs of frozen golden cases give the
// program's own results files byte for byte, alone and side by side on
// threads; data sets beyond the sizes of the golden cases run to the end.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/genotypes.h"
#include "mcmc/chain.h"
#include "report/accumulators.h"
#include "report/results.h"
#include "support/data_text.h"
#include "support/memory_file.h"

namespace {

// Every sample goes into the accumulators, their range diagnostics into the results file.
class SamplingObserver : public ChainObserver {
public:
    SamplingObserver(Accumulators& acc, ResultsWriter& writer) : acc_(acc), writer_(writer) {}
    void sample(int, const ChainState& state) override { acc_.record(state, writer_); }

private:
    Accumulators& acc_;
    ResultsWriter& writer_;
};

// What a run leaves: its results file, its terminal lines and its final state's checks.
struct RunOutput {
    std::string results;
    std::string terminal;
    int samples = 0;
    double largestColumnError = 0.0;  // |sum of a migration column - 1|
    int acceptedChanges = 0;
};

// A run as the program makes one once its settings are entered: the results
// file's first lines, the genotype listing, the chain and the sections.
RunOutput runOnText(const std::string& text, const RunParameters& run, const OutputSections& sections) {
    RunOutput output;
    MemoryFile results;
    MemoryFile terminal;
    ResultsWriter writer(results.get());
    writer.writePreamble(run, sections);
    const DataSet data = readDataSet(text, nullptr);
    writer.writeGenotypeListing(data, sections);
    requireUsableData(data);
    RandomStream stream(run.seedWord);
    Chain chain(data, run, stream);
    chain.initialise(terminal.get());
    Accumulators acc(data);
    SamplingObserver observer(acc, writer);
    chain.run(terminal.get(), observer);
    writer.writeSections(data, chain.state(), acc, sections);
    output.results = results.text();
    output.terminal = terminal.text();
    output.samples = acc.samples();
    const ChainState& s = chain.state();
    for (int j = 1; j <= s.numPopulations(); j++) {
        double sum = 0.0;
        for (int q = 1; q <= s.numPopulations(); q++) sum += s.migrationRate(q, j);
        output.largestColumnError = std::fmax(output.largestColumnError, std::fabs(sum - 1));
    }
    output.acceptedChanges =
        s.acceptedAlleleFrequencyChanges() + s.acceptedInbreedingChanges() + s.acceptedMigrationChanges();
    return output;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A golden case: its data file and the settings its dialogue enters.
struct GoldenCase {
    const char* name;
    const char* dataFile;  // below the source tree
    RunParameters run;
    OutputSections sections;
};

RunParameters parameters(int seed, int iterations, int interval, int burnin, int stepp, int stepm, int stepF) {
    RunParameters run;
    run.seedWord = negateWrapping(seed);
    run.iterations = iterations;
    run.samplingInterval = interval;
    run.burnin = burnin;
    run.stepAlleleFrequency = stepp;
    run.stepMigration = stepm;
    run.stepInbreeding = stepF;
    return run;
}

OutputSections withSummariesAndBins(bool bins) {
    OutputSections sections;
    sections.populationAssignments = 1;
    sections.frequencyBins = bins ? 1 : 0;
    return sections;
}

const GoldenCase goldenCases[] = {
    {"large-steps", "tests/golden/fixtures/missing-forms.txt", parameters(9, 2000, 10, 0, 150, 60, 250),
     withSummariesAndBins(true)},
    {"nineteen-populations", "tests/golden/fixtures/nineteen-populations.txt",
     parameters(19, 3000, 30, 300, 15, 15, 15), withSummariesAndBins(false)},
    {"range-diagnostics", "tests/golden/fixtures/monomorphic.txt", parameters(9, 1500, 10, 0, 150, 60, 250),
     withSummariesAndBins(true)},
};

std::string sourcePath(const std::string& relative) { return std::string(ZARAVEVEZO_SOURCE_DIR) + "/" + relative; }

RunOutput runGolden(const GoldenCase& c) {
    return runOnText(fileText(sourcePath(c.dataFile)), c.run, c.sections);
}

std::string goldenResults(const GoldenCase& c) {
    return fileText(sourcePath(std::string("tests/golden/cases/") + c.name + "/results.txt"));
}

TEST(WholeRuns, GoldenCasesGiveTheProgramsResultsFile) {
    for (const GoldenCase& c : goldenCases) {
        const std::string expected = goldenResults(c);
        ASSERT_FALSE(expected.empty()) << c.name;
        EXPECT_TRUE(runGolden(c).results == expected) << c.name;
    }
}

// Chains of different data sets and seeds run at the same time, each on its
// own thread, share nothing: each gives the bytes it gives alone, which are
// those of the program.
TEST(WholeRuns, ChainsOnThreadsAtTheSameTimeGiveTheirOwnResults) {
    const size_t n = sizeof goldenCases / sizeof goldenCases[0];
    std::vector<RunOutput> alone;
    for (const GoldenCase& c : goldenCases) alone.push_back(runGolden(c));
    for (int round = 0; round < 10; round++) {
        std::vector<RunOutput> together(n);
        std::vector<std::thread> threads;
        std::atomic<size_t> started{0};  // the runs start once every thread is there
        for (size_t k = 0; k < n; k++) {
            threads.emplace_back([&together, &started, n, k] {
                started++;
                while (started.load() < n) std::this_thread::yield();
                together[k] = runGolden(goldenCases[k]);
            });
        }
        for (std::thread& t : threads) t.join();
        for (size_t k = 0; k < n; k++) {
            EXPECT_TRUE(together[k].results == alone[k].results) << goldenCases[k].name << ", round " << round;
            EXPECT_TRUE(together[k].results == goldenResults(goldenCases[k])) << goldenCases[k].name;
            EXPECT_EQ(together[k].terminal, alone[k].terminal) << goldenCases[k].name;
        }
    }
}

// ---------------------------------------------------------------------------
// Data sets with more populations, loci and alleles than any golden case.

struct LargeShape {
    const char* name;
    int pops;
    std::vector<int> alleles;  // per locus
    int inds;
};

std::string largeDataText(const LargeShape& shape) {
    DataText data(shape.pops, shape.alleles);
    unsigned state = 12345;
    auto next = [&state](int n) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % static_cast<unsigned>(n));
    };
    for (int i = 1; i <= shape.inds; i++) {
        std::vector<std::pair<int, int>> pairs;
        for (int n : shape.alleles) pairs.push_back({next(n), next(n)});
        data.add(1 + (i - 1) % shape.pops, pairs);
        if (next(20) == 0) data.markMissing(i, 1 + next(static_cast<int>(shape.alleles.size())));
    }
    return data.text();
}

TEST(WholeRuns, LargeDataSetsRunAndWriteEverySection) {
    const LargeShape shapes[] = {
        {"25 populations", 25, std::vector<int>(4, 6), 150},
        {"60 loci", 3, std::vector<int>(60, 5), 60},
        {"60 alleles at one locus", 3, {60, 4, 3}, 90},
        {"7000 individuals", 4, {5, 3}, 7000},
    };
    RunParameters run = parameters(7, 300, 20, 100, 15, 15, 15);
    OutputSections sections = withSummariesAndBins(true);
    for (const LargeShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const RunOutput output = runOnText(largeDataText(shape), run, sections);
        EXPECT_EQ(output.samples, 9);  // iterations 120, 140, ..., 280
        EXPECT_LT(output.largestColumnError, 1e-12);
        EXPECT_GT(output.acceptedChanges, 0);
        EXPECT_LT(output.acceptedChanges, 3 * run.iterations);
        EXPECT_EQ(output.results.find("not bound between"), std::string::npos);
        const std::string lastPopulation = "The migration rates into population p" + std::to_string(shape.pops) + "\n";
        EXPECT_NE(output.results.find(lastPopulation), std::string::npos);
        const std::string lastLocus = "for locus L" + std::to_string(shape.alleles.size()) + "\n";
        EXPECT_NE(output.results.find(lastLocus), std::string::npos);
        const std::string lastAllele = "mean for distribution of allele a" + std::to_string(shape.alleles[0] - 1);
        EXPECT_NE(output.results.find(lastAllele), std::string::npos);
        EXPECT_NE(output.results.find("results for individual i" + std::to_string(shape.inds) + "\n"),
                  std::string::npos);
    }
}

}  // namespace
