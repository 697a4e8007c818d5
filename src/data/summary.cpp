#include "data/summary.h"

#include "app/settings.h"
#include "data/genotypes.h"

namespace {

// A locus whose allele fields are all missing codes has no allele 1 to show.
const char* alleleName(int locus, int number) {
    const char* name = lexWord(alleleNames[locus], number);
    return name != nullptr ? name : "";
}

void writeIndividualGenotypes(FILE* out, int ind, int pop) {
    std::fprintf(out, "%s\t%s\t", lexWord(individualNames, ind), lexWord(populationNames, pop));
    for (int l = 1; l <= numloci; l++) {
        if (!genotypeRead(ind, l)) continue;
        const int* pair = readAllelePair(ind, l);
        std::fprintf(out, "%s, %s      ", alleleName(l, pair[0] + 1), alleleName(l, pair[1] + 1));
    }
    std::fprintf(out, "\n");
}

}  // namespace

void writeResultsPreamble(FILE* out) {
    std::fprintf(out,
                 "NOTE: THIS PROGRAM ESTIMATES MIGRATION RATES BETWEEN POPULATIONS ONLY IN THE INSTANCE WHERE "
                 "NO FIRST GENERATION MIGRANTS ARE SAMPLED.  IF FIRST GENERATION MIGRANTS EXIST IN YOUR SAMPLE, "
                 "YOU SHOULD BE USING TARNWICK+\n\n\n\n");
    if (settings != 1) return;
    std::fprintf(out, "************** USER-DEFINED SETTINGS **************\n\n\n");
    std::fprintf(out, "number of iterations is %d, of which %d are burnin, and the sampling frequency is %d\n",
                 numits, burnin, sampfreq);
    std::fprintf(out, "deltap (allele freq) is %d\n", deltapinput);
    std::fprintf(out, "deltam (mig rate) is %d\n", deltaminput);
    std::fprintf(out, "deltaF (inbreeding) is %d\n", deltaFinput);
    std::fprintf(out, "initial value of idum is %d\n\n", negateWrapping(idum));
}

void printReadDoneLine() { std::printf("\n%s\n", ""); }

void writeGenotypeListing(FILE* out) {
    if (pdata != 1) return;
    std::fprintf(out, "Loci are:\n");
    for (int l = 1; l <= numloci; l++) std::fprintf(out, "%s\t", lexWord(locusNames, l));
    std::fprintf(out, "\n\n");
    std::fprintf(out, "Individual     sampled pop     allele11, allele12 etc.\n");
    for (int p = 1; p <= numpops; p++) {
        for (int k = 0; k < populationSize(p); k++) writeIndividualGenotypes(out, populationMembers(p)[k], p);
        std::fprintf(out, "\n");
    }
}

void printDataSummary() {
    for (int l = 1; l <= numloci; l++) {
        int count = firstPassAlleleCount(l);
        std::printf("locus %d (%s) has %d  alleles:\n", l, lexWord(locusNames, l), count);
        for (int a = 1; a <= count; a++) std::printf("allele %d: %s\n", a, alleleName(l, a));
    }
    std::printf("\n\n********************************************************************");
    std::printf("\n********** Tarnwick+ Migration Rate Estimation version 1.10*********");
    std::printf("\n********************************************************************\n\n");
    std::printf("\n\nAnalyses of data for %d individuals and %d loci.\n", numinds, numloci);
    std::printf("There are %d populations\n", numpops);
    for (int l = 1; l <= numloci; l++)
        std::printf("locus %d, which is %s has %d alleles.\n", l, lexWord(locusNames, l), numalleles[l]);
}
