// libFuzzer target of the reader: the input is the text of a data file. It is
// read into a data set (both passes, the repeat warnings, the missing-genotype
// index and the population lists), checked with requireUsableData, and shown
// as the run shows it (data summary and genotype listing, written to
// /dev/null). A FatalError is an expected outcome; anything else that goes
// wrong (a crash, a sanitizer report, an escaped exception) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/dataset.h"
#include "data/fatal_error.h"
#include "data/genotypes.h"
#include "data/summary.h"

namespace {

std::FILE* sink() {
    static std::FILE* devNull = std::fopen("/dev/null", "w");
    return devNull;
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
    try {
        DataSet data = readDataSet(text, sink());
        check(data);
        printDataSummary(sink(), data);
        writeGenotypeListing(sink(), data);
        requireUsableData(data);
    } catch (const FatalError&) {
        // an expected end of a run
    }
    return 0;
}
