#include "mcmc/moves.h"

#include <cmath>

#include "app/settings.h"
#include "mcmc/chain.h"
#include "model/likelihood.h"
#include "model/random.h"

namespace {

double draw() {
    rvx = drawDeviate();
    return rvx;
}

// The acceptance tests of the moves; they differ only in where the
// boundary cases fall. A log ratio that is not a number is rejected after
// its deviate has been drawn.
bool acceptStrictPositive(double d) {  // allele frequency, inbreeding
    if (d > 0) return true;
    return draw() <= std::exp(d);
}
bool acceptNonNegativeStrict(double d) {  // missing genotype, ancestry
    if (d >= 0) return true;
    return draw() < std::exp(d);
}
bool acceptNonNegative(double d) {  // migration rate
    if (d >= 0) return true;
    return draw() <= std::exp(d);
}

double stepOf(double u, double delta) { return 2 * u * delta - delta; }

// Proposed frequency of the chosen allele, reflected at F/(F-1) (negative F
// only), at the lower bound and at 1.
double reflectFrequency(double p, double step, double F, double B) {
    const double x = p + step;
    if (F < 0 && x < B) return 2 * B - step - p;
    if (x < minfreq) return 2 * minfreq - step - p;
    if (x > 1) return 2 - x;
    return x;
}

// The other alleles of the locus share 1 - p' in proportion to their
// current frequencies.
void rescaleOtherAlleles(const double* current, double* proposed, int n, int chosen, double s) {
    const double rest = 1 - proposed[chosen];
    for (int a = 0; a < n; a++) {
        if (a == chosen) continue;
        if (s == 0) {
            proposed[a] = rest / (n - 1);
        } else if (s < 0.05) {
            proposed[a] = std::exp(std::log(rest) + std::log(current[a]) - std::log(s));
        } else {
            proposed[a] = rest * current[a] / s;
        }
    }
}

double smallestFrequency(const double* freq, int n) {
    double smallest = 1.0;
    for (int a = 0; a < n; a++) {
        if (freq[a] < smallest) smallest = freq[a];
    }
    return smallest;
}

bool usesPopulationFrequencies(const gdata& ind, int pop) {
    if (ind.age == 2) return ind.samppop == pop || ind.ancpop == pop;
    return ind.ancpop == pop;
}

}  // namespace

void moveAlleleFrequency() {
    cpop = uniformChoice(draw(), numpops) + 1;
    cloc = uniformChoice(draw(), numloci) + 1;
    const int n = numalleles[cloc];
    callele = uniformChoice(draw(), n);
    modp = stepOf(draw(), deltap);

    const double* current = pmat[cpop][cloc];
    double* proposed = nextp[cpop][cloc];
    const double F = Fvalue[cpop];
    const double B = F / (F - 1);
    sumallfreq = 0.0;
    for (int a = 0; a < n; a++) {
        if (a != callele) sumallfreq += current[a];
    }
    for (;;) {
        proposed[callele] = reflectFrequency(current[callele], modp, F, B);
        rescaleOtherAlleles(current, proposed, n, callele, sumallfreq);
        allelesizemin = smallestFrequency(proposed, n);
        if (!(allelesizemin < B || allelesizemin < minfreq)) break;
        modp = stepOf(draw(), deltap);
    }

    for (int i = 1; i <= numinds; i++) {
        if (usesPopulationFrequencies(genosample[i], cpop)) {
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

namespace {

bool isResidentOf(const gdata& ind, int pop) { return ind.ancpop == pop && ind.age <= 1; }

double smallestPopulationFrequency(int pop) {
    double smallest = 1.0;
    for (int l = 1; l <= numloci; l++) {
        for (int a = 0; a < numalleles[l]; a++) {
            if (pmat[pop][l][a] < smallest) smallest = pmat[pop][l][a];
        }
    }
    return smallest;
}

}  // namespace

void moveInbreeding() {
    cpop = uniformChoice(draw(), numpops) + 1;
    allelesizemin = smallestPopulationFrequency(cpop);
    modF = stepOf(draw(), deltaF);

    const double F = Fvalue[cpop];
    const double x = F + modF;
    const double B = allelesizemin / (allelesizemin - 1);
    if (x < B) {
        Fnew[cpop] = 2 * B - modF - F;
    } else if (x > 1) {
        Fnew[cpop] = 2 - x;
    } else {
        Fnew[cpop] = x;
    }

    for (int i = 1; i <= numinds; i++) {
        if (!isResidentOf(genosample[i], cpop)) continue;
        for (int l = 1; l <= numloci; l++) {
            indllgennew[i][l] = indloglikgeno(i, l, genosample, migmat, pmat, Fnew);
        }
    }
    likgennew = loglikgenosum(numinds, numloci, indllgennew);
    double d = likgennew - likgenold;
    // An F of 1 or more, or one below the bound that the population's
    // smallest frequency sets (reachable only with step sizes above 1), would
    // leave no allele-frequency proposal that passes the bound F/(F-1), and
    // the next allele-frequency move would redraw for ever: such a proposal
    // is rejected outright, after its acceptance deviate.
    if (Fnew[cpop] >= 1 || Fnew[cpop] < B) d = -INFINITY;

    const bool accepted = acceptStrictPositive(d);
    for (int i = 1; i <= numinds; i++) {
        if (!isResidentOf(genosample[i], cpop)) continue;
        for (int l = 1; l <= numloci; l++) {
            if (accepted) {
                indllgenold[i][l] = indllgennew[i][l];
            } else {
                indllgennew[i][l] = indllgenold[i][l];
            }
        }
    }
    if (accepted) {
        likgenold = likgennew;
        Fvalue[cpop] = Fnew[cpop];
        Fchange++;
    } else {
        Fnew[cpop] = Fvalue[cpop];
    }
}

void moveMissingGenotype() {
    cmissingdata = uniformChoice(draw(), missingdata) + 1;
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

    int32_t* proposed = genochange[ci].geno[cl];
    const int32_t* current = genosample[ci].geno[cl];
    for (int c = 0; c < 2; c++) {
        callele = uniformChoice(draw(), numalleles[cl]);
        proposed[c] = callele;
    }
    indllgennew[ci][cl] = indloglikgeno(ci, cl, genochange, migmat, pmat, Fvalue);

    const bool currentHomozygous = current[0] == current[1];
    const bool proposedHomozygous = proposed[0] == proposed[1];
    if (currentHomozygous && !proposedHomozygous) {
        likdataadj = static_cast<float>(std::log(0.5));
    } else if (!currentHomozygous && proposedHomozygous) {
        likdataadj = static_cast<float>(std::log(2.0));
    } else {
        likdataadj = 0.0f;
    }

    likgennew = loglikgenosum(numinds, numloci, indllgennew);
    const double d = (likgennew - likgenold) + likdataadj;
    if (acceptNonNegativeStrict(d)) {
        likgenold = likgennew;
        indllgenold[ci][cl] = indllgennew[ci][cl];
        genosample[ci].geno[cl][0] = proposed[0];
        genosample[ci].geno[cl][1] = proposed[1];
    } else {
        indllgennew[ci][cl] = indllgenold[ci][cl];
        proposed[0] = current[0];
        proposed[1] = current[1];
    }
}

namespace {

// A resident becomes a migrant from one of the other K-1 populations, each
// with probability 1/(K-1).
void proposeMigrantStatus(gdata& proposal, int sampled, int K) {
    draw();  // this deviate decides nothing, but it is part of the stream
    proposal.age = 2;
    const double u = draw();
    for (int i = 0; i <= K - 2; i++) {
        if (static_cast<double>(i) / (K - 1) < u) pop2change = i + 1;
    }
    if (pop2change >= sampled) pop2change++;
    proposal.ancpop = pop2change;
}

// A migrant becomes a resident with probability 1/(K-1), or else a migrant
// from a population other than its sampled and its current source one.
void proposeNewStatusOfMigrant(gdata& proposal, int sampled, int source, int K) {
    const double u = draw();
    if (u > 1.0 / (K - 1)) {
        proposal.age = 2;
        do {
            cpop = uniformChoice(draw(), K) + 1;
        } while (cpop == sampled || cpop == source);
        proposal.ancpop = cpop;
    } else {
        proposal.age = 0;
        proposal.ancpop = sampled;
    }
}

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

void moveAncestry() {
    cind = uniformChoice(draw(), numinds) + 1;
    const int s = genosample[cind].samppop;
    const int a = genosample[cind].ancpop;
    if (a == s) {
        proposeMigrantStatus(genochange[cind], s, numpops);
    } else {
        proposeNewStatusOfMigrant(genochange[cind], s, a, numpops);
    }

    countAncestryClasses();
    for (int l = 1; l <= numloci; l++) {
        indllgennew[cind][l] = indloglikgeno(cind, l, genochange, migmat, pmat, Fvalue);
    }
    likgennew = loglikgenosum(numinds, numloci, indllgennew);
    likmtnew = loglikmt(anc, numinds, numpops, genochange, migmat, gampopsum);
    const double d = ((likmtnew + likgennew) - likmtold - likgenold) +
                     logprMadj(cind, pophists, genosample, genochange);

    if (acceptNonNegativeStrict(d)) {
        likgenold = likgennew;
        likmtold = likmtnew;
        for (int l = 1; l <= numloci; l++) indllgenold[cind][l] = indllgennew[cind][l];
        genosample[cind].ancpop = genochange[cind].ancpop;
        genosample[cind].age = genochange[cind].age;
    } else {
        for (int l = 1; l <= numloci; l++) indllgennew[cind][l] = indllgenold[cind][l];
        genochange[cind].ancpop = genosample[cind].ancpop;
        genochange[cind].age = genosample[cind].age;
    }
}

namespace {

constexpr double twoThirds = 2.0 / 3.0;
constexpr double fourThirds = 4.0 / 3.0;

// Non-migrant share reflected at 2/3 and at its upper bound.
double reflectNonMigrantShare(double x, double upper) {
    if (x <= twoThirds) return fourThirds - x;
    if (x > upper) return 2 * upper - x;
    return x;
}

// Proposal with exactly two populations: the other rate balances the column.
void proposeTwoPopulationColumn() {
    const int q = (draw() > 0.5) ? 2 : 1;
    const int r = (q == 1) ? 2 : 1;
    cpopb = q;
    modm = stepOf(draw(), deltam);
    const double x = migmat[q][q] + modm;
    cmigmat[q][q] = reflectNonMigrantShare(x, 1 - minfreq);
    cmigmat[r][q] = 1 - cmigmat[q][q];
}

void proposeNonMigrantShare(int q, int K) {
    const double D = migmat[q][q];
    const double W = 1 - (K - 1) * minfreq;
    modm = stepOf(draw(), deltam);
    cmigmat[q][q] = reflectNonMigrantShare(D + modm, W);
    summadj = 0.0;
    for (int r = 1; r <= K; r++) {
        if (r != q) summadj += migmat[r][q];
    }
    const double rest = 1 - cmigmat[q][q];
    for (int r = 1; r <= K; r++) {
        if (r == q) continue;
        if (summadj == 0) {
            cmigmat[r][q] = rest / (K - 1);
        } else if (summadj < 0.05) {
            cmigmat[r][q] = std::exp(std::log(migmat[r][q]) + std::log(rest) - std::log(summadj));
        } else {
            cmigmat[r][q] = rest * migmat[r][q] / summadj;
        }
    }
}

void proposeMigrantRate(int j, int q, int K) {
    const double D = migmat[q][q];
    const double M = migmat[j][q];
    const double U = 1 - (K - 2) * minfreq;
    const double V = U - D;
    const double u = draw();
    if (D >= U - deltaminit) deltam = U - D;
    modm = stepOf(u, deltam);
    const double x = M + modm;
    if (x < minfreq) {
        cmigmat[j][q] = 2 * minfreq - modm - M;
    } else if (x >= V) {
        cmigmat[j][q] = 2 * V - x;
    } else {
        cmigmat[j][q] = x;
    }
    summadj = 0.0;
    for (int r = 1; r <= K; r++) {
        if (r != j && r != q) summadj += migmat[r][q];
    }
    const bool small = summadj < 0.05;
    if (small) {
        adjconst = std::exp(std::log(1 - D - cmigmat[j][q]) - std::log(summadj));
    } else {
        adjconst = (1 - D - cmigmat[j][q]) / summadj;
    }
    for (int r = 1; r <= K; r++) {
        if (r == j || r == q) continue;
        if (small) {
            cmigmat[r][q] = std::exp(std::log(migmat[r][q]) + std::log(adjconst));
        } else {
            cmigmat[r][q] = adjconst * migmat[r][q];
        }
    }
    cmigmat[q][q] = D;
}

double smallestMigrantRate(int q, int K) {
    double smallest = 1.0;
    for (int r = 1; r <= K; r++) {
        if (r != q && cmigmat[r][q] < smallest) smallest = cmigmat[r][q];
    }
    return smallest;
}

}  // namespace

void moveMigrationRate() {
    const int K = numpops;
    int q;
    if (K == 2) {
        proposeTwoPopulationColumn();
        q = cpopb;
    } else {
        cpop = uniformChoice(draw(), K) + 1;
        cpopb = uniformChoice(draw(), K) + 1;
        const int j = cpop;
        q = cpopb;
        do {
            if (j == q) {
                proposeNonMigrantShare(q, K);
            } else {
                proposeMigrantRate(j, q, K);
            }
            migsizemin = smallestMigrantRate(q, K);
        } while (migsizemin < minfreq);
    }

    likmtnew = loglikmt(anc, numinds, numpops, genosample, cmigmat, gampopsum);
    const double d = likmtnew - likmtold;
    if (acceptNonNegative(d)) {
        mchange++;
        likmtold = likmtnew;
        for (int r = 1; r <= K; r++) migmat[r][q] = cmigmat[r][q];
    } else {
        for (int r = 1; r <= K; r++) cmigmat[r][q] = migmat[r][q];
    }
}
