// The trace file of a run (--trace FILE): the header once, then one row per
// sample, each flushed as it is written so that an interrupted run keeps every
// sample taken. It only reads the chain's state and draws nothing.
#pragma once

#include <cstdio>
#include <string>

#include "data/dataset.h"
#include "report/trace_row.h"

class ChainState;

// The column names of the data set's populations, loci and alleles.
TraceColumns traceColumnsOf(const DataSet& data);

class TraceWriter {
public:
    // Creates the file and writes the header; a file that cannot be created or
    // written stops the run.
    TraceWriter(const std::string& fileName, const DataSet& data, bool withAlleles);
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void writeRow(int iteration, const ChainState& state);
    // Closes the file; a failed close stops the run.
    void close();

private:
    void write(const std::string& text);

    std::string fileName_;
    bool withAlleles_;
    std::FILE* file_ = nullptr;
    std::string row_;  // kept between rows, so that a row allocates nothing once the first is written
};
