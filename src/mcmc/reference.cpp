#include "mcmc/reference.h"

#include <cmath>

#include "app/settings.h"
#include "mcmc/chain.h"
#include "mcmc/proposals.h"
#include "model/likelihood.h"

void referenceMoveAlleleFrequency() {
    proposeAlleleFrequencies();
    const int n = numalleles[cloc];
    for (int i = 1; i <= numinds; i++) {
        if (usesPopulationFrequencies(i, cpop)) {
            indllgennew[i][cloc] = indloglikgeno(i, cloc, genosample, migmat, nextp, Fvalue);
        }
    }
    likgennew = loglikgenosum(numinds, numloci, indllgennew);
    const double d = likgennew - likgenold;
    if (acceptStrictPositive(d)) {
        pchange++;
        likgenold = likgennew;
        for (int i = 1; i <= numinds; i++) indllgenold[i][cloc] = indllgennew[i][cloc];
        for (int a = 0; a < n; a++) pmat[cpop][cloc][a] = nextp[cpop][cloc][a];
    } else {
        for (int i = 1; i <= numinds; i++) indllgennew[i][cloc] = indllgenold[i][cloc];
        for (int a = 0; a < n; a++) nextp[cpop][cloc][a] = pmat[cpop][cloc][a];
    }
}

void referenceMoveInbreeding() {
    const bool admissible = proposeInbreeding(smallestPopulationFrequency);
    for (int i = 1; i <= numinds; i++) {
        if (!isResidentOf(i, cpop)) continue;
        for (int l = 1; l <= numloci; l++) {
            indllgennew[i][l] = indloglikgeno(i, l, genosample, migmat, pmat, Fnew);
        }
    }
    likgennew = loglikgenosum(numinds, numloci, indllgennew);
    const double d = admissible ? likgennew - likgenold : -INFINITY;
    const bool accepted = acceptStrictPositive(d);
    for (int i = 1; i <= numinds; i++) {
        if (isResidentOf(i, cpop)) settleRow(accepted, i);
    }
    settleInbreeding(accepted);
}

void referenceMoveMissingGenotype() {
    chooseMissingGenotype();
    int ci = 0, cl = 0;
    mcounter = 0;
    for (int i = 1; i <= numinds && ci == 0; i++) {
        if (indmissing[i] != 1) continue;
        for (int l = 1; l <= numloci; l++) {
            if (datagone[i][l] != 1) continue;
            mcounter++;
            if (mcounter == cmissingdata) {
                ci = i;
                cl = l;
                break;
            }
        }
    }
    proposeMissingAlleles(ci, cl);
    indllgennew[ci][cl] = indloglikgeno(ci, cl, genochange, migmat, pmat, Fvalue);
    likgennew = loglikgenosum(numinds, numloci, indllgennew);
    const double d = (likgennew - likgenold) + likdataadj;
    settleMissingGenotype(acceptNonNegativeStrict(d), ci, cl);
}

namespace {

void countAncestryClasses() {
    for (int s = 1; s <= numpops; s++) {
        for (int a = 1; a <= numpops; a++) {
            for (int t = 0; t <= 2; t++) pophists[s][a][t] = 0;
        }
    }
    for (int n = 1; n <= numinds; n++) {
        pophists[genosample[n].samppop][genosample[n].ancpop][genosample[n].age]++;
    }
}

}  // namespace

void referenceMoveAncestry() {
    proposeAncestry();
    countAncestryClasses();
    for (int l = 1; l <= numloci; l++) {
        indllgennew[cind][l] = indloglikgeno(cind, l, genochange, migmat, pmat, Fvalue);
    }
    likgennew = loglikgenosum(numinds, numloci, indllgennew);
    likmtnew = loglikmt(anc, numinds, numpops, genochange, migmat, gampopsum);
    const double d = ((likmtnew + likgennew) - likmtold - likgenold) +
                     logprMadj(cind, pophists, genosample, genochange);
    const bool accepted = acceptNonNegativeStrict(d);
    settleRow(accepted, cind);
    if (accepted) {
        likgenold = likgennew;
        likmtold = likmtnew;
        for (int n = 1; n <= numinds; n++) {
            genosample[n].ancpop = genochange[n].ancpop;
            genosample[n].age = genochange[n].age;
        }
    } else {
        for (int n = 1; n <= numinds; n++) {
            genochange[n].ancpop = genosample[n].ancpop;
            genochange[n].age = genosample[n].age;
        }
    }
}

void referenceMoveMigrationRate() {
    proposeMigrationColumn();
    const int q = cpopb;
    likmtnew = loglikmt(anc, numinds, numpops, genosample, cmigmat, gampopsum);
    const double d = likmtnew - likmtold;
    if (acceptNonNegative(d)) {
        mchange++;
        likmtold = likmtnew;
        for (int r = 1; r <= numpops; r++) migmat[r][q] = cmigmat[r][q];
    } else {
        for (int r = 1; r <= numpops; r++) cmigmat[r][q] = migmat[r][q];
    }
}

void referenceIteration() {
    referenceMoveAlleleFrequency();
    referenceMoveInbreeding();
    if (missingdata > 0) referenceMoveMissingGenotype();
    referenceMoveAncestry();
    referenceMoveMigrationRate();
    deltam = deltaminit;
}
