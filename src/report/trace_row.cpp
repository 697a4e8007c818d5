/*
 * Builds the trace's header line, whose columns must keep the order in which appendTraceRow writes
 * the values.
 */
#include "report/trace_row.h"

std::string traceHeader(const TraceColumns& columns, bool withAlleles) {
    std::string header = "state\tlogL_ancestry\tlogL_genotypes\tlogL_total";
    // Receiving is the outer loop: populations A and B give m[A->A], m[B->A], m[A->B], m[B->B].
    for (const std::string& receiving : columns.populations)
        for (const std::string& source : columns.populations) header += "\tm[" + source + "->" + receiving + "]";
    for (const std::string& pop : columns.populations) header += "\tF[" + pop + "]";
    if (withAlleles) {
        for (const std::string& pop : columns.populations)
            for (std::size_t l = 0; l < columns.loci.size(); l++)
                for (const std::string& allele : columns.alleles[l])
                    header += "\tp[" + pop + "][" + columns.loci[l] + "][" + allele + "]";
    }
    header += '\n';
    return header;
}
