#include "mcmc/proposals.h"

#include <cmath>

#include "app/settings.h"
#include "mcmc/chain.h"
#include "model/random.h"

double draw() {
    rvx = drawDeviate();
    return rvx;
}

bool acceptStrictPositive(double d) {
    if (d > 0) return true;
    return draw() <= std::exp(d);
}

bool acceptNonNegativeStrict(double d) {
    if (d >= 0) return true;
    return draw() < std::exp(d);
}

bool acceptNonNegative(double d) {
    if (d >= 0) return true;
    return draw() <= std::exp(d);
}

namespace {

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
// current frequencies (in logarithms when their sum s is small).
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

}  // namespace

void proposeAlleleFrequencies() {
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
}

bool usesPopulationFrequencies(int ind, int pop) {
    const gdata& g = genosample[ind];
    if (g.age == 2) return g.samppop == pop || g.ancpop == pop;
    return g.ancpop == pop;
}

bool isResidentOf(int ind, int pop) {
    return genosample[ind].ancpop == pop && genosample[ind].age <= 1;
}

double smallestPopulationFrequency(int pop) {
    double smallest = 1.0;
    for (int l = 1; l <= numloci; l++) {
        for (int a = 0; a < numalleles[l]; a++) {
            if (pmat[pop][l][a] < smallest) smallest = pmat[pop][l][a];
        }
    }
    return smallest;
}

bool proposeInbreeding(double (*smallestFrequencyOf)(int pop)) {
    cpop = uniformChoice(draw(), numpops) + 1;
    allelesizemin = smallestFrequencyOf(cpop);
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
    // An F of 1 or more, or one below the bound that the population's
    // smallest frequency sets (reachable only with step sizes above 1), would
    // leave no allele-frequency proposal that passes the bound F/(F-1), and
    // the next allele-frequency move would redraw for ever.
    return !(Fnew[cpop] >= 1 || Fnew[cpop] < B);
}

void chooseMissingGenotype() { cmissingdata = uniformChoice(draw(), missingdata) + 1; }

void proposeMissingAlleles(int ind, int locus) {
    int32_t* proposed = genochange[ind].geno[locus];
    const int32_t* current = genosample[ind].geno[locus];
    for (int c = 0; c < 2; c++) {
        callele = uniformChoice(draw(), numalleles[locus]);
        proposed[c] = callele;
    }
    const bool currentHomozygous = current[0] == current[1];
    const bool proposedHomozygous = proposed[0] == proposed[1];
    if (currentHomozygous && !proposedHomozygous) {
        likdataadj = static_cast<float>(std::log(0.5));
    } else if (!currentHomozygous && proposedHomozygous) {
        likdataadj = static_cast<float>(std::log(2.0));
    } else {
        likdataadj = 0.0f;
    }
}

void settleRow(bool accepted, int ind) {
    for (int l = 1; l <= numloci; l++) {
        if (accepted) {
            indllgenold[ind][l] = indllgennew[ind][l];
        } else {
            indllgennew[ind][l] = indllgenold[ind][l];
        }
    }
}

void settleInbreeding(bool accepted) {
    if (accepted) {
        likgenold = likgennew;
        Fvalue[cpop] = Fnew[cpop];
        Fchange++;
    } else {
        Fnew[cpop] = Fvalue[cpop];
    }
}

void settleMissingGenotype(bool accepted, int ind, int locus) {
    int32_t* proposed = genochange[ind].geno[locus];
    int32_t* current = genosample[ind].geno[locus];
    if (accepted) {
        likgenold = likgennew;
        indllgenold[ind][locus] = indllgennew[ind][locus];
        current[0] = proposed[0];
        current[1] = proposed[1];
    } else {
        indllgennew[ind][locus] = indllgenold[ind][locus];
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

}  // namespace

void proposeAncestry() {
    cind = uniformChoice(draw(), numinds) + 1;
    const int s = genosample[cind].samppop;
    const int a = genosample[cind].ancpop;
    if (a == s) {
        proposeMigrantStatus(genochange[cind], s, numpops);
    } else {
        proposeNewStatusOfMigrant(genochange[cind], s, a, numpops);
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

// With exactly two populations the other rate balances the column.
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

void proposeMigrationColumn() {
    const int K = numpops;
    if (K == 2) {
        proposeTwoPopulationColumn();
        return;
    }
    cpop = uniformChoice(draw(), K) + 1;
    cpopb = uniformChoice(draw(), K) + 1;
    const int j = cpop;
    const int q = cpopb;
    do {
        if (j == q) {
            proposeNonMigrantShare(q, K);
        } else {
            proposeMigrantRate(j, q, K);
        }
        migsizemin = smallestMigrantRate(q, K);
    } while (migsizemin < minfreq);
}
