#include "mcmc/moves.h"

#include <cmath>
#include <cstring>

#include "app/settings.h"
#include "mcmc/chain.h"
#include "mcmc/proposals.h"
#include "mcmc/ratiobound.h"
#include "model/likelihood.h"
#include "model/random.h"

namespace {

// Current cells of indllgenold that are NaN, +inf or above 0, as last
// counted (an overcount until the next count): while there is one, no bound
// on the genotype total holds.
int cellsOutsideBound = 0;

// gammln(c + 1) for every count c an ancestry class can hold.
double logGammaOfCount[MAXINDS + 1];

// For the current migration matrix, the argument of each class's logarithm:
// pi = 2m/(1-m) of the rate from q into j, and on the diagonal the resident
// share 1 - (sum of pi into j). The logarithm is taken only once a class
// holds individuals: an empty class with a finite logarithm adds nothing.
struct ClassRate {
    double argument;
    double log;
    bool logKnown;
};
ClassRate classRate[MAXPOPS][MAXPOPS];

// What a migration-rate proposal changes of its column, kept to restore it.
struct SavedClass {
    ClassRate rate;
    double term;
    bool added;
};
SavedClass savedColumn[MAXPOPS];

// ln of every current allele frequency, and the smallest frequency of each
// population at each locus.
double logfreq[MAXPOPS][MAXLOCI][MAXALLELES];
double smallestAtLocus[MAXPOPS][MAXLOCI];

// The missing genotypes in their numbering order.
int missingInd[(MAXINDS - 1) * (MAXLOCI - 1) + 1];
int missingLoc[(MAXINDS - 1) * (MAXLOCI - 1) + 1];

// For each population, in increasing individual number: the individuals whose
// genotype probability uses its frequencies, and its residents.
int usersOf[MAXPOPS][MAXINDS];
int numUsers[MAXPOPS];
int residentsOf[MAXPOPS][MAXINDS];
int numResidents[MAXPOPS];

// ln(1 - F) of every population's current F.
double logOneMinusF[MAXPOPS];

// ln of the proposed frequencies of the allele-frequency move's locus.
double proposedLogfreq[MAXALLELES];

// Homozygote terms of a proposal, computed once per allele.
double homozygoteTerm[MAXLOCI][MAXALLELES];
int homozygoteStamp[MAXLOCI][MAXALLELES];
int inbreedingStamp = 0;

const double ln2 = std::log(2.0);

void insertSorted(int* list, int& count, int ind) {
    int k = count;
    while (k > 0 && list[k - 1] > ind) {
        list[k] = list[k - 1];
        k--;
    }
    list[k] = ind;
    count++;
}

void removeSorted(int* list, int& count, int ind) {
    int k = 0;
    while (list[k] != ind) k++;
    std::memmove(list + k, list + k + 1, sizeof(int) * (count - k - 1));
    count--;
}

void addToLists(int ind) {
    const gdata& g = genosample[ind];
    for (int p = 1; p <= numpops; p++) {
        if (usesPopulationFrequencies(ind, p)) insertSorted(usersOf[p], numUsers[p], ind);
    }
    if (isResidentOf(ind, g.ancpop)) insertSorted(residentsOf[g.ancpop], numResidents[g.ancpop], ind);
}

void removeFromLists(int ind) {
    const gdata& g = genosample[ind];
    for (int p = 1; p <= numpops; p++) {
        if (usesPopulationFrequencies(ind, p)) removeSorted(usersOf[p], numUsers[p], ind);
    }
    if (isResidentOf(ind, g.ancpop)) removeSorted(residentsOf[g.ancpop], numResidents[g.ancpop], ind);
}

void columnRates(const double m[][MAXPOPS], int q) {
    double sum = 0.0;
    for (int r = 1; r <= numpops; r++) {
        if (r == q) continue;
        const double pi = 2 * m[r][q] / (1 - m[r][q]);
        classRate[r][q] = {pi, 0.0, false};
        sum += pi;
    }
    classRate[q][q] = {1 - sum, 0.0, false};
}

void locusFrequencyLogs(int pop, int locus) {
    double smallest = 1.0;
    for (int a = 0; a < numalleles[locus]; a++) {
        logfreq[pop][locus][a] = std::log(pmat[pop][locus][a]);
        if (pmat[pop][locus][a] < smallest) smallest = pmat[pop][locus][a];
    }
    smallestAtLocus[pop][locus] = smallest;
}

double cachedSmallestFrequency(int pop) {
    double smallest = 1.0;
    for (int l = 1; l <= numloci; l++) {
        if (smallestAtLocus[pop][l] < smallest) smallest = smallestAtLocus[pop][l];
    }
    return smallest;
}

// The terms of the ancestry log-likelihood, each formed as loglikmt forms
// it: for q != j the migrant class of source q in j, c * ln(pi[q][j]) -
// gammln(c + 1), held in classTerm[q][j]; on the diagonal the residents of j,
// c * ln(1 - sum of pi[.][j]) - gammln(c + 1).
double classTerm[MAXPOPS][MAXPOPS];

// An empty class adds 0 * ln(pi) - gammln(1): a zero when the logarithm is
// finite and gammln(1) is 0, and adding a zero leaves the total (never a
// negative zero) as it is. Only the other terms are added: their places in
// the summing order, as q * MAXPOPS + j with the diagonal after all the
// migrant classes, are kept in increasing order in termsAdded.
constexpr int diagonalBase = MAXPOPS * MAXPOPS;
bool emptyClassAddsZero = false;
bool termAdded[diagonalBase + MAXPOPS];
int termsAdded[diagonalBase + MAXPOPS];
int numTermsAdded = 0;
const double* termAt[diagonalBase + MAXPOPS];

int termPlace(int q, int j) { return q == j ? diagonalBase + j : q * MAXPOPS + j; }

void changeTermMembership(int place, bool added) {
    termAdded[place] = added;
    if (added) {
        insertSorted(termsAdded, numTermsAdded, place);
    } else {
        removeSorted(termsAdded, numTermsAdded, place);
    }
}

inline void includeTerm(int place, bool added) {
    if (termAdded[place] != added) changeTermMembership(place, added);
}

void updateClassTerm(int q, int j) {
    const int c = q == j ? pophists[j][j][0] : pophists[j][q][2];
    ClassRate& rate = classRate[q][j];
    const bool finiteLog = rate.argument > 0 && rate.argument < INFINITY;
    if (c == 0 && emptyClassAddsZero && finiteLog) {
        includeTerm(termPlace(q, j), false);
        return;
    }
    if (!rate.logKnown) {
        rate.log = std::log(rate.argument);
        rate.logKnown = true;
    }
    classTerm[q][j] = c * rate.log - logGammaOfCount[c];
    includeTerm(termPlace(q, j), true);
}

void updateColumnTerms(int j) {
    for (int q = 1; q <= numpops; q++) updateClassTerm(q, j);
}

// The term of the class an individual falls in (migrants of age 2 and residents).
void updateTermOf(const gdata& g) {
    if (g.age == 2 || (g.age == 0 && g.ancpop == g.samppop)) updateClassTerm(g.ancpop, g.samppop);
}

// The ancestry log-likelihood in loglikmt's order: the migrant classes, q
// outer and j inner, then the residents of each population.
double ancestryLogLikelihood() {
    double total = gampopsum;
    for (int k = 0; k < numTermsAdded; k++) total += *termAt[termsAdded[k]];
    return total;
}

void prepareClassTerms() {
    emptyClassAddsZero = logGammaOfCount[0] == 0.0;
    numTermsAdded = 0;
    for (int place = 0; place < diagonalBase + MAXPOPS; place++) termAdded[place] = false;
    for (int q = 1; q <= numpops; q++) {
        for (int j = 1; j <= numpops; j++) termAt[termPlace(q, j)] = &classTerm[q][j];
    }
    for (int j = 1; j <= numpops; j++) updateColumnTerms(j);
}

void moveClass(const gdata& from, const gdata& to) {
    pophists[from.samppop][from.ancpop][from.age]--;
    pophists[to.samppop][to.ancpop][to.age]++;
}

// The genotype term of a resident from the logarithms of its population's
// frequencies at the locus (logs) and of 1 - F: the same additions as the
// resident case of indloglikgeno. Homozygote terms are kept per allele for
// the current proposal (stamp).
double residentTerm(const double* freq, const double* logs, int locus, int a, int b,
                    double lnOneMinusF, double F) {
    if (a != b) return ln2 + logs[a] + logs[b] + lnOneMinusF;
    if (homozygoteStamp[locus][a] != inbreedingStamp) {
        const double g = freq[a];
        homozygoteTerm[locus][a] = std::log(g * g * (1 - F) + g * F);
        homozygoteStamp[locus][a] = inbreedingStamp;
    }
    return homozygoteTerm[locus][a];
}

bool isResident(const gdata& g) { return g.ancpop == g.samppop; }

int countCellsOutsideBound(const double table[][MAXLOCI]) {
    int count = 0;
    for (int i = 1; i <= numinds; i++) {
        for (int l = 1; l <= numloci; l++) count += !(table[i][l] <= 0.0);
    }
    return count;
}

// The bound on the genotype change of a proposal in the current chain.
double changeBound(const CellChange& change) {
    return changeBound(change, static_cast<double>(numinds) * numloci, likgenold, cellsOutsideBound);
}

// Accepted proposals decided by their bound leave the exact genotype total
// to be formed, by the literal re-sum, when it is needed: before a decision
// that needs it, before a sample and at the end of the chain. Until then
// likgenold is the current total up to the rounding of the changes added to
// it, well inside the bounds.
bool totalDeferred = false;

DecisionCounts counts;

// Takes an accepted proposal of the given change, its total left to be formed.
void takeAccepted(const CellChange& change) {
    totalDeferred = true;
    likgennew = likgenold + change.delta;
}

// The literal decision from the exact log ratio d, drawing a deviate when d
// does not decide at once.
bool decideExactly(Boundary boundary, double d) {
    return acceptsAtOnce(boundary, d) || acceptsAfterDeviate(boundary, draw(), std::exp(d));
}

// Deciding a proposal without its exact genotype total: when the estimate of
// its log ratio stands more than the proven bound (mcmc/ratiobound.h) clear
// of the point where the decision turns (0 for accepting without a deviate,
// the drawn deviate against exp(d) after it), the decision is the literal one
// and the proposal is never summed. Otherwise the exact total is formed by
// the literal re-sum and the decision made from it.
//
// Decides a genotype proposal whose cells are in indllgennew. estimate and
// bound describe d; identicalRatio is d when every proposed cell equals the
// current one (NaN where the move's d then still needs the total); ratioOf
// gives the exact d from the exact proposed total. On acceptance likgennew is
// the proposed total (exact, or up to the rounding of the deferred changes).
template <class RatioOf>
bool decideProposal(Boundary boundary, double estimate, double bound, const CellChange& change,
                    double identicalRatio, RatioOf ratioOf) {
    if (change.identical && !std::isnan(identicalRatio) && std::isfinite(likgenold) && cellsOutsideBound == 0) {
        // The proposed total is the current one, bit for bit.
        counts.byBound++;
        likgennew = likgenold;
        return decideExactly(boundary, identicalRatio);
    }
    bool drawn = false;
    double u = 0.0;
    if (std::isfinite(estimate) && bound < INFINITY) {
        if (estimate - bound > 0) {
            counts.byBound++;
            takeAccepted(change);
            return true;
        }
        if (estimate + bound < 0) {
            u = draw();
            drawn = true;
            const double low = std::exp(estimate - bound) * (1 - 0x1p-48);
            const double high = std::exp(estimate + bound) * (1 + 0x1p-48);
            if (acceptsAfterDeviate(boundary, u, low)) {
                counts.byBound++;
                takeAccepted(change);
                return true;
            }
            if (!acceptsAfterDeviate(boundary, u, high)) {
                counts.byBound++;
                return false;
            }
        }
    }
    counts.exactly++;
    settleGenotypeTotal();
    likgennew = loglikgenosum(numinds, numloci, indllgennew);
    const double d = ratioOf(likgennew);
    const bool accepted = drawn ? acceptsAfterDeviate(boundary, u, std::exp(d)) : decideExactly(boundary, d);
    if (accepted) cellsOutsideBound = countCellsOutsideBound(indllgennew);
    return accepted;
}

double genotypeRatio(double total) { return total - likgenold; }

}  // namespace

void settleGenotypeTotal() {
    if (!totalDeferred) return;
    likgenold = loglikgenosum(numinds, numloci, indllgenold);
    totalDeferred = false;
}

void discardDeferredTotal() { totalDeferred = false; }

void prepareMoves() {
    likgenold = loglikgenosum(numinds, numloci, indllgenold);
    cellsOutsideBound = countCellsOutsideBound(indllgenold);
    discardDeferredTotal();
    for (int c = 0; c <= MAXINDS; c++) logGammaOfCount[c] = gammln(static_cast<float>(c + 1.0));
    for (int q = 1; q <= numpops; q++) columnRates(migmat, q);
    for (int p = 1; p <= numpops; p++) logOneMinusF[p] = std::log(1 - Fvalue[p]);
    for (int p = 1; p <= numpops; p++) {
        for (int l = 1; l <= numloci; l++) locusFrequencyLogs(p, l);
    }
    int k = 0;
    for (int i = 1; i <= numinds; i++) {
        if (indmissing[i] != 1) continue;
        for (int l = 1; l <= numloci; l++) {
            if (datagone[i][l] != 1) continue;
            k++;
            missingInd[k] = i;
            missingLoc[k] = l;
        }
    }
    for (int p = 0; p < MAXPOPS; p++) numUsers[p] = numResidents[p] = 0;
    for (int i = 1; i <= numinds; i++) addToLists(i);
    std::memset(pophists, 0, sizeof pophists);
    for (int i = 1; i <= numinds; i++) {
        pophists[genosample[i].samppop][genosample[i].ancpop][genosample[i].age]++;
    }
    prepareClassTerms();
    std::memset(homozygoteStamp, 0, sizeof homozygoteStamp);
    inbreedingStamp = 0;
}

void moveAlleleFrequency() {
    proposeAlleleFrequencies();
    const int n = numalleles[cloc];
    const int* users = usersOf[cpop];
    const int count = numUsers[cpop];
    const double* proposed = nextp[cpop][cloc];
    for (int a = 0; a < n; a++) proposedLogfreq[a] = std::log(proposed[a]);
    inbreedingStamp++;
    CellChange change;
    for (int k = 0; k < count; k++) {
        const int i = users[k];
        const gdata& g = genosample[i];
        if (isResident(g)) {
            indllgennew[i][cloc] = residentTerm(proposed, proposedLogfreq, cloc, g.geno[cloc][0],
                                                g.geno[cloc][1], logOneMinusF[cpop], Fvalue[cpop]);
        } else {
            indllgennew[i][cloc] = indloglikgeno(i, cloc, genosample, migmat, nextp, Fvalue);
        }
        addChange(change, indllgennew[i][cloc], indllgenold[i][cloc]);
    }
    const bool accepted = decideProposal(
        Boundary::AcceptAbove, change.delta, changeBound(change), change, 0.0, genotypeRatio);
    if (accepted) {
        pchange++;
        likgenold = likgennew;
        for (int k = 0; k < count; k++) indllgenold[users[k]][cloc] = indllgennew[users[k]][cloc];
        for (int a = 0; a < n; a++) pmat[cpop][cloc][a] = nextp[cpop][cloc][a];
        for (int a = 0; a < n; a++) logfreq[cpop][cloc][a] = proposedLogfreq[a];
        smallestAtLocus[cpop][cloc] = allelesizemin;
    } else {
        for (int k = 0; k < count; k++) indllgennew[users[k]][cloc] = indllgenold[users[k]][cloc];
        for (int a = 0; a < n; a++) nextp[cpop][cloc][a] = pmat[cpop][cloc][a];
    }
}

void moveInbreeding() {
    const bool admissible = proposeInbreeding(cachedSmallestFrequency);
    const int* residents = residentsOf[cpop];
    const int count = numResidents[cpop];
    const double F = Fnew[cpop];
    const double lnOneMinusF = std::log(1 - F);
    inbreedingStamp++;
    CellChange change;
    for (int k = 0; k < count; k++) {
        const int i = residents[k];
        for (int l = 1; l <= numloci; l++) {
            const int32_t* pair = genosample[i].geno[l];
            indllgennew[i][l] = residentTerm(pmat[cpop][l], logfreq[cpop][l], l, pair[0], pair[1],
                                             lnOneMinusF, F);
            addChange(change, indllgennew[i][l], indllgenold[i][l]);
        }
    }
    bool accepted;
    if (admissible) {
        accepted = decideProposal(
            Boundary::AcceptAbove, change.delta, changeBound(change), change, 0.0, genotypeRatio);
    } else {
        accepted = acceptStrictPositive(-INFINITY);
    }
    for (int k = 0; k < count; k++) settleRow(accepted, residents[k]);
    if (accepted) logOneMinusF[cpop] = lnOneMinusF;
    settleInbreeding(accepted);
}

void moveMissingGenotype() {
    chooseMissingGenotype();
    const int ci = missingInd[cmissingdata];
    const int cl = missingLoc[cmissingdata];
    mcounter = cmissingdata;
    proposeMissingAlleles(ci, cl);
    indllgennew[ci][cl] = indloglikgeno(ci, cl, genochange, migmat, pmat, Fvalue);
    CellChange change;
    addChange(change, indllgennew[ci][cl], indllgenold[ci][cl]);
    const double adjustment = likdataadj;
    const double bound = adjustedBound(changeBound(change), change, adjustment);
    const bool accepted = decideProposal(
        Boundary::AcceptFromZero, change.delta + adjustment, bound, change, 0.0 + adjustment,
        [&](double total) { return (total - likgenold) + likdataadj; });
    settleMissingGenotype(accepted, ci, cl);
}

void moveAncestry() {
    proposeAncestry();
    const double adjustment = logprMadj(cind, pophists, genosample, genochange);
    const gdata& proposal = genochange[cind];
    const int s = proposal.samppop;
    for (int l = 1; l <= numloci; l++) {
        const int a = proposal.geno[l][0];
        const int b = proposal.geno[l][1];
        if (isResident(proposal) && a != b) {
            indllgennew[cind][l] = ln2 + logfreq[s][l][a] + logfreq[s][l][b] + logOneMinusF[s];
        } else {
            indllgennew[cind][l] = indloglikgeno(cind, l, genochange, migmat, pmat, Fvalue);
        }
    }
    moveClass(genosample[cind], genochange[cind]);
    updateTermOf(genosample[cind]);
    updateTermOf(genochange[cind]);
    likmtnew = ancestryLogLikelihood();
    CellChange change;
    for (int l = 1; l <= numloci; l++) addChange(change, indllgennew[cind][l], indllgenold[cind][l]);
    const double estimate = ((likmtnew - likmtold) + change.delta) + adjustment;
    const double bound = ancestryBound(changeBound(change), change, likgenold, likmtnew, likmtold, adjustment);
    const bool accepted = decideProposal(
        Boundary::AcceptFromZero, estimate, bound, change, NAN,
        [&](double total) { return ((likmtnew + total) - likmtold - likgenold) + adjustment; });
    settleRow(accepted, cind);
    if (accepted) {
        likgenold = likgennew;
        likmtold = likmtnew;
        removeFromLists(cind);
        genosample[cind].ancpop = genochange[cind].ancpop;
        genosample[cind].age = genochange[cind].age;
        addToLists(cind);
    } else {
        moveClass(genochange[cind], genosample[cind]);
        updateTermOf(genosample[cind]);
        updateTermOf(genochange[cind]);
        genochange[cind].ancpop = genosample[cind].ancpop;
        genochange[cind].age = genosample[cind].age;
    }
}

void moveMigrationRate() {
    proposeMigrationColumn();
    const int q = cpopb;
    const int K = numpops;
    for (int r = 1; r <= K; r++) {
        savedColumn[r] = {classRate[r][q], classTerm[r][q], termAdded[termPlace(r, q)]};
    }
    columnRates(cmigmat, q);
    updateColumnTerms(q);
    likmtnew = ancestryLogLikelihood();
    const double d = likmtnew - likmtold;
    if (acceptNonNegative(d)) {
        mchange++;
        likmtold = likmtnew;
        for (int r = 1; r <= K; r++) migmat[r][q] = cmigmat[r][q];
    } else {
        for (int r = 1; r <= K; r++) {
            cmigmat[r][q] = migmat[r][q];
            classRate[r][q] = savedColumn[r].rate;
            classTerm[r][q] = savedColumn[r].term;
            includeTerm(termPlace(r, q), savedColumn[r].added);
        }
    }
}

const DecisionCounts& decisionCounts() { return counts; }

void chainIteration() {
    moveAlleleFrequency();
    moveInbreeding();
    if (missingdata > 0) moveMissingGenotype();
    moveAncestry();
    moveMigrationRate();
    deltam = deltaminit;
}
