#include "mcmc/chain.h"

#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "mcmc/moves.h"
#include "mcmc/proposals.h"
#include "model/likelihood.h"
#include "model/random.h"
#include "report/accumulators.h"

gdata genochange[MAXINDS];
int popsums[MAXPOPS];
double gampopsum = 0.0;

double pmat[MAXPOPS][MAXLOCI][MAXALLELES];
double nextp[MAXPOPS][MAXLOCI][MAXALLELES];
double Fvalue[MAXPOPS];
double Fnew[MAXPOPS];
double migmat[MAXPOPS][MAXPOPS];
double cmigmat[MAXPOPS][MAXPOPS];

double indllgenold[MAXINDS][MAXLOCI];
double indllgennew[MAXINDS][MAXLOCI];
double likgenold = 0.0, likgennew = 0.0;
double likmtold = 0.0, likmtnew = 0.0;

double minfreq = 0.0;
double maxminit = 0.25;
double Finit = 0.1;
int anc = 3;
int numdivsp = 20, numdivsm = 20, numdivsF = 20;

double rvx = 0.0;
int cpop = 0, cloc = 0, callele = 0, cind = 0, cpopb = 0, cmissingdata = 0, pop2change = 0,
    mcounter = 0;
double modp = 0.0, sumallfreq = 0.0, allelesizemin = 0.0, modF = 0.0, modm = 0.0, summadj = 0.0,
       adjconst = 0.0, migsizemin = 0.0;
float likdataadj = 0.0f;
int pophists[MAXPOPS][MAXPOPS][5];

int pchange = 0, Fchange = 0, mchange = 0;

namespace {

// Missing genotypes get two alleles drawn uniformly; the others are turned
// from the reader's numbers (from 1) into allele indices (from 0).
void initGenotypes() {
    for (int i = 1; i <= numinds; i++) {
        for (int l = 1; l <= numloci; l++) {
            int32_t* pair = genosample[i].geno[l];
            if (datagone[i][l] == 1) {
                for (int c = 0; c < 2; c++) pair[c] = uniformChoice(draw(), numalleles[l]);
            } else {
                pair[0] -= 1;
                pair[1] -= 1;
            }
            genochange[i].geno[l][0] = pair[0];
            genochange[i].geno[l][1] = pair[1];
        }
    }
}

void initInbreeding() {
    for (int p = 1; p <= numpops; p++) {
        double u = draw();
        Fvalue[p] = Fnew[p] = u * Finit;
    }
}

// Non-migrant shares in (0.7, 0.8), then off-diagonal rates drawn column by
// column and scaled so that every column sums to 1.
void initMigrationRates() {
    const int N = numpops;
    for (int p = 1; p <= N; p++) {
        double u = draw();
        migmat[p][p] = u / 10 + 0.7;
    }
    if (N >= 2) {
        for (int c = 1; c <= N; c++) {
            const int a = (c == 1) ? 2 : 1;  // the balancing row of column c
            do {
                migmat[a][c] = 1.0;
                for (int r = 1; r <= N; r++) {
                    if (r == a || r == c) continue;
                    double u = draw();
                    double x = 2 * u / (N - 1);
                    migmat[r][c] = x;
                    migmat[a][c] = migmat[a][c] - x;
                }
            } while (!((1 - migmat[c][c]) * migmat[a][c] >= minfreq &&
                       migmat[a][c] <= 2.0 / (N - 1)));
        }
        for (int c = 1; c <= N; c++) {
            for (int r = 1; r <= N; r++) {
                if (r != c) migmat[r][c] = (1 - migmat[c][c]) * migmat[r][c];
            }
        }
    }
    for (int r = 1; r <= N; r++) {
        for (int c = 1; c <= N; c++) cmigmat[r][c] = migmat[r][c];
    }
}

// About a third of the individuals start as residents; the others descend
// from one of the other populations, each about equally likely.
void initAncestries() {
    const int N = numpops;
    const double T = (1 - 3 * maxminit) / (1 - maxminit);
    const double s = (1 - T) / (N - 1);
    for (int i = 1; i <= numinds; i++) {
        gdata& ind = genosample[i];
        double u = draw();
        if (u <= T) {
            ind.ancpop = ind.samppop;
            ind.age = 0;
        } else {
            int rank = 0;
            for (int p = 1; p <= N; p++) {
                if (p == ind.samppop) continue;
                if (u > T + rank * s) {
                    ind.ancpop = p;
                    ind.age = 2;
                }
                rank++;
            }
        }
        genochange[i].samppop = ind.samppop;
        genochange[i].ancpop = ind.ancpop;
        genochange[i].age = ind.age;
    }
}

void initAlleleFrequencies() {
    for (int p = 1; p <= numpops; p++) {
        for (int l = 1; l <= numloci; l++) {
            const int n = numalleles[l];
            double* freq = pmat[p][l];
            do {
                freq[n - 1] = 1.0;
                for (int k = 0; k <= n - 2; k++) {
                    double u = draw();
                    double x = 2 * u / n;
                    freq[k] = x;
                    freq[n - 1] = freq[n - 1] - x;
                }
            } while (!(minfreq <= freq[n - 1] && freq[n - 1] <= 2.0 / n));
        }
    }
    for (int p = 1; p <= numpops; p++) {
        for (int l = 1; l <= numloci; l++) {
            for (int a = 0; a < numalleles[l]; a++) nextp[p][l][a] = pmat[p][l][a];
        }
    }
}

void initPopulationCounts() {
    for (int i = 1; i <= numinds; i++) popsums[genosample[i].samppop]++;
    gampopsum = 0.0;
    for (int p = 1; p <= numpops; p++) gampopsum += gammln(static_cast<float>(popsums[p] + 1.0));
}

}  // namespace

void initChain() {
    maxminit = 0.25;
    Finit = 0.1;
    anc = 3;
    numdivsp = numdivsm = numdivsF = 20;
    counter = 0;
    minfreq = 0.0;
    for (int i = 1; i <= numinds; i++) {
        for (int l = 1; l <= numloci; l++) indllgenold[i][l] = indllgennew[i][l] = 0.0;
    }
    for (int p = 1; p <= numpops; p++) popsums[p] = 0;

    initGenotypes();
    initInbreeding();
    initMigrationRates();
    initAncestries();
    initAlleleFrequencies();
    initPopulationCounts();

    printf("log-L(M,t): %g\n", loglikmt(anc, numinds, numpops, genosample, migmat, gampopsum));
    printf("log-L(X): %g\n",
           loglikgeno(numinds, numpops, numloci, genosample, migmat, pmat, Fvalue));
    likmtold = loglikmt(anc, numinds, numpops, genosample, migmat, gampopsum);
    for (int i = 1; i <= numinds; i++) {
        for (int l = 1; l <= numloci; l++) {
            indllgenold[i][l] = indloglikgeno(i, l, genosample, migmat, pmat, Fvalue);
            indllgennew[i][l] = indllgenold[i][l];
        }
    }
    likgenold = loglikgenosum(numinds, numloci, indllgenold);
}

void runChain() {
    if (numits > 0) prepareMoves();
    for (int iteration = 0; iteration < numits; iteration++) {
        if (iteration % sampfreq == 0) {
            printf("This is iteration #%d\n", iteration);
            fflush(stdout);
        }
        chainIteration();
        if (iteration > burnin && iteration % sampfreq == 0) {
            settleGenotypeTotal();
            recordSample();
        }
    }
    if (numits > 0) settleGenotypeTotal();
}

void resetChainState() {
    discardDeferredTotal();
    std::memset(genochange, 0, sizeof genochange);
    std::memset(popsums, 0, sizeof popsums);
    std::memset(pmat, 0, sizeof pmat);
    std::memset(nextp, 0, sizeof nextp);
    std::memset(Fvalue, 0, sizeof Fvalue);
    std::memset(Fnew, 0, sizeof Fnew);
    std::memset(migmat, 0, sizeof migmat);
    std::memset(cmigmat, 0, sizeof cmigmat);
    std::memset(indllgenold, 0, sizeof indllgenold);
    std::memset(indllgennew, 0, sizeof indllgennew);
    std::memset(pophists, 0, sizeof pophists);
    gampopsum = likgenold = likgennew = likmtold = likmtnew = 0.0;
    rvx = modp = sumallfreq = allelesizemin = modF = modm = summadj = adjconst = migsizemin = 0.0;
    cpop = cloc = callele = cind = cpopb = cmissingdata = pop2change = mcounter = 0;
    likdataadj = 0.0f;
    pchange = Fchange = mchange = 0;
}
