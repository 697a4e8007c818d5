// The results file: its first lines, the range diagnostics written while the
// chain samples, and the posterior sections written after the chain.
#pragma once

#include <cstdio>

#include "data/dataset.h"
#include "mcmc/parameters.h"
#include "mcmc/state.h"
#include "report/accumulators.h"
#include "report/sections.h"

class ResultsWriter : public RangeDiagnostics {
public:
    explicit ResultsWriter(std::FILE* out) : out_(out) {}

    // The notice and, when the settings flag is 1, the block of run parameters.
    void writePreamble(const RunParameters& run, const OutputSections& sections);

    // When the genotypes flag is 1: the loci and every individual's genotypes as read.
    void writeGenotypeListing(const DataSet& data, const OutputSections& sections);

    // Every posterior section under its flag, the always-written likelihood
    // frequencies and, under its flag, the change counts.
    void writeSections(const DataSet& data, const ChainState& state, const Accumulators& acc,
                       const OutputSections& sections);

    // The last line of the results of a run stopped by an interrupt.
    void writeInterruption(int iteration, int samples);

    void alleleFrequencyOutOfRange() override;
    void inbreedingOutOfRange(int pop, double value) override;
    void migrationRateOutOfRange(int receiving, const ChainState& state) override;

private:
    std::FILE* out_;
};
