// The trace of a run: one tab-separated line per sample the chain takes, for
// trace viewers. Columns: state (the iteration), logL_ancestry, logL_genotypes,
// logL_total (their sum), m[SOURCE->RECEIVING] for every receiving population
// (outer) and source population (inner), F[POP] for every population and, when
// asked for, p[POP][LOCUS][ALLELE] for every population, locus and allele.
#pragma once

#include <charconv>
#include <string>
#include <vector>

// The names that head the columns; populations and loci in the data's order,
// alleles[l] the allele names of the l-th locus (from 0) in the chain's order.
struct TraceColumns {
    std::vector<std::string> populations;
    std::vector<std::string> loci;
    std::vector<std::vector<std::string>> alleles;
};

std::string traceHeader(const TraceColumns& columns, bool withAlleles);

// Every number but the iteration is written in full, as printf's "%.17g" writes
// it, so that the trace holds the chain's values exactly. std::to_chars gives
// the same characters four times faster, which keeps a trace of every allele
// frequency cheap beside the chain.
inline void appendTraceNumber(std::string& row, double value) {
    char text[32];  // a tab and at most 24 characters ("-1.2345678901234567e-308")
    text[0] = '\t';
    std::to_chars_result end = std::to_chars(text + 1, text + sizeof text, value, std::chars_format::general, 17);
    row.append(text, end.ptr);
}

// The row of one sample, ended by a newline, appended to row. State is the
// chain's read-only view (or a test's stand-in with the same accessors).
template <class State>
void appendTraceRow(std::string& row, int iteration, const State& state, bool withAlleles) {
    row += std::to_string(iteration);
    double ancestry = state.ancestryLogLikelihood();
    double genotypes = state.genotypeLogLikelihood();
    appendTraceNumber(row, ancestry);
    appendTraceNumber(row, genotypes);
    appendTraceNumber(row, ancestry + genotypes);
    int populations = state.numPopulations();
    for (int receiving = 1; receiving <= populations; receiving++)
        for (int source = 1; source <= populations; source++)
            appendTraceNumber(row, state.migrationRate(source, receiving));
    for (int pop = 1; pop <= populations; pop++) appendTraceNumber(row, state.inbreeding(pop));
    if (withAlleles) {
        for (int pop = 1; pop <= populations; pop++)
            for (int locus = 1; locus <= state.numLoci(); locus++)
                for (int allele = 0; allele < state.alleleCount(locus); allele++)
                    appendTraceNumber(row, state.alleleFrequency(pop, locus, allele));
    }
    row += '\n';
}
