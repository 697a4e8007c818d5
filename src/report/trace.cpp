/*
 * Turns the chain's states into a trace file on disk. The constructor opens the file and writes
 * the header, writeRow adds a line per sample, and both go through write, which flushes and checks
 * each one. Nothing may be written after close.
 */
#include "report/trace.h"

#include <cerrno>
#include <cstring>

#include "data/fatal_error.h"
#include "mcmc/state.h"

TraceColumns traceColumnsOf(const DataSet& data) {
    TraceColumns columns;
    for (int pop = 1; pop <= data.numPopulations(); pop++) columns.populations.push_back(data.populationName(pop));
    for (int locus = 1; locus <= data.numLoci(); locus++) {
        columns.loci.push_back(data.locusName(locus));
        std::vector<std::string> alleles;
        // Allele names are looked up from 1, while the chain's alleles count from 0.
        for (int a = 0; a < data.alleleCount(locus); a++) alleles.push_back(data.alleleName(locus, a + 1));
        columns.alleles.push_back(alleles);
    }
    return columns;
}

TraceWriter::TraceWriter(const std::string& fileName, const DataSet& data, bool withAlleles)
    : fileName_(fileName), withAlleles_(withAlleles) {
    file_ = std::fopen(fileName.c_str(), "w");
    if (file_ == nullptr) raiseFatal("can't create trace file named %s: %s", fileName.c_str(), std::strerror(errno));
    write(traceHeader(traceColumnsOf(data), withAlleles));
}

TraceWriter::~TraceWriter() {
    // Reached with an open file only when close was not called; a failure here goes unreported.
    if (file_ != nullptr) std::fclose(file_);
}

void TraceWriter::writeRow(int iteration, const ChainState& state) {
    row_.clear();
    appendTraceRow(row_, iteration, state, withAlleles_);
    write(row_);
}

void TraceWriter::write(const std::string& text) {
    if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0)
        raiseFatal("can't write trace file named %s: %s", fileName_.c_str(), std::strerror(errno));
}

void TraceWriter::close() {
    std::FILE* file = file_;
    // Cleared before closing, so that the destructor cannot close the stream again, even if the
    // error below unwinds.
    file_ = nullptr;
    if (file != nullptr && std::fclose(file) != 0)
        raiseFatal("can't write trace file named %s: %s", fileName_.c_str(), std::strerror(errno));
}
