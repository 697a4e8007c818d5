/*
 * Prints two plain-text reports of a loaded data set: a genotype listing grouped by population,
 * and a summary of loci, alleles and counts. Both only read the data through its accessors and
 * write straight to the stream they are given. Loci, populations and allele names are numbered
 * from 1, while stored alleles and a population's member list start at 0, so the loops convert
 * between the two.
 */
#include "data/summary.h"

namespace {

void writeIndividualGenotypes(std::FILE* out, const DataSet& data, int ind, int pop) {
    std::fprintf(out, "%s\t%s\t", data.individualName(ind), data.populationName(pop));
    for (int l = 1; l <= data.numLoci(); l++) {
        // A genotype that was not read prints nothing, not even a placeholder, so later pairs on
        // the row follow directly.
        if (!data.genotypeRead(ind, l)) continue;
        const int32_t* pair = data.readPair(ind, l);
        // Stored alleles count from 0 and names from 1: the pair (0, 2) prints the names of
        // alleles 1 and 3.
        std::fprintf(out, "%s, %s      ", data.alleleName(l, pair[0] + 1), data.alleleName(l, pair[1] + 1));
    }
    std::fprintf(out, "\n");
}

}  // namespace

void printReadDoneLine(std::FILE* terminal) { std::fprintf(terminal, "\n%s\n", ""); }

void writeGenotypeListing(std::FILE* out, const DataSet& data) {
    std::fprintf(out, "Loci are:\n");
    for (int l = 1; l <= data.numLoci(); l++) std::fprintf(out, "%s\t", data.locusName(l));
    std::fprintf(out, "\n\n");
    std::fprintf(out, "Individual     sampled pop     allele11, allele12 etc.\n");
    for (int p = 1; p <= data.numPopulations(); p++) {
        const int* members = data.populationMembers(p);
        for (int k = 0; k < data.populationSize(p); k++) writeIndividualGenotypes(out, data, members[k], p);
        std::fprintf(out, "\n");
    }
}

void printDataSummary(std::FILE* terminal, const DataSet& data) {
    for (int l = 1; l <= data.numLoci(); l++) {
        // This count limits the names listed here; the closing lines take theirs from alleleCount
        // instead.
        int count = data.firstPassAlleleCount(l);
        std::fprintf(terminal, "locus %d (%s) has %d  alleles:\n", l, data.locusName(l), count);
        for (int a = 1; a <= count; a++) std::fprintf(terminal, "allele %d: %s\n", a, data.alleleName(l, a));
    }
    std::fprintf(terminal, "\n\n********************************************************************");
    std::fprintf(terminal, "\n********** Tarnwick+ Migration Rate Estimation version 1.10*********");
    std::fprintf(terminal, "\n********************************************************************\n\n");
    std::fprintf(terminal, "\n\nAnalyses of data for %d individuals and %d loci.\n", data.numIndividuals(),
                 data.numLoci());
    std::fprintf(terminal, "There are %d populations\n", data.numPopulations());
    for (int l = 1; l <= data.numLoci(); l++)
        std::fprintf(terminal, "locus %d, which is %s has %d alleles.\n", l, data.locusName(l),
                     data.alleleCount(l));
}
