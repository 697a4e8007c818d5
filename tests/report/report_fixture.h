// Shared set-up of the report tests: a small chain state made from a data set
// and written directly, the accumulators of its samples and a results file in
// memory that receives the range diagnostics and the sections.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/genotypes.h"
#include "mcmc/parameters.h"
#include "mcmc/state.h"
#include "report/accumulators.h"
#include "report/results.h"
#include "support/data_text.h"
#include "support/memory_file.h"

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { useShape(2, 1, 2, 2); }

    // Populations, loci (each with the same number of alleles) and individuals,
    // sampled in the populations given (in population 1 where none is given).
    void useShape(int pops, int loci, int alleles, int inds, std::vector<int> sampled = {}) {
        plan_ = std::make_unique<DataText>(pops, std::vector<int>(loci, alleles));
        for (int i = 1; i <= inds; i++) {
            plan_->add(static_cast<size_t>(i) <= sampled.size() ? sampled[i - 1] : 1);
        }
        text_.clear();
        dropState();
    }

    // The data set read from this text instead.
    void useText(const std::string& text) {
        text_ = text;
        dropState();
    }

    void markMissing(int ind, int locus) {
        ASSERT_EQ(state_, nullptr) << "missing genotype marked after the chain state was made";
        plan_->markMissing(ind, locus);
    }

    // The chain state of the data set, all its values 0 until written.
    ChainState& state() {
        if (!state_) {
            data_ = std::make_unique<DataSet>(text_.empty() ? plan_->read() : readDataSet(text_, nullptr));
            state_ = std::make_unique<ChainState>(*data_, RunParameters{});
            accumulators_ = std::make_unique<Accumulators>(*data_);
        }
        return *state_;
    }
    const DataSet& data() {
        state();
        return *data_;
    }
    Accumulators& acc() {
        state();
        return *accumulators_;
    }
    // Accumulators without any sample, for the same data set.
    void restartAccumulators() { accumulators_ = std::make_unique<Accumulators>(data()); }

    // Adds the chain's current values as the next sample, the range
    // diagnostics going into the results file.
    void recordSample() { acc().record(state(), writer_); }
    void recordSampleInto(Accumulators& other) { other.record(state(), writer_); }

    // Everything written into the results file so far.
    std::string results() { return results_.text(); }

    // The sections written by the results writer for the flags, on a results
    // file of their own.
    std::string sectionsText(const OutputSections& sections) {
        MemoryFile out;
        ResultsWriter writer(out.get());
        writer.writeSections(data(), state(), acc(), sections);
        return out.text();
    }

private:
    void dropState() {
        accumulators_.reset();
        state_.reset();
        data_.reset();
    }

    std::unique_ptr<DataText> plan_;
    std::string text_;
    std::unique_ptr<DataSet> data_;
    std::unique_ptr<ChainState> state_;
    std::unique_ptr<Accumulators> accumulators_;
    MemoryFile results_;
    ResultsWriter writer_{results_.get()};
};

// Sections with every flag off: only the likelihood frequencies are written.
inline OutputSections noSections() {
    OutputSections sections;
    sections.settings = sections.genotypes = sections.alleleFrequencies = sections.inbreeding = 0;
    sections.assignments = sections.missingGenotypes = sections.populationAssignments = 0;
    sections.migrationRates = sections.changeCounts = sections.frequencyBins = 0;
    return sections;
}
