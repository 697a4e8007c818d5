#include "report/results.h"

#include <cmath>

#include "app/settings.h"
#include "data/genotypes.h"
#include "data/lexicon.h"
#include "mcmc/chain.h"
#include "report/accumulators.h"

int numpasses = 0;
double loglikmtmin = 0.0, loglikmtmax = 0.0;
double loglikgenomin = 0.0, loglikgenomax = 0.0;
int likmthist[21], likgenohist[21];

namespace {

constexpr int ringSlots = 2000;
constexpr int likelihoodBins = 20;

// Word n of a name table, or an empty text when the table has no such word.
const char* nameIn(const Lexicon* table, int n) {
    if (table == nullptr) return "";
    const char* word = lexWord(table, n);
    return word != nullptr ? word : "";
}

const char* individualName(int i) { return nameIn(individualNames, i); }
const char* populationName(int p) { return nameIn(populationNames, p); }
const char* locusName(int l) { return nameIn(locusNames, l); }
// Allele a counts from 0 in the chain, from 1 in the name table.
const char* alleleName(int l, int a) { return nameIn(alleleNames[l], a + 1); }

// Sets bounda and boundb to the bounds of bin b with numdivs bins per unit.
void setBinBounds(int b, int numdivs) {
    bounda = static_cast<double>(b - 1) / numdivs;
    boundb = static_cast<double>(b) / numdivs;
}

void writeAlleleFrequencies(FILE* out) {
    std::fprintf(out, "************** ALLELE FREQUENCIES **************\n");
    for (int p = 1; p <= numpops; p++) {
        std::fprintf(out, "for population %s\n", populationName(p));
        for (int l = 1; l <= numloci; l++) {
            std::fprintf(out, "for locus %s\n", locusName(l));
            for (int a = 0; a < numalleles[l]; a++) {
                if (Fafinal == 1) {
                    for (int b = 1; b <= numdivsp; b++) {
                        setBinBounds(b, numdivsp);
                        std::fprintf(out, "allele %s occured between %g and %g, %d times\n",
                                     alleleName(l, a), bounda, boundb, allfreqhis[p][l][a][b]);
                    }
                }
                std::fprintf(out, "mean for distribution of allele %s is %g and the sd is %g\n",
                             alleleName(l, a), meannew[p][l][a], std::sqrt(varnew[p][l][a]));
            }
            std::fprintf(out, "\n");
        }
        std::fprintf(out, "\n");
    }
}

void writeInbreeding(FILE* out) {
    std::fprintf(out, "************** F FREQUENCIES **************\n");
    for (int p = 1; p <= numpops; p++) {
        std::fprintf(out, "F values for population %s: \n", populationName(p));
        if (Fafinal == 1) {
            for (int b = 1 - numdivsF; b <= numdivsF; b++) {
                setBinBounds(b, numdivsF);
                std::fprintf(out, "F occurred between %g and %g, %d times\n", bounda, boundb,
                             Ffreqbin(p, b));
            }
        }
        std::fprintf(out, "F mean value for population %d is %g and the sd is %g\n", p,
                     meannewF[p], std::sqrt(varnewF[p]));
        std::fprintf(out, "\n");
    }
}

void writeMissingGenotypeCounts(FILE* out, int i) {
    for (int l = 1; l <= numloci; l++) {
        if (datagone[i][l] != 1) continue;
        std::fprintf(out, "individual %s has missing data at locus %s\n", individualName(i),
                     locusName(l));
        for (int a = 0; a < numalleles[l]; a++) {
            std::fprintf(out, "Allele %s was chosen %d times.\n", alleleName(l, a),
                         indallhist[i][l][a]);
        }
    }
}

void writeIndividualAssignments(FILE* out) {
    std::fprintf(out, "************** INDIVIDUAL ASSIGNMENTS **************\n");
    for (int i = 1; i <= numinds; i++) {
        std::fprintf(out, "results for individual %s\n", individualName(i));
        for (int j = 1; j <= numpops; j++) {
            for (int k = 0; k <= 2; k++) {
                if (anchist[i][j][k] == 0) continue;
                std::fprintf(out, "# of times assigned to pop %d at time %d is %d\n", j, k,
                             anchist[i][j][k]);
            }
        }
        if (mdatapost == 1) writeMissingGenotypeCounts(out, i);
        std::fprintf(out, "\n");
    }
}

void writePopulationAssignments(FILE* out) {
    std::fprintf(out, "************** POPULATION ASSIGNMENT SUMMARIES **************\n");
    for (int p = 1; p <= numpops; p++) {
        std::fprintf(out, "Results for populaton %s:\n", populationName(p));
        for (int j = 1; j <= numpops; j++) {
            for (int k = 0; k <= 2; k++) {
                std::fprintf(out, "# of times assigned to pop %s at time %d is %d\n",
                             populationName(j), k, pophist[p][j][k]);
            }
        }
        std::fprintf(out, "\n");
    }
}

void writeMigrationRates(FILE* out) {
    std::fprintf(out, "************** MIGRATION RATES **************\n");
    for (int j = 1; j <= numpops; j++) {
        std::fprintf(out, "The migration rates into population %s\n", populationName(j));
        for (int p = 1; p <= numpops; p++) {
            std::fprintf(out, "   From population %s\n", populationName(p));
            if (Fafinal == 1) {
                for (int b = 1; b <= numdivsm; b++) {
                    setBinBounds(b, numdivsm);
                    std::fprintf(out, "This migration rate was between %g and %g, %d times\n",
                                 bounda, boundb, mfreqhis[p][j][b]);
                }
            }
            std::fprintf(out, "mean for this distribution is %g, with a standard deviation of %g\n",
                         meannewm[p][j], std::sqrt(varnewm[p][j]));
        }
        std::fprintf(out, "\n");
    }
}

// Smallest and largest of slots 0 .. numpasses-1 of a ring; slot 0 seeds both.
void findRingRange(const double* ring, double* lo, double* hi) {
    *lo = ring[0];
    *hi = ring[0];
    for (int s = 1; s < numpasses; s++) {
        if (ring[s] < *lo) *lo = ring[s];
        if (ring[s] > *hi) *hi = ring[s];
    }
}

// Counts slots 0 .. numpasses-1 into 20 bins of width w from lo; bin b
// covers [lo + (b-1)w, lo + bw).
void countRing(const double* ring, double lo, double w, int* hist) {
    for (int b = 1; b <= likelihoodBins; b++) hist[b] = 0;
    for (int s = 0; s < numpasses; s++) {
        for (int b = 1; b <= likelihoodBins; b++) {
            bounda = lo + (b - 1) * w;
            boundb = lo + b * w;
            if (bounda <= ring[s] && ring[s] < boundb) {
                hist[b]++;
                break;
            }
        }
    }
}

void writeRingHistogram(FILE* out, const char* label, double lo, double w, const int* hist) {
    std::fprintf(out, "%s\n", label);
    for (int b = 1; b <= likelihoodBins; b++) {
        bounda = lo + (b - 1) * w;
        boundb = lo + b * w;
        std::fprintf(out, "Occurred between %g and %g, %d times\n", bounda, boundb, hist[b]);
    }
    std::fprintf(out, "\n");
}

}  // namespace

void writeLikelihoodFrequencies(FILE* out) {
    std::fprintf(out, "\n");
    std::fprintf(out, "******************** LIKELIHOOD FREQUENCIES *********************\n");
    numpasses = numpassthrough == 1 ? ringSlots : counterliks;
    findRingRange(loglikmt4hist, &loglikmtmin, &loglikmtmax);
    findRingRange(loglikgeno4hist, &loglikgenomin, &loglikgenomax);
    loglikmtmax = loglikmtmax + 0.0001;
    loglikgenomax = loglikgenomax + 0.0001;
    double mtWidth = (loglikmtmax - loglikmtmin) / likelihoodBins;
    double genoWidth = (loglikgenomax - loglikgenomin) / likelihoodBins;
    countRing(loglikmt4hist, loglikmtmin, mtWidth, likmthist);
    countRing(loglikgeno4hist, loglikgenomin, genoWidth, likgenohist);
    writeRingHistogram(out, "Log likelihood of (M,t|m)", loglikmtmin, mtWidth, likmthist);
    writeRingHistogram(out, "Log likelihood of (X|S;M,t,F,p)", loglikgenomin, genoWidth,
                       likgenohist);
}

void writeChangeCounts(FILE* out) {
    std::fprintf(out, "************** NUMBER OF CHANGES **************\n");
    std::fprintf(out, "P was changed %d times.\n", pchange);
    std::fprintf(out, "F was changed %d times.\n", Fchange);
    std::fprintf(out, "m was changed %d times.\n", mchange);
}

void writeResults() {
    FILE* out = outfile;
    if (out == nullptr) {
        formPophist();
        return;
    }
    if (allelepost == 1) writeAlleleFrequencies(out);
    if (Fpost == 1) writeInbreeding(out);
    formPophist();
    if (assign == 1) writeIndividualAssignments(out);
    if (popassign == 1) writePopulationAssignments(out);
    if (migpost == 1) writeMigrationRates(out);
    writeLikelihoodFrequencies(out);
    if (nchanges == 1) writeChangeCounts(out);
}
