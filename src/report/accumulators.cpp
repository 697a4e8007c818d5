#include "report/accumulators.h"

#include <cmath>
#include <cstring>

#include "app/settings.h"
#include "mcmc/chain.h"

int counter = 0;

int allfreqhis[MAXPOPS][MAXLOCI][MAXALLELES][200];
int Ffreqhis[MAXPOPS][200];
int mfreqhis[MAXPOPS][MAXPOPS][200];
double meannew[MAXPOPS][MAXLOCI][MAXALLELES], meanold[MAXPOPS][MAXLOCI][MAXALLELES];
double varnew[MAXPOPS][MAXLOCI][MAXALLELES], varold[MAXPOPS][MAXLOCI][MAXALLELES];
double meannewF[MAXPOPS], meanoldF[MAXPOPS], varnewF[MAXPOPS], varoldF[MAXPOPS];
double meannewm[MAXPOPS][MAXPOPS], meanoldm[MAXPOPS][MAXPOPS];
double varnewm[MAXPOPS][MAXPOPS], varoldm[MAXPOPS][MAXPOPS];
int anchist[MAXINDS][MAXPOPS][5];
int indallhist[MAXINDS][MAXLOCI][MAXALLELES];
double loglikmt4hist[2001], loglikgeno4hist[2001];
int counterliks = 0;
int numpassthrough = 0;
int pophist[MAXPOPS][MAXPOPS][5];
double bounda = 0.0, boundb = 0.0;

namespace {

constexpr int ringSlots = 2000;

// The bin of x among bins firstBin .. numdivs, bin b covering
// [(b-1)/numdivs, b/numdivs); a value of exactly 1 belongs to the last bin.
// Returns false when x lies in no bin (outside the range, or not a number).
// The bins, with their bounds formed as written, follow one another without
// gap or overlap, so the one bin that holds x is found from floor(x * numdivs)
// and checked by the same test as a scan from firstBin would make; bounda and
// boundb are left as that scan leaves them.
bool findBin(double x, int firstBin, int numdivs, int* bin) {
    auto lower = [numdivs](int b) { return static_cast<double>(b - 1) / numdivs; };
    auto upper = [numdivs](int b) { return static_cast<double>(b) / numdivs; };
    if (lower(firstBin) <= x && x < upper(numdivs)) {
        double scaled = std::floor(x * numdivs);
        int b = scaled < firstBin - 1 ? firstBin : scaled >= numdivs ? numdivs : static_cast<int>(scaled) + 1;
        while (b > firstBin && x < lower(b)) b--;
        while (b < numdivs && !(x < upper(b))) b++;
        bounda = lower(b);
        boundb = upper(b);
        if (bounda <= x && x < boundb) {
            *bin = b;
            return true;
        }
    }
    bounda = lower(numdivs);
    boundb = upper(numdivs);
    if (x == 1.0) {
        *bin = numdivs;
        return true;
    }
    return false;
}

// Running mean and sample variance after the n-th sampled value x.
void updateMoments(double x, int n, double& meanNew, double& meanOld, double& varNew,
                   double& varOld) {
    meanNew = meanOld + (x - meanOld) / n;
    if (n > 1) {
        double step = meanNew - meanOld;
        varNew = (1 - 1.0 / (n - 1)) * varOld + n * (step * step);
    }
    meanOld = meanNew;
    varOld = varNew;
}

void reportAlleleFrequencyOutOfRange() {
    if (outfile == nullptr) return;
    std::fprintf(outfile, "pmat is not bound between 0 and 1.\n");
    std::fflush(outfile);
}

void reportFOutOfRange(int p, double value) {
    if (outfile == nullptr) return;
    std::fprintf(outfile, "Fvalue is not bound between -1 and 1.\n");
    std::fflush(outfile);
    std::fprintf(outfile, "  population %d has an Fvalue of %g\n", p, value);
}

// Lists the whole column of receiving population q.
void reportMigrationRateOutOfRange(int q) {
    if (outfile == nullptr) return;
    std::fprintf(outfile, "migmat is not bound between 0 and 1.\n");
    std::fflush(outfile);
    std::fprintf(outfile, "Values for the faulty migration rates:\n");
    std::fprintf(outfile, "Migration into %d\n", q);
    for (int k = 1; k <= numpops; k++) {
        std::fprintf(outfile, "Rate from population %d is %g\n", k, migmat[k][q]);
    }
}

// Histogram rows of the alleles a little further on are brought into the
// cache ahead of their use: each row lies 800 bytes from the next.
constexpr int rowsAhead = 8;

inline void prefetchRow(const int* row) {
    __builtin_prefetch(row);
    __builtin_prefetch(row + 16);
}

void recordAlleleFrequencies(int n) {
    for (int p = 1; p <= numpops; p++) {
        for (int l = 1; l <= numloci; l++) {
            for (int a = 0; a < rowsAhead && a < numalleles[l]; a++) prefetchRow(allfreqhis[p][l][a]);
            for (int a = 0; a < numalleles[l]; a++) {
                if (a + rowsAhead < numalleles[l]) prefetchRow(allfreqhis[p][l][a + rowsAhead]);
                double x = pmat[p][l][a];
                if (x < 0 || x > 1) reportAlleleFrequencyOutOfRange();
                int b;
                if (findBin(x, 1, numdivsp, &b)) allfreqhis[p][l][a][b]++;
                updateMoments(x, n, meannew[p][l][a], meanold[p][l][a], varnew[p][l][a],
                              varold[p][l][a]);
            }
        }
    }
}

void recordInbreeding(int n) {
    for (int p = 1; p <= numpops; p++) {
        double x = Fvalue[p];
        if (x < -1 || x > 1) reportFOutOfRange(p, x);
        int b;
        if (findBin(x, 1 - numdivsF, numdivsF, &b)) Ffreqbin(p, b)++;
        updateMoments(x, n, meannewF[p], meanoldF[p], varnewF[p], varoldF[p]);
    }
}

void recordAncestries() {
    for (int i = 1; i <= numinds; i++) {
        int j = genosample[i].ancpop;
        int k = genosample[i].age;
        if (j >= 1 && j <= numpops && k >= 0 && k <= 2) anchist[i][j][k]++;
    }
}

void recordImputedAlleles() {
    for (int i = 1; i <= numinds; i++) {
        if (indmissing[i] != 1) continue;  // no missing genotype in this row
        for (int l = 1; l <= numloci; l++) {
            if (datagone[i][l] != 1) continue;
            indallhist[i][l][genosample[i].geno[l][0]]++;
            indallhist[i][l][genosample[i].geno[l][1]]++;
        }
    }
}

void recordMigrationRates(int n) {
    for (int p = 1; p <= numpops; p++) {
        for (int q = 1; q <= numpops; q++) {
            double x = migmat[p][q];
            if (x < 0 || x > 1) reportMigrationRateOutOfRange(q);
            int b;
            if (findBin(x, 1, numdivsm, &b)) mfreqhis[p][q][b]++;
            updateMoments(x, n, meannewm[p][q], meanoldm[p][q], varnewm[p][q], varoldm[p][q]);
        }
    }
}

void recordLogLikelihoods() {
    loglikmt4hist[counterliks] = likmtold;
    loglikgeno4hist[counterliks] = likgenold;
    counterliks++;
    if (counterliks == ringSlots) {
        counterliks = 0;
        numpassthrough = 1;
    }
}

}  // namespace

int& Ffreqbin(int p, int b) { return (&Ffreqhis[0][0])[200 * p + b]; }

void recordSample() {
    counter = counter + 1;
    int n = counter;
    if (numpops >= 1) {
        recordAlleleFrequencies(n);
        recordInbreeding(n);
    }
    if (numinds >= 1) {
        recordAncestries();
        recordImputedAlleles();
    }
    recordMigrationRates(n);
    recordLogLikelihoods();
}

void formPophist() {
    for (int i = 1; i <= numinds; i++) {
        int s = genosample[i].samppop;
        for (int j = 1; j <= numpops; j++) {
            for (int k = 0; k <= 2; k++) pophist[s][j][k] += anchist[i][j][k];
        }
    }
}

void resetAccumulators() {
    counter = 0;
    std::memset(allfreqhis, 0, sizeof allfreqhis);
    std::memset(Ffreqhis, 0, sizeof Ffreqhis);
    std::memset(mfreqhis, 0, sizeof mfreqhis);
    std::memset(meannew, 0, sizeof meannew);
    std::memset(meanold, 0, sizeof meanold);
    std::memset(varnew, 0, sizeof varnew);
    std::memset(varold, 0, sizeof varold);
    std::memset(meannewF, 0, sizeof meannewF);
    std::memset(meanoldF, 0, sizeof meanoldF);
    std::memset(varnewF, 0, sizeof varnewF);
    std::memset(varoldF, 0, sizeof varoldF);
    std::memset(meannewm, 0, sizeof meannewm);
    std::memset(meanoldm, 0, sizeof meanoldm);
    std::memset(varnewm, 0, sizeof varnewm);
    std::memset(varoldm, 0, sizeof varoldm);
    std::memset(anchist, 0, sizeof anchist);
    std::memset(indallhist, 0, sizeof indallhist);
    std::memset(loglikmt4hist, 0, sizeof loglikmt4hist);
    std::memset(loglikgeno4hist, 0, sizeof loglikgeno4hist);
    counterliks = 0;
    numpassthrough = 0;
    std::memset(pophist, 0, sizeof pophist);
    bounda = boundb = 0.0;
}
