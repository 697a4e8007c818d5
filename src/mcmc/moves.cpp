#include "mcmc/moves.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <stdexcept>

#include "mcmc/fastlog.h"
#include "mcmc/proposals.h"
#include "mcmc/rounding_steps.h"
#include "model/likelihood.h"
#include "model/random.h"

namespace {

// The weight w = p (1 - p) / A of a homozygote class of frequency p whose
// argument is A under the current F: under F' its cells move by
// ln(1 + w (F' - F)) (docs/speed-bounds.md, 6b).
inline double homozygoteWeight(double p, double argument) { return p * (1 - p) / argument; }

// A resident's cell at a locus from its population's kept logarithms and
// homozygote terms there (base: the locus's first allele): the value that
// genotypeLogLikelihood gives, bit for bit.
double residentTerm(const double* logs, const double* terms, size_t base, int a, int b, double lnOneMinusF) {
    const double heterozygote = residentHeterozygoteTerm(logs[base + a], logs[base + b], lnOneMinusF);
    return chooseWithoutBranch(a != b, heterozygote, terms[base + a]);
}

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

}  // namespace

void FastMoves::PopulationLists::reserve(const std::vector<int>& capacities) {
    start.assign(capacities.size() + 1, 0);
    for (size_t p = 0; p < capacities.size(); p++) start[p + 1] = start[p] + capacities[p];
    members.assign(start.back(), 0);
    sizes.assign(capacities.size(), 0);
}

void FastMoves::PopulationLists::insert(int pop, int ind) {
    if (start[pop] + sizes[pop] >= start[pop + 1]) throw std::logic_error("a population's list is full");
    insertSorted(members.data() + start[pop], sizes[pop], ind);
}

void FastMoves::PopulationLists::remove(int pop, int ind) { removeSorted(members.data() + start[pop], sizes[pop], ind); }

void FastMoves::addToLists(int ind) {
    const Individual& g = s_.individuals[ind];
    for (int p = 1; p <= s_.numPops; p++) {
        if (usesPopulationFrequencies(g, p) && residentPopulation(g) != p) migrantUsers_.insert(p, ind);
    }
    if (residentPopulation(g) != 0) residents_.insert(g.ancestry, ind);
}

void FastMoves::removeFromLists(int ind) {
    const Individual& g = s_.individuals[ind];
    for (int p = 1; p <= s_.numPops; p++) {
        if (usesPopulationFrequencies(g, p) && residentPopulation(g) != p) migrantUsers_.remove(p, ind);
    }
    if (residentPopulation(g) != 0) residents_.remove(g.ancestry, ind);
}

void FastMoves::columnRates(const MigrationMatrix& m, int q) {
    double sum = 0.0;
    for (int r = 1; r <= s_.numPops; r++) {
        if (r == q) continue;
        const double pi = migrantClassArgument(m[r][q]);
        classRate_[r][q] = {pi, 0.0, false};
        sum += pi;
    }
    classRate_[q][q] = {1 - sum, 0.0, false};
}

void FastMoves::locusFrequencyLogs(int pop, int locus) {
    double smallest = 1.0;
    const double* freq = s_.freq.at(pop, locus);
    double* logs = logfreq_.at(pop, locus);
    for (int a = 0; a < s_.layout.count(locus); a++) {
        logs[a] = std::log(freq[a]);
        if (freq[a] < smallest) smallest = freq[a];
    }
    setSmallestAt(pop, locus, smallest);
}

// Keeps the count per locus of populations whose smallest frequency there
// lies below 2^-400 (all of them before the first is set), and the
// population's smallest over its loci: lowered at once, formed anew when
// the locus that held it may have risen.
void FastMoves::setSmallestAt(int pop, int locus, double smallest) {
    double& kept = smallestAtLocus_[place(pop, locus)];
    tinySmallest_[locus] += static_cast<int>(!(smallest >= 0x1p-400)) - static_cast<int>(!(kept >= 0x1p-400));
    double& ofPopulation = smallestOfPopulation_[pop];
    if (smallest < ofPopulation) {
        ofPopulation = smallest;
    } else if (kept == ofPopulation && !(smallest == kept)) {
        smallestStale_[pop] = 1;
    }
    kept = smallest;
}

double FastMoves::cachedSmallestFrequency(int pop) const {
    if (!smallestStale_[pop]) return smallestOfPopulation_[pop];
    double smallest = 1.0;
    const double* row = &smallestAtLocus_[place(pop, 0)];
    for (int l = 1; l <= s_.numLoci_; l++) {
        if (row[l] < smallest) smallest = row[l];
    }
    smallestOfPopulation_[pop] = smallest;
    smallestStale_[pop] = 0;
    return smallest;
}

void FastMoves::changeTermMembership(int place, bool added) {
    termAdded_[place] = added;
    if (added) {
        insertSorted(termsAdded_.data(), numTermsAdded_, place);
    } else {
        removeSorted(termsAdded_.data(), numTermsAdded_, place);
    }
}

// The logarithm of the rate, once taken, is kept while the rate stands.
inline FastMoves::ClassTermValue FastMoves::classTermNow(int q, int j) {
    const int c = q == j ? s_.classCounts(j, j, 0) : s_.classCounts(j, q, 2);
    ClassRate& rate = classRate_[q][j];
    const bool finiteLog = rate.argument > 0 && rate.argument < INFINITY;
    if (c == 0 && emptyClassAddsZero_ && finiteLog) return {0.0, false};
    if (!rate.logKnown) {
        rate.log = std::log(rate.argument);
        rate.logKnown = true;
    }
    return {c * rate.log - logGammaOfCount_[c], true};
}

inline void FastMoves::updateClassTerm(int q, int j) {
    const ClassTermValue term = classTermNow(q, j);
    if (term.included) classTerm_[q][j] = term.value;
    includeTerm(termPlace(q, j), term.included);
}

void FastMoves::updateColumnTerms(int j) {
    for (int q = 1; q <= s_.numPops; q++) updateClassTerm(q, j);
}

// The term of the class an individual falls in (migrants of generation 2 and residents).
void FastMoves::updateTermOf(const Individual& g) {
    if (g.generation == 2 || (g.generation == 0 && isResident(g))) updateClassTerm(g.ancestry, g.sampled);
}

// The ancestry log-likelihood in loglikmt's order: the migrant classes, q
// outer and j inner, then the residents of each population. The magnitudes
// are summed beside it, off the chain of additions that the total waits on.
double FastMoves::literalTermSum(double& magnitude) const {
    double total = s_.gampopsum;
    magnitude = std::fabs(total);
    for (int k = 0; k < numTermsAdded_; k++) {
        const double term = *termAt_[termsAdded_[k]];
        total += term;
        magnitude += std::fabs(term);
    }
    return total;
}

double FastMoves::ancestryLogLikelihood() { return literalTermSum(proposedAncestryMagnitude_); }

// An accepted proposal's change of the terms, already written, taken into
// the ancestry log-likelihood: as its estimate, the literal sum being formed
// when a decision or a sample needs it, or here once the estimates' errors
// have grown past a limit far below anything a decision turns on. Sets
// likmtnew, which the move takes as its likmtold.
void FastMoves::takeTermsChange(double change, double bound, double magnitude) {
    ancestryError_ += bound;
    ancestryMagnitude_ = magnitude;
    if (ancestryError_ <= 0x1p-36 * literalMagnitude_ && magnitude <= 2 * literalMagnitude_) {
        s_.likmtnew = s_.likmtold + change;
        ancestryError_ += 0x1p-52 * std::fabs(s_.likmtnew);
        ancestryDeferred_ = true;
        return;
    }
    formAncestryLogLikelihood();
}

// likmtnew as the literal sum of the table's terms, which becomes the current one.
void FastMoves::formAncestryLogLikelihood() {
    s_.likmtnew = ancestryLogLikelihood();
    ancestryMagnitude_ = literalMagnitude_ = proposedAncestryMagnitude_;
    ancestryError_ = 0.0;
    ancestryDeferred_ = false;
}

// Makes likmtold the literal sum of the current terms where it is an estimate.
void FastMoves::settleAncestryLogLikelihood() {
    if (!ancestryDeferred_) return;
    formAncestryLogLikelihood();
    s_.likmtold = s_.likmtnew;
}

double FastMoves::ancestryLogLikelihoodNow() const {
    double magnitude;
    return ancestryDeferred_ ? literalTermSum(magnitude) : s_.likmtold;
}

// The bound on the sum of the magnitudes of the terms once a proposal's
// current terms (of magnitudes `current`) give way to its proposed ones.
double FastMoves::magnitudeAfter(double current, double proposed) const {
    return (ancestryMagnitude_ - current + proposed) + 0x1p-50 * (ancestryMagnitude_ + current + proposed);
}

// The change a migration-rate proposal of column q makes to the ancestry
// log-likelihood, from the classes of the column that hold individuals, with
// the estimating logarithms of their proposed arguments (formed as
// columnRates forms them), and in bound how far the literal change can lie
// from it: infinite unless every argument of the column, current and
// proposed, has a finite logarithm. Then, and since an empty class adds
// nothing, the classes that hold individuals are the terms of the column
// that are added, before the proposal and after.
double FastMoves::columnChangeEstimate(int q, double& bound) {
    bound = INFINITY;
    if (!emptyClassAddsZero_ || !regularColumn_[q]) return NAN;
    const MigrationMatrix& m = s_.proposedMigration;
    const int K = s_.numPops;
    double sum = 0.0;
    double smallest = INFINITY;
    int classes = 0;
    double* rates = proposedRate_.data();
    int* classOf = rateClass_.data();
    int* countOf = rateCount_.data();
    double* arguments = rateArgument_.data();
    const double* column = &m[0][q];
    const ptrdiff_t side = &m[1][0] - &m[0][0];
    const int* migrants = &s_.classCounts(q, 0, 2);  // by source, `apart` ints apart
    const ptrdiff_t apart = &s_.classCounts(q, 1, 2) - migrants;
    // Every row but q, in order, in one loop without a branch on where q
    // lies: row q adds +0 to the sum (which is never -0), infinity to the
    // smallest, and no class.
    for (int r = 1; r <= K; r++) {
        const double pi = migrantClassArgument(column[r * side]);
        const bool other = r != q;
        rates[r] = pi;
        sum += chooseWithoutBranch(other, pi, 0.0);
        smallest = std::min(smallest, chooseWithoutBranch(other, pi, INFINITY));
        const int c = migrants[apart * r];
        classOf[classes] = r;
        countOf[classes] = c;
        arguments[classes] = pi;
        classes += other & (c > 0);
    }
    const double resident = 1 - sum;
    rates[q] = resident;
    // every pi above 0 and their sum finite: each of them finite
    if (!(smallest > 0 && sum < INFINITY && resident > 0)) return NAN;
    const int residents = s_.classCounts(q, q, 0);
    if (residents > 0) {
        classOf[classes] = q;
        countOf[classes] = residents;
        arguments[classes++] = resident;
    }
    numRateClasses_ = classes;
    const double* estimates = rateEstimate_.data();
    estimatingLog_.many(arguments, rateEstimate_.data(), classes);
    double delta = 0.0;
    double error = 0.0;
    double currentMagnitude = 0.0;
    double proposedMagnitude = 0.0;
    for (int k = 0; k < classes; k++) {
        const int r = classOf[k];
        const int c = countOf[k];
        const double cv = c * estimates[k];
        const double proposed = cv - logGammaOfCount_[c];
        const double current = classTerm_[r][q];
        delta += proposed - current;
        // c times the logarithm's error, and the roundings of the product and the difference
        error += c * 0x1p-45 + 0x1p-47 * (std::fabs(cv) + std::fabs(logGammaOfCount_[c]));
        currentMagnitude += std::fabs(current);
        proposedMagnitude += std::fabs(proposed) + c * 0x1p-44;  // the estimate's error included
    }
    error += (classes + 2) * 0x1p-52 * (currentMagnitude + proposedMagnitude);
    bound = termSumChangeBound(delta, error, ancestryMagnitude_, ancestryMagnitude_ + proposedMagnitude,
                               numTermsAdded_ + classes + 2);
    magnitudeAfterChange_ = magnitudeAfter(currentMagnitude, proposedMagnitude);
    return delta;
}

// The change an ancestry proposal makes to the ancestry log-likelihood, from
// the terms of the classes it moves the individual between (their counts
// already moved): exact terms, as updateClassTerm forms them, so only their
// differences round; and in bound how far the literal change can lie from it.
double FastMoves::classChangeEstimate(const Individual& from, const Individual& to, double& bound) {
    int places[2][2];
    int count = 0;
    for (const Individual* g : {&from, &to}) {
        if (!(g->generation == 2 || (g->generation == 0 && isResident(*g)))) continue;
        if (count == 1 && places[0][0] == g->ancestry && places[0][1] == g->sampled) continue;
        places[count][0] = g->ancestry;
        places[count++][1] = g->sampled;
    }
    double delta = 0.0;
    double currentMagnitude = 0.0;
    double proposedMagnitude = 0.0;
    for (int k = 0; k < count; k++) {
        const int q = places[k][0];
        const int j = places[k][1];
        const ClassTermValue term = classTermNow(q, j);
        const double proposed = term.included ? term.value : 0.0;
        const double current = termAdded_[termPlace(q, j)] ? classTerm_[q][j] : 0.0;
        delta += proposed - current;
        currentMagnitude += std::fabs(current);
        proposedMagnitude += std::fabs(proposed);
    }
    bound = termSumChangeBound(delta, 4 * 0x1p-52 * (currentMagnitude + proposedMagnitude), ancestryMagnitude_,
                               ancestryMagnitude_ + proposedMagnitude, numTermsAdded_ + 4);
    magnitudeAfterChange_ = magnitudeAfter(currentMagnitude, proposedMagnitude);
    return delta;
}

// Whether every argument of the column's classes has a finite logarithm.
bool FastMoves::columnIsRegular(int q) const {
    for (int r = 1; r <= s_.numPops; r++) {
        const double argument = classRate_[r][q].argument;
        if (!(argument > 0 && argument < INFINITY)) return false;
    }
    return true;
}

// Writes an accepted migration-rate proposal's column, once estimated, into
// the classes' rates and terms, and takes the terms' change.
void FastMoves::takeColumn(int q, double change, double bound) {
    // The rates as columnRates forms them, and the terms of the classes that
    // hold individuals: the others stay out of the sum.
    for (int r = 1; r <= s_.numPops; r++) classRate_[r][q] = {proposedRate_[r], 0.0, false};
    for (int k = 0; k < numRateClasses_; k++) updateClassTerm(rateClass_[k], q);
    regularColumn_[q] = 1;
    takeTermsChange(change, bound, magnitudeAfterChange_);
}

void FastMoves::prepareClassTerms() {
    emptyClassAddsZero_ = logGammaOfCount_[0] == 0.0;
    numTermsAdded_ = 0;
    std::fill(termAdded_.begin(), termAdded_.end(), 0);
    for (int q = 1; q <= s_.numPops; q++) {
        for (int j = 1; j <= s_.numPops; j++) termAt_[termPlace(q, j)] = &classTerm_[q][j];
    }
    for (int j = 1; j <= s_.numPops; j++) updateColumnTerms(j);
}

void FastMoves::moveClass(const Individual& from, const Individual& to) {
    s_.classCounts(from.sampled, from.ancestry, from.generation)--;
    s_.classCounts(to.sampled, to.ancestry, to.generation)++;
}

// The population whose F an individual's genotype uses (0 for none).
int FastMoves::residentPopulation(const Individual& g) const {
    return g.ancestry >= 1 && isResidentOf(g, g.ancestry) ? g.ancestry : 0;
}

// Adds `by` residents of the population with this genotype pair at the locus
// to its class; a homozygote class that gains its first resident takes its term.
void FastMoves::countResidentGenotype(int pop, int locus, const int32_t* pair, int by) {
    const int a = pair[0];
    if (a != pair[1]) {
        heterozygotes_[pop] += by;
        heterozygotesAt_[place(pop, locus)] += by;
        int* copies = heterozygoteCopies_.at(pop, locus);
        copies[a] += by;
        copies[pair[1]] += by;
        // every resident heterozygote's logarithms are known (at scale all of them are)
        if (keepsEstimatedTerms() && by > 0 && (copies[a] == by || copies[pair[1]] == by)) {
            settleLog(pop, s_.layout.offset(locus) + a);
            settleLog(pop, s_.layout.offset(locus) + pair[1]);
        }
        massStale_[place(pop, locus)] = 1;
        return;
    }
    int& count = homozygotes_.at(pop, locus)[a];
    const bool wasEmpty = count == 0;
    count += by;
    addHomozygoteMoments(pop, s_.freq.at(pop, locus)[a], by);
    int* slots = &homozygoteSlots_[pop * s_.layout.total()];
    int& listed = homozygoteSlotCount_[pop];
    const int slot = static_cast<int>(s_.layout.offset(locus)) + a;
    if (a < maskedAlleles) homozygoteAlleles_[place(pop, locus)] ^= static_cast<uint64_t>(wasEmpty != (count == 0)) << a;
    if (wasEmpty && count > 0) {
        homozygoteClassTerm_.at(pop, locus)[a] = residentHomozygoteTerm(s_.freq.at(pop, locus)[a], s_.F[pop]);
        termEstimated_.at(pop, locus)[a] = 0;
        slots[listed++] = slot;
    } else if (!wasEmpty && count == 0) {
        // a class empties only when a resident leaves or changes its imputed pair: rare enough to search for it
        int k = 0;
        while (slots[k] != slot) k++;
        slots[k] = slots[--listed];
    }
}

// The sum over the alleles its residents' heterozygotes carry of their
// copies times the magnitude of their kept logarithm, in the alleles' order,
// and how many alleles they are: formed by an accepted allele-frequency
// proposal as it writes the logarithms, and anew when a proposal first
// needs them after the locus's counts changed.
FastMoves::HeterozygoteMass FastMoves::heterozygoteLogMassNow(int pop, int locus) const {
    const int* copies = heterozygoteCopies_.at(pop, locus);
    const double* logs = logfreq_.at(pop, locus);
    HeterozygoteMass kept;
    for (int a = 0; a < s_.layout.count(locus); a++) kept.add(copies[a], logs[a]);
    return kept;
}

void FastMoves::keepHeterozygoteLogMass(int pop, int locus, const HeterozygoteMass& kept) {
    heterozygoteLogMass_[place(pop, locus)] = kept.mass;
    carriedAlleles_[place(pop, locus)] = kept.carried;
    massStale_[place(pop, locus)] = 0;
}

void FastMoves::formHeterozygoteLogMass(int pop, int locus) {
    keepHeterozygoteLogMass(pop, locus, heterozygoteLogMassNow(pop, locus));
}

bool FastMoves::keptLocusSumsHold() const {
    for (int p = 1; p <= s_.numPops; p++) {
        for (int l = 1; l <= s_.numLoci_; l++) {
            const HeterozygoteMass now = heterozygoteLogMassNow(p, l);
            const int* homs = homozygotes_.at(p, l);
            uint64_t held = 0;
            for (int a = 0; a < std::min(s_.layout.count(l), maskedAlleles); a++) held |= uint64_t{homs[a] > 0} << a;
            const size_t at = place(p, l);
            if (held != homozygoteAlleles_[at]) return false;
            if (!massStale_[at] && (!sameBits(now.mass, heterozygoteLogMass_[at]) || now.carried != carriedAlleles_[at]))
                return false;
        }
    }
    return true;
}

// Writes into classSlot_ the slots of the population's homozygote classes at
// the locus that hold a resident, in the alleles' order; returns how many.
int FastMoves::gatherHomozygoteClasses(int pop, int locus) {
    const int n = s_.layout.count(locus);
    const int base = static_cast<int>(s_.layout.offset(locus));
    int classes = 0;
    if (n <= maskedAlleles) {
        for (uint64_t held = homozygoteAlleles_[place(pop, locus)]; held != 0; held &= held - 1)
            classSlot_[classes++] = base + __builtin_ctzll(held);
        return classes;
    }
    const int* homs = homozygotes_.at(pop, locus);
    for (int a = 0; a < n; a++) {
        if (homs[a] > 0) classSlot_[classes++] = base + a;
    }
    return classes;
}

void FastMoves::countResidentRow(int ind, int by) {
    const int pop = residentPopulation(s_.individuals[ind]);
    if (pop == 0) return;
    for (int l = 1; l <= s_.numLoci_; l++) countResidentGenotype(pop, l, s_.genotypes.at(ind, l), by);
}

// A homozygote class's kept term as its cells hold it. An accepted proposal
// leaves its estimate there, and the library's logarithm of the class's
// argument under the current frequency and F is taken when a cell first
// needs it: the value the accepted proposal's literal cells took. Callers
// look at the flag first (termIsEstimate), which is most often clear. At
// scale, where the kept row sums read nearly every new cell soon after, the
// logarithms are taken at once and no term is ever an estimate.
void FastMoves::settleClassTerm(int pop, size_t slot) const {
    homozygoteClassTerm_.population(pop)[slot] = residentHomozygoteTerm(s_.freq.population(pop)[slot], s_.F[pop]);
    termEstimated_.population(pop)[slot] = 0;
}

inline bool FastMoves::keepsEstimatedTerms() const { return !keepRowSums_; }

inline bool FastMoves::termIsEstimate(int pop, size_t slot) const {
    return keepsEstimatedTerms() && termEstimated_.population(pop)[slot] != 0;
}

// A resident's cell for the pair at the locus from the population's kept
// logarithms and homozygote terms (the pair's homozygote class must hold a
// resident, its term settled): the value that genotypeLogLikelihood gives,
// bit for bit.
double FastMoves::keptResidentCell(int pop, int locus, const int32_t* pair) const {
    return residentTerm(logfreq_.population(pop), homozygoteClassTerm_.population(pop), s_.layout.offset(locus),
                        pair[0], pair[1], logOneMinusF_[pop]);
}

// The same where the pair's term may still be an estimate, or a logarithm
// of its alleles not yet taken: settled first.
inline double FastMoves::settledResidentCell(int pop, int locus, const int32_t* pair) const {
    const size_t slot = s_.layout.offset(locus) + pair[0];
    if (pair[0] == pair[1] ? termIsEstimate(pop, slot) : keepsEstimatedTerms()) settleResidentCell(pop, locus, pair);
    return keptResidentCell(pop, locus, pair);
}

void FastMoves::settleResidentCell(int pop, int locus, const int32_t* pair) const {
    const size_t base = s_.layout.offset(locus);
    if (pair[0] == pair[1]) {
        settleClassTerm(pop, base + pair[0]);
        return;
    }
    settleLog(pop, base + pair[0]);
    settleLog(pop, base + pair[1]);
}

// The library's logarithm of an allele's current frequency, where an accepted
// allele-frequency proposal left it to be taken (no resident heterozygote
// carried the allele then): the frequency is the one accepted, as every
// later proposal of the locus writes the logarithms anew.
void FastMoves::settleLog(int pop, size_t slot) const {
    double& log = logfreq_.population(pop)[slot];
    if (std::isnan(log)) log = std::log(s_.freq.population(pop)[slot]);
}

double FastMoves::residentCell(int pop, int ind, int locus) const {
    return settledResidentCell(pop, locus, s_.genotypes.at(ind, locus));
}

// The cell of an individual of ancestry g at the locus for the pair, under
// the current frequencies and F: a resident's from the kept logarithms and
// homozygote terms where a resident holds its class (bit for bit what
// genotypeLogLikelihood gives), the others from genotypeLogLikelihood.
double FastMoves::cellOf(const Individual& g, int locus, const int32_t* pair) const {
    if (isResident(g) && (pair[0] != pair[1] || homozygotes_.at(g.ancestry, locus)[pair[0]] > 0))
        return settledResidentCell(g.ancestry, locus, pair);
    return genotypeLogLikelihood(g, locus, pair, s_.freq, s_.F.data());
}

bool FastMoves::isStale(int ind, int locus) const {
    const int pop = residentPopulation(s_.individuals[ind]);
    return pop != 0 && stale_[place(pop, locus)];
}

double FastMoves::currentCell(int ind, int locus) const {
    if (isStale(ind, locus)) return residentCell(s_.individuals[ind].ancestry, ind, locus);
    return isMigrantStale(ind, locus) ? migrantCellNow(ind, locus) : s_.cells.at(ind, locus);
}

// Whether a migrant descendant's cell in the table predates the frequencies.
bool FastMoves::isMigrantStale(int ind, int locus) const {
    return migrantStaleCount_[ind] != 0 && migrantFlags(ind)[locus];
}

void FastMoves::markMigrantStale(int ind, int locus) {
    char& flag = migrantFlags(ind)[locus];
    if (flag) return;
    flag = 1;
    migrantStaleCount_[ind]++;
    migrantStaleCells_++;
}

// The library's value of a migrant descendant's cell under the current frequencies.
double FastMoves::migrantCellNow(int ind, int locus) const {
    return genotypeLogLikelihood(s_.individuals[ind], locus, s_.genotypes.at(ind, locus), s_.freq, s_.F.data());
}

// A migrant descendant's current cell for an estimate: the table's, or where
// it is stale, the estimating logarithm of its argument, whose error is added.
double FastMoves::currentCellForEstimate(int ind, int locus, double& error) const {
    if (!isMigrantStale(ind, locus)) return s_.cells.at(ind, locus);
    const Individual& g = s_.individuals[ind];
    const int32_t* pair = s_.genotypes.at(ind, locus);
    const double v = estimatingLog_(
        migrantGenotypeArgument(s_.freq.at(g.sampled, locus), s_.freq.at(g.ancestry, locus), pair[0], pair[1]));
    error += EstimatingLog::error(v);
    return v;
}

void FastMoves::refreshMigrantRow(int ind) {
    if (migrantStaleCount_[ind] == 0) return;
    char* flags = migrantFlags(ind);
    double* row = s_.cells.row(ind);
    for (int l = 1; l <= s_.numLoci_; l++) {
        if (!flags[l]) continue;
        row[l] = migrantCellNow(ind, l);
        flags[l] = 0;
    }
    migrantStaleCells_ -= migrantStaleCount_[ind];
    migrantStaleCount_[ind] = 0;
}

// A migrant descendant's current row for an estimate, its stale cells
// estimated together (in the row's buffers, free until the proposal's own
// cells are formed), each adding its error.
const double* FastMoves::migrantRowForEstimate(int ind, double& error) {
    const Individual& g = s_.individuals[ind];
    const double* f = s_.freq.population(g.sampled);
    const double* h = s_.freq.population(g.ancestry);
    const size_t* offsets = s_.layout.offsets();
    const int32_t* pairs = s_.genotypes.at(ind, 0);
    const char* flags = migrantFlags(ind);
    const double* row = s_.cells.row(ind);
    double* copy = staleRow_.data();
    double* arguments = rowArgument_.data();
    int* loci = rowLocus_.data();
    int count = 0;
    for (int l = 1; l <= s_.numLoci_; l++) {
        copy[l] = row[l];
        if (!flags[l]) continue;
        arguments[count] = migrantGenotypeArgument(f + offsets[l], h + offsets[l], pairs[2 * l], pairs[2 * l + 1]);
        loci[count++] = l;
    }
    estimatingLog_.many(arguments, arguments, count);
    for (int k = 0; k < count; k++) {
        copy[loci[k]] = arguments[k];
        error += EstimatingLog::error(arguments[k]);
    }
    return copy;
}

// The row was written whole from the current state.
void FastMoves::forgetMigrantStaleRow(int ind) {
    if (migrantStaleCount_[ind] == 0) return;
    char* flags = migrantFlags(ind);
    std::fill(flags, flags + s_.numLoci_ + 1, 0);
    migrantStaleCells_ -= migrantStaleCount_[ind];
    migrantStaleCount_[ind] = 0;
}

// Callers mark the loci of one change, then take a new stamp.
void FastMoves::markStale(int pop, int locus) {
    char& flag = stale_[place(pop, locus)];
    staleLoci_[pop] += flag == 0;
    flag = 1;
}

void FastMoves::newStaleStamp(int pop) { populationStamp_[pop] = ++staleStamp_; }

// Writes the stale cells of a resident of the population, unless they were
// written since its cells last changed.
void FastMoves::refreshResidentRow(int pop, int ind) {
    if (rowStamp_[ind] == populationStamp_[pop]) return;
    rowStamp_[ind] = populationStamp_[pop];
    const char* flags = &stale_[place(pop, 0)];
    const double* logs = logfreq_.population(pop);
    const double* terms = homozygoteClassTerm_.population(pop);
    const size_t* offsets = s_.layout.offsets();
    const double lnOneMinusF = logOneMinusF_[pop];
    const int numLoci = s_.numLoci_;
    double* current = s_.cells.row(ind);
    const int32_t* pairs = s_.genotypes.at(ind, 0);
    if (keepsEstimatedTerms()) {
        for (int l = 1; l <= numLoci; l++) {
            const int a = pairs[2 * l];
            if (flags[l] && a == pairs[2 * l + 1] && termIsEstimate(pop, offsets[l] + a))
                settleClassTerm(pop, offsets[l] + a);
        }
    }
    for (int l = 1; l <= numLoci; l++) {
        if (flags[l]) current[l] = residentTerm(logs, terms, offsets[l], pairs[2 * l], pairs[2 * l + 1], lnOneMinusF);
    }
}

void FastMoves::clearStale(int pop) {
    std::fill(stale_.begin() + place(pop, 0), stale_.begin() + place(pop + 1, 0), 0);
    staleLoci_[pop] = 0;
}

// Row by row, for the residents of a population with stale loci.
void FastMoves::refreshResidentCells(int pop) {
    if (staleLoci_[pop] == 0) return;
    const int* residents = residents_.of(pop);
    for (int k = 0; k < residents_.sizes[pop]; k++) refreshResidentRow(pop, residents[k]);
    clearStale(pop);
}

void FastMoves::refreshAllCells() {
    for (int p = 1; p <= s_.numPops; p++) refreshResidentCells(p);
    for (int i = 1; migrantStaleCells_ > 0 && i <= s_.numInds; i++) refreshMigrantRow(i);
}

// Writes the row's stale cells; a resident's flags stay until every
// resident of its population is written.
void FastMoves::refreshRow(int ind) {
    const int pop = residentPopulation(s_.individuals[ind]);
    if (pop != 0 && staleLoci_[pop] != 0) refreshResidentRow(pop, ind);
    refreshMigrantRow(ind);
}

void FastMoves::refreshCell(int ind, int locus) {
    if (isStale(ind, locus)) {
        s_.cells.at(ind, locus) = residentCell(s_.individuals[ind].ancestry, ind, locus);
    } else if (isMigrantStale(ind, locus)) {
        s_.cells.at(ind, locus) = migrantCellNow(ind, locus);
        migrantFlags(ind)[locus] = 0;
        migrantStaleCount_[ind]--;
        migrantStaleCells_--;
    }
}

// The change of the genotype total that an F proposal makes, from the
// residents' classes (docs/speed-bounds.md): every heterozygote's cell moves
// by ln(1 - F') - ln(1 - F) up to the rounding of its last addition, and every
// homozygote's cell takes its class's new term, estimated here with the
// estimating logarithm of the term's argument, whose error the change
// carries. The estimate's rounding is that of a sum of as many differences of
// cells as it has terms, which `cells` carries into the bound.
CellChange FastMoves::inbreedingChange(int pop, double F, double lnOneMinusF) {
    CellChange change;
    const double* freq = s_.freq.population(pop);
    const int* homs = homozygotes_.population(pop);
    const int* slots = &homozygoteSlots_[pop * s_.layout.total()];
    change.delta = heterozygotes_[pop] > 0 ? heterozygotes_[pop] * (lnOneMinusF - logOneMinusF_[pop]) : 0.0;
    change.absolute = std::fabs(change.delta);
    addClassEstimates<true>(change, pop, homs, slots, homozygoteSlotCount_[pop], freq, F);
    // With F' of at least -0.9 every heterozygote's cell stays below 0: two
    // frequencies of a locus sum to at most 1 (up to rounding), so 2 g_a g_b
    // (1 - F') is at most 0.95.
    if (heterozygotes_[pop] > 0 && !(F >= -0.9)) change.largest = INFINITY;
    change.identical = sameBits(F, s_.F[pop]) || residents_.sizes[pop] == 0;
    const int residents = residents_.sizes[pop];
    change.firstRow = residents > 0 ? residents_.of(pop)[0] : 1;
    change.lastRow = residents > 0 ? residents_.of(pop)[residents - 1] : 1;
    change.changedCells = static_cast<double>(residents) * s_.numLoci_;
    return change;
}

// Adds count times w, w^2 and w^3 to the sums (a negative count takes them
// away). Each step adds at most 2^-48 (|sum| + |term|) to the error: the
// rounding of the sum and the few roundings of the term.
void FastMoves::addWeightPowers(HomozygoteMoments& m, double w, int count) {
    double term = count;
    for (int k = 0; k < 3; k++) {
        term *= w;
        m.sum[k] += term;
        m.error[k] += 0x1p-48 * (std::fabs(m.sum[k]) + std::fabs(term));
    }
}

// Adds count residents of a homozygote class of frequency p to the
// population's sums (a negative count takes them away).
void FastMoves::addHomozygoteMoments(int pop, double p, int count) {
    if (!keepMoments_) return;
    addWeightPowers(moments_[pop], homozygoteWeight(p, residentHomozygoteArgument(p, s_.F[pop])), count);
}

// An accepted allele-frequency proposal's classes (those its estimate
// gathered, with their proposed arguments) moved from their current
// frequencies to the proposed ones, each in one step n w'^k - n w^k, which
// adds at most 2^-48 (|sum| + n w^k + n w'^k) to the error: the rounding of
// the sum, of the difference and the few of each term.
void FastMoves::moveHomozygoteMoments(int pop) {
    const double* current = s_.freq.population(pop);
    const double* proposed = s_.proposedFreq.population(pop);
    const int* homs = homozygotes_.population(pop);
    const double F = s_.F[pop];
    HomozygoteMoments& m = moments_[pop];
    for (int j = 0; j < numClasses_; j++) {
        const int k = classSlot_[j];
        const double p = current[k];
        const double q = proposed[k];
        const double w = homozygoteWeight(p, residentHomozygoteArgument(p, F));
        const double v = homozygoteWeight(q, classArgument_[j]);
        double before = homs[k];
        double after = homs[k];
        for (int i = 0; i < 3; i++) {
            before *= w;
            after *= v;
            m.sum[i] += after - before;
            m.error[i] += 0x1p-48 * (std::fabs(m.sum[i]) + std::fabs(before) + std::fabs(after));
        }
    }
}

bool FastMoves::keptMomentsHold() const {
    if (!keepMoments_) return true;
    for (int pop = 1; pop <= s_.numPops; pop++) {
        const double* freq = s_.freq.population(pop);
        const int* homs = homozygotes_.population(pop);
        const int* slots = &homozygoteSlots_[pop * s_.layout.total()];
        HomozygoteMoments fresh;
        for (int j = 0; j < homozygoteSlotCount_[pop]; j++) {
            const double p = freq[slots[j]];
            addWeightPowers(fresh, homozygoteWeight(p, residentHomozygoteArgument(p, s_.F[pop])), homs[slots[j]]);
        }
        const HomozygoteMoments& kept = moments_[pop];
        for (int k = 0; k < 3; k++) {
            if (!(std::fabs(kept.sum[k] - fresh.sum[k]) <= (kept.error[k] + fresh.error[k]) * (1 + 0x1p-40)))
                return false;
        }
    }
    return true;
}

// An upper bound on the literal change fl(S' - S) of an F proposal from F to
// F', in O(1) (docs/speed-bounds.md, "Rejecting an F proposal from three
// sums"): a homozygote cell moves by ln(1 + r) with r = w (F' - F), at most
// r - r^2/2 + max(r, 0)^3/3, so the homozygote cells by at most
// dW1 - d^2 W2 / 2 + max(d, 0)^3 W3 / 3 with d = F' - F; the heterozygote
// cells by H (ln(1 - F') - ln(1 - F)); then the roundings of the cells and of
// both literal totals. Infinite where the conditions of the proof fail.
double FastMoves::inbreedingUpperBound(int pop, double F, double lnOneMinusF) const {
    const double current = s_.F[pop];
    const double total = s_.genotypeTotal.approximate();
    // Every current and proposed cell finite and at most 0, every proposed
    // homozygote argument above 0: no frequency below 2^-20 (so none above
    // 1 - 2^-20), F' away from 1 and from where the smallest frequency's
    // argument vanishes. F and F' at least 0: then both terms of every
    // homozygote argument, p^2 (1 - F) and p F, are at least 0, and the
    // argument lies within a few roundings of its value in real numbers
    // (below 0 the two terms cancel, as much as they like near where the
    // argument vanishes).
    const double smallest = s_.latest.smallestFrequency;
    // One branch on all the conditions: F below 0 follows no pattern.
    if (!keepMoments_ | (cellsOutsideBound_ != 0) | !std::isfinite(total) | !(smallest >= 0x1p-20) | !(F < 1) |
        !(F >= 0) | !(F > smallest / (smallest - 1) * (1 - 0x1p-30)) | !(current >= 0))
        return INFINITY;
    const HomozygoteMoments& m = moments_[pop];
    const double d = F - current;
    const double w1 = chooseWithoutBranch(d >= 0, m.sum[0] + m.error[0], m.sum[0] - m.error[0]);
    const double w2 = std::max(m.sum[1] - m.error[1], 0.0);
    const double w3 = m.sum[2] + m.error[2];
    const double positive = std::max(d, 0.0);
    const double heterozygotes = heterozygotes_[pop] * (lnOneMinusF - logOneMinusF_[pop]);
    const double homozygotes = (d * w1 - 0.5 * d * d * w2) + positive * positive * positive / 3 * w3;
    const double upper = heterozygotes + homozygotes;
    const double magnitude = std::fabs(heterozygotes) + std::fabs(d) * w1 + d * d * w2 + positive * positive * positive * w3;
    const double numcells = static_cast<double>(s_.numInds) * s_.numLoci_;
    const double gamma = (numcells + 8) * 0x1p-53 * (1 + 0x1p-20);
    const double bound = upper + 0x1p-48 * magnitude +
                         (gamma + 0x1p-49) * (3 * std::fabs(total) * (1 + 0x1p-18) + 2 * std::fabs(upper)) +
                         numcells * 0x1p-47 + 0x1p-1000;
    return std::isfinite(bound) ? bound + 0x1p-50 * std::fabs(bound) : INFINITY;
}

namespace {

// The running sums of a class estimate: four sums of the changes, so that
// the additions do not wait on each other (a sum of k terms in any order
// keeps the same bound on its rounding), the magnitudes, the cells.
struct ClassSums {
    // The lanes start at 0 by vector stores: zeroed as an aggregate, they took
    // a string instruction whose start costs more than a proposal's few classes.
    ClassSums() {
        const __m128d zero = _mm_setzero_pd();
        for (int k = 0; k < 4; k += 2) {
            _mm_store_pd(delta + k, zero);
            _mm_store_pd(absolute + k, zero);
        }
    }
    alignas(32) double delta[4];
    alignas(32) double absolute[4];
    long long cells = 0;
    bool atMostOne = true;  // every argument
};

// With moments, also the population's sums of n w^k (k = 1, 2, 3) under
// the proposal's F, lane by lane; only the F move's estimates form them.
template <bool withMoments>
struct EstimateSums : ClassSums {};

template <>
struct EstimateSums<true> : ClassSums {
    alignas(32) double moment[3][4] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
    bool weightsAtLeastZero = true;  // every w of the sums, not a number failing
};

// What a class estimate adds to a change: the four sums' total and the rest.
struct ClassTotals {
    double delta;
    double absolute;
    long long cells;
    bool atMostOne;
    bool weightsAtLeastZero = true;
    double moment[3] = {0.0, 0.0, 0.0};
};

double laneTotal(const double* lanes) { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); }

template <bool withMoments>
ClassTotals totalsOf(const EstimateSums<withMoments>& sums) {
    ClassTotals totals{laneTotal(sums.delta), laneTotal(sums.absolute), sums.cells, sums.atMostOne};
    if constexpr (withMoments) {
        totals.weightsAtLeastZero = sums.weightsAtLeastZero;
        for (int m = 0; m < 3; m++) totals.moment[m] = laneTotal(sums.moment[m]);
    }
    return totals;
}

// One class j of those at slots: its argument and estimate written at j,
// its change (and with moments its weight's powers) added to the sums.
template <bool withMoments>
inline void addClassEstimate(const EstimatingLog& estimatingLog, int j, const int* slots, const double* freq,
                             double F, const int* homs, const double* terms, int* slotOut, double* argumentOut,
                             double* estimateOut, EstimateSums<withMoments>& sums) {
    const int k = slots[j];
    const double argument = residentHomozygoteArgument(freq[k], F);
    const double v = estimatingLog(argument);
    slotOut[j] = k;
    argumentOut[j] = argument;
    estimateOut[j] = v;
    const double x = homs[k] * (v - terms[k]);
    sums.delta[j & 3] += x;
    sums.absolute[j & 3] += std::fabs(x);
    sums.cells += homs[k];
    sums.atMostOne = sums.atMostOne && argument <= 1;
    if constexpr (withMoments) {
        const double w = homozygoteWeight(freq[k], argument);
        sums.weightsAtLeastZero = sums.weightsAtLeastZero && w >= 0;
        double term = homs[k];
        for (int m = 0; m < 3; m++) {
            term *= w;
            sums.moment[m][j & 3] += term;
        }
    }
}

// Every class one at a time.
template <bool withMoments>
ClassTotals classEstimatesOneAtATime(const EstimatingLog& estimatingLog, int classes, const int* slots,
                                     const double* freq, double F, const int* homs, const double* terms, int* slotOut,
                                     double* argumentOut, double* estimateOut) {
    EstimateSums<withMoments> sums;
    for (int j = 0; j < classes; j++) {
        addClassEstimate<withMoments>(estimatingLog, j, slots, freq, F, homs, terms, slotOut, argumentOut,
                                      estimateOut, sums);
    }
    return totalsOf(sums);
}

// The same four classes at a time, lane j & 3 taking class j, by the same
// operations in the same order; a group with an argument outside the normal
// range, and the last classes short of a group, one class at a time.
template <bool withMoments>
__attribute__((target("avx2"))) ClassTotals classEstimatesFourAtATime(const EstimatingLog& estimatingLog,
                                                                        int classes, const int* slots,
                                                                        const double* freq, double F,
                                                                        const int* homs, const double* terms,
                                                                        int* slotOut, double* argumentOut,
                                                                        double* estimateOut) {
    EstimateSums<withMoments> sums;
    const __m256d oneMinusF = _mm256_set1_pd(1 - F);
    const __m256d inbreeding = _mm256_set1_pd(F);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    __m256d delta = _mm256_load_pd(sums.delta);
    __m256d absolute = _mm256_load_pd(sums.absolute);
    __m256d largest = _mm256_set1_pd(0.0);
    __m256d m1 = _mm256_setzero_pd(), m2 = _mm256_setzero_pd(), m3 = _mm256_setzero_pd();
    __m256d lowestWeight = _mm256_set1_pd(0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    int j = 0;
    for (; j + 4 <= classes; j += 4) {
        const int k0 = slots[j], k1 = slots[j + 1], k2 = slots[j + 2], k3 = slots[j + 3];
        const __m256d p = _mm256_set_pd(freq[k3], freq[k2], freq[k1], freq[k0]);
        const __m256d argument =
            _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(p, p), oneMinusF), _mm256_mul_pd(p, inbreeding));
        if (!EstimatingLog::allNormal(argument)) {
            _mm256_store_pd(sums.delta, delta);
            _mm256_store_pd(sums.absolute, absolute);
            if constexpr (withMoments) {
                _mm256_store_pd(sums.moment[0], m1);
                _mm256_store_pd(sums.moment[1], m2);
                _mm256_store_pd(sums.moment[2], m3);
            }
            for (int i = j; i < j + 4; i++) {
                addClassEstimate<withMoments>(estimatingLog, i, slots, freq, F, homs, terms, slotOut, argumentOut,
                                              estimateOut, sums);
            }
            delta = _mm256_load_pd(sums.delta);
            absolute = _mm256_load_pd(sums.absolute);
            if constexpr (withMoments) {
                m1 = _mm256_load_pd(sums.moment[0]);
                m2 = _mm256_load_pd(sums.moment[1]);
                m3 = _mm256_load_pd(sums.moment[2]);
            }
            continue;
        }
        const __m256d v = estimatingLog.fourNormal(argument);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(slotOut + j), _mm_set_epi32(k3, k2, k1, k0));
        _mm256_storeu_pd(argumentOut + j, argument);
        _mm256_storeu_pd(estimateOut + j, v);
        const __m256d term = _mm256_set_pd(terms[k3], terms[k2], terms[k1], terms[k0]);
        const __m128i counts = _mm_set_epi32(homs[k3], homs[k2], homs[k1], homs[k0]);
        const __m256d n = _mm256_cvtepi32_pd(counts);
        const __m256d x = _mm256_mul_pd(n, _mm256_sub_pd(v, term));
        if constexpr (withMoments) {
            const __m256d w = _mm256_div_pd(_mm256_mul_pd(p, _mm256_sub_pd(one, p)), argument);  // homozygoteWeight
            lowestWeight = _mm256_min_pd(lowestWeight, w);  // a weight not a number makes the sums none
            const __m256d t1 = _mm256_mul_pd(n, w);
            const __m256d t2 = _mm256_mul_pd(t1, w);
            m1 = _mm256_add_pd(m1, t1);
            m2 = _mm256_add_pd(m2, t2);
            m3 = _mm256_add_pd(m3, _mm256_mul_pd(t2, w));
        }
        delta = _mm256_add_pd(delta, x);
        absolute = _mm256_add_pd(absolute, _mm256_andnot_pd(signBit, x));
        largest = _mm256_max_pd(largest, argument);
        sums.cells += static_cast<long long>(homs[k0]) + homs[k1] + homs[k2] + homs[k3];
    }
    _mm256_store_pd(sums.delta, delta);
    _mm256_store_pd(sums.absolute, absolute);
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, largest);
    for (double a : lanes) sums.atMostOne = sums.atMostOne && a <= 1;
    if constexpr (withMoments) {
        _mm256_store_pd(sums.moment[0], m1);
        _mm256_store_pd(sums.moment[1], m2);
        _mm256_store_pd(sums.moment[2], m3);
        _mm256_store_pd(lanes, lowestWeight);
        for (double w : lanes) sums.weightsAtLeastZero = sums.weightsAtLeastZero && w >= 0;
    }
    for (; j < classes; j++) {
        addClassEstimate<withMoments>(estimatingLog, j, slots, freq, F, homs, terms, slotOut, argumentOut,
                                      estimateOut, sums);
    }
    return totalsOf(sums);
}

}  // namespace

// Adds to the change the population's homozygote classes at the first
// `classes` of slots (their counts at the same slots of `homs`), with their
// proposed arguments from the frequencies freq (of the population, by slot)
// and F: each class's cells move from their current term to the logarithm
// of the proposed argument, estimated. Gathers the classes' slots,
// arguments and estimates for keepClassTerms. A kept term may still be an
// estimate itself, and each is taken to be. A proposed cell is at most 0
// when its argument is at most 1, the library's logarithm being monotone
// with log 1 = 0. withMoments: the classes are all of an F proposal's
// population, and their sums for rejecting F proposals are formed under its
// F on the way, for the proposal to keep if accepted.
template <bool withMoments>
void FastMoves::addClassEstimates(CellChange& change, int pop, const int* homs, const int* slots, int classes,
                                  const double* freq, double F) {
    const double* terms = homozygoteClassTerm_.population(pop);
    // Short of a group of four, the vectors' set-up would cost more than it saves.
    const ClassTotals sums =
        estimatingLog_.wide() && classes >= 4
            ? classEstimatesFourAtATime<withMoments>(estimatingLog_, classes, slots, freq, F, homs, terms,
                                                     classSlot_.data(), classArgument_.data(), classEstimate_.data())
            : classEstimatesOneAtATime<withMoments>(estimatingLog_, classes, slots, freq, F, homs, terms,
                                                    classSlot_.data(), classArgument_.data(), classEstimate_.data());
    numClasses_ = classes;
    // The sums under the proposed F, for an F proposal to keep if accepted:
    // terms of one sign, each step adding at most 2^-48 (|partial sum| +
    // term) to the error, so all of them at most 2^-48 (classes + 1) times
    // the total, and the lanes' three additions 2^-52 of it; infinite errors
    // (no bound) where a weight is below 0 or not a number.
    for (int m = 0; withMoments && m < 3; m++) {
        proposedMoments_.sum[m] = sums.moment[m];
        proposedMoments_.error[m] =
            sums.weightsAtLeastZero ? 0x1p-48 * (classes + 2) * sums.moment[m] * (1 + 0x1p-40) : INFINITY;
    }
    change.delta = change.delta + sums.delta;
    change.absolute += sums.absolute;
    // Each cell's estimate is within 2^-45 + 2^-48 |v| of its term, and so
    // is a kept estimate of the current term: the first parts here, the
    // second ones, at most 32u times the proposed and the current cells'
    // magnitudes, through eight more steps of the bound each.
    change.error += 0x1p-44 * static_cast<double>(sums.cells);
    change.cells += classes + 24;
    if (!sums.atMostOne) change.largest = INFINITY;
}

// An accepted proposal's classes keep the estimates of their terms, each
// settled when a cell first needs it; or at scale the library's logarithms
// of their gathered arguments at once (the kept row sums read the new cells
// before the state takes the proposal).
void FastMoves::keepClassTerms(int pop) {
    double* terms = homozygoteClassTerm_.population(pop);
    char* estimated = termEstimated_.population(pop);
    if (!keepsEstimatedTerms()) {  // no term is ever an estimate there
        for (int j = 0; j < numClasses_; j++) terms[classSlot_[j]] = std::log(classArgument_[j]);
        return;
    }
    for (int j = 0; j < numClasses_; j++) {
        terms[classSlot_[j]] = classEstimate_[j];
        estimated[classSlot_[j]] = 1;
    }
}

namespace {

// A literal total as it is formed, with the sum of the magnitudes of its
// prefix sums and a count of the cells that are NaN, +inf or above 0.
struct RunningTotal {
    double total = 0.0;
    double mass = 0.0;
    int outside = 0;
    void add(double cell) {
        total += cell;
        mass += std::fabs(total);
        outside += !(cell <= 0.0);
    }
};

}  // namespace

// The literal total of the proposed table, and how many of its cells are NaN,
// +inf or above 0: the current cells, except in the rows that rowChanged
// names, whose cells are proposedCell(ind, locus). With alsoCurrent, in the
// same pass, the literal total of the current cells, its prefix masses and
// row ends taking the places of the kept ones.
//
// With it, in proposedRowMass_, the sum of |S_k| over the prefix sums before
// each individual's row (and, after the last, over all of them), and in
// proposedRowEnd_ the prefix sums at the rows' ends.
template <class RowChanged, class ProposedCell>
FastMoves::LiteralTotal FastMoves::proposedLiteralTotal(RowChanged rowChanged, ProposedCell proposedCell,
                                                        bool alsoCurrent) {
    RunningTotal proposed;
    RunningTotal current;
    bool same = true;  // no row has changed yet: both sums are one
    for (int i = 1; i <= s_.numInds; i++) {
        proposedRowMass_[i] = proposed.mass;
        proposedRowEnd_[i - 1] = proposed.total;
        refreshRow(i);  // while the row is summed, it is in the cache
        const double* row = s_.cells.row(i);
        const bool changed = rowChanged(i);
        same = same && !changed;
        if (changed) {
            for (int l = 1; l <= s_.numLoci_; l++) proposed.add(proposedCell(i, l));
        } else {
            for (int l = 1; l <= s_.numLoci_; l++) proposed.add(row[l]);
        }
        if (!alsoCurrent) continue;
        rowMass_[i] = current.mass;
        rowEnd_[i - 1] = current.total;
        if (same) {
            current = proposed;
        } else {
            for (int l = 1; l <= s_.numLoci_; l++) current.add(row[l]);
        }
    }
    for (int p = 1; p <= s_.numPops; p++) {
        if (staleLoci_[p] != 0) clearStale(p);
    }
    proposedRowMass_[s_.numInds + 1] = proposed.mass;
    proposedRowEnd_[s_.numInds] = proposed.total;
    if (alsoCurrent) {
        rowMass_[s_.numInds + 1] = current.mass;
        rowEnd_[s_.numInds] = current.total;
    }
    return {proposed.total, proposed.outside, current.total};
}

FastMoves::LiteralTotal FastMoves::currentLiteralTotal() {
    return proposedLiteralTotal([](int) { return false; }, [](int, int) { return 0.0; }, false);
}

// The prefix sums of the literal total just formed describe the current cells.
void FastMoves::takePrefixMasses() {
    std::swap(rowMass_, proposedRowMass_);
    std::swap(rowEnd_, proposedRowEnd_);
    restartPrefixFollowing();
}

// The kept prefix sums are those of the current cells: nothing has moved them since.
void FastMoves::restartPrefixFollowing() {
    drift_ = 0.0;
    displacement_.clear();
}

// Rare (before a sample, at the end, once the deferred changes reach their
// limit), and its sums are in proposedLiteralTotal, out of line: marked cold
// to keep the iteration's own path compact.
__attribute__((cold)) void FastMoves::settleGenotypeTotal() {
    settleAncestryLogLikelihood();
    if (s_.genotypeTotal.deferred()) {
        s_.genotypeTotal.set(currentLiteralTotal().total);
        takePrefixMasses();
    } else {
        refreshAllCells();
    }
    deferredChanges_ = 0;
}

// The bound on the genotype change of a proposal in the current chain.
double FastMoves::tableBound(const CellChange& change) const {
    return ::changeBound(change, static_cast<double>(s_.numInds) * s_.numLoci_, s_.genotypeTotal.approximate(),
                         cellsOutsideBound_);
}

// From the prefix sums from the proposal's first changed row on: those before
// it are the same in both totals, and so are their roundings. The masses of
// the last literal total (each within a relative n u of its exact value) grow
// by the drift since: every prefix sum moves by at most the sum of the
// magnitudes of the changes of every proposal accepted since.
double FastMoves::prefixBound(const CellChange& change) const {
    const int first = std::max(1, std::min(change.firstRow, s_.numInds));
    const double all = rowMass_[s_.numInds + 1];
    const double tailCells = static_cast<double>(s_.numInds - first + 1) * s_.numLoci_;
    const double tail = ((all - rowMass_[first]) + 0x1p-19 * all + tailCells * drift_) * (1 + 0x1p-18);
    return prefixMassBound(change, tailCells, s_.genotypeTotal.approximate(), tail, cellsOutsideBound_);
}

// Where the current table's prefix sums at the steps of row r and at its
// start lie: between the kept sums at its ends, moved as the accepted
// changes since may have moved them, widened by widen and by the rounding of
// this arithmetic.
RowSpan FastMoves::currentRowSpan(int r, double widen) const {
    const double end = rowEnd_[r] + displacement_.lowest(r);
    const double start = r == 1 ? 0.0 : rowEnd_[r - 1] + displacement_.highest(r - 1);
    return {end - widen - 0x1p-50 * std::fabs(end), start + widen + 0x1p-50 * std::fabs(start)};
}

// From the steps at which the two literal totals can round apart: the
// proposal's changed cells, the rows whose prefix sums may cross a power of
// two and one tie per run between them (mcmc/rounding_steps.h). The
// proposed prefix sums lie within the proposal's magnitude of the current
// ones, the roundings of the sums apart.
double FastMoves::steppedBound(const CellChange& change) {
    const double total = s_.genotypeTotal.approximate();
    if (!followRounding_ || change.changedCells < 0 || !boundHolds(change, total, cellsOutsideBound_))
        return INFINITY;
    const int N = s_.numInds;
    const int first = std::max(1, std::min(change.firstRow, N));
    const double magnitude = changeMagnitude(change, total);
    const double widen = magnitude + displacementRoundings(magnitude);
    for (int r = first; r <= N; r++) spans_[r - first] = currentRowSpan(r, widen);
    const int last = change.lastRow > 0 ? std::min(change.lastRow, N) : N;
    const double steps =
        differingStepsBound(spans_.data(), N - first + 1, s_.numLoci_, change.changedCells, last - first + 1);
    return steppedChangeBound(change, total, steps, cellsOutsideBound_);
}

// A bound on the roundings that separate the current and a proposed table's
// prefix sums from the kept ones beyond the exact changes: each sum's
// rounding is at most u times its mass, the current and proposed masses
// exceeding the kept ones by at most k times the drift and the proposal's
// magnitude at the k-th step.
double FastMoves::displacementRoundings(double magnitude) const {
    const double numcells = static_cast<double>(s_.numInds) * s_.numLoci_;
    return 0x1p-50 * (rowMass_[s_.numInds + 1] + numcells * (drift_ + magnitude)) + 0x1p-1000;
}

// The bounds in the order they are tried (a bound not used here is infinite).
double FastMoves::attemptBound(int attempt, const CellChange& change) {
    switch (attempt) {
        case 0: return tableBound(change);
        case 1: return usePrefixBound_ ? prefixBound(change) : INFINITY;
        default: return followRounding_ ? steppedBound(change) : INFINITY;
    }
}

// Only tests watch the estimates: out of the way of the moves' common paths.
__attribute__((noinline, cold)) void FastMoves::reportEstimate(GenotypeMove move, const CellChange& change) {
    observer_->estimated(move, change.delta, changeBound(change));
}

double FastMoves::changeBound(const CellChange& change) {
    return std::min(std::min(attemptBound(0, change), attemptBound(1, change)), attemptBound(2, change));
}

bool FastMoves::followsRounding() const {
    if (!followRounding_) return true;
    const double roundings = displacementRoundings(0.0);
    double sum = 0.0;
    for (int i = 1; i <= s_.numInds; i++) {
        for (int l = 1; l <= s_.numLoci_; l++) sum += currentCell(i, l);
        const double low = rowEnd_[i] + displacement_.lowest(i) - roundings;
        const double high = rowEnd_[i] + displacement_.highest(i) + roundings;
        if (!(low <= sum && sum <= high)) return false;
    }
    return true;
}

// Accepted proposals decided by their bound leave the exact genotype total
// to be formed, by the literal re-sum, when it is needed: before a decision
// that needs it, before a sample and at the end of the chain. Until then the
// current total is known up to the rounding of the changes added to it, well
// inside the bounds.
void FastMoves::takeAccepted(const CellChange& change) {
    const double total = s_.genotypeTotal.approximate();
    const double magnitude = changeMagnitude(change, total);
    if (followRounding_) {
        const double slack = changeSlack(change, total);
        displacement_.add(change.firstRow, change.lastRow > 0 ? change.lastRow : s_.numInds, change.delta - slack,
                          change.delta + slack, magnitude);
    }
    s_.genotypeTotal.proposeChange(change.delta);
    deferredChanges_++;
    drift_ += magnitude;
}

// Whether the proposal's one changed cell leaves every prefix sum of the
// current literal total as it is: from the interval of the sums around it
// when that settles it; otherwise, when the change is below the spacing of
// the doubles near that prefix sum and the log ratio, the change plus the
// adjustment, lies too close to 0 for the bound to decide it, from the
// literal sum of the cells before it.
bool FastMoves::cellChangeRoundsAway(int ind, int locus, double proposed, const CellChange& change,
                                     double adjustment) {
    const double current = s_.cells.at(ind, locus);
    if (leavesPrefixSums(ind, current, proposed)) return true;
    const bool belowSpacing = std::fabs(change.delta) < 0x1p-50 * (std::fabs(rowEnd_[ind]) + drift_);
    if (!belowSpacing || !(std::fabs(change.delta + adjustment) < tableBound(change))) return false;
    double before = 0.0;
    for (int i = 1; i < ind; i++) {
        refreshRow(i);
        const double* row = s_.cells.row(i);
        for (int l = 1; l <= s_.numLoci_; l++) before += row[l];
    }
    refreshRow(ind);
    const double* row = s_.cells.row(ind);
    for (int l = 1; l < locus; l++) before += row[l];
    const double sum = before + current;
    return sameBits(sum, before + proposed);
}

// Whether changing one cell of the individual's row from current to proposed
// leaves every prefix sum of the current literal total as it is, bit for bit
// (so the proposed total is the current one). While every cell is finite and
// at most 0 the prefix sums fall along the table, so those on both sides of
// the cell lie between the sums at the ends of the row before and of this
// row; those of the current cells lie within the drift and the roundings of
// both sums (at most 2^-52 of their masses, see prefixBound) of the last
// literal total's.
bool FastMoves::leavesPrefixSums(int ind, double current, double proposed) const {
    if (cellsOutsideBound_ != 0) return false;
    if (followRounding_) {
        // Tighter: how far each row's sums may have moved, change by change.
        const RowSpan span = currentRowSpan(ind, displacementRoundings(0.0));
        return prefixRoundsAlike(span.low, span.high, current, proposed);
    }
    // The sums lie at or above the row's start, below 0: a change not below
    // the spacing there rounds apart somewhere (the interval's test, at once).
    if (!(std::fabs(proposed - current) < 0x1p-52 * std::fabs(rowEnd_[ind - 1]))) return false;
    const double cellsThrough = static_cast<double>(ind) * s_.numLoci_;
    const double shift = drift_ + 0x1p-50 * (rowMass_[ind + 1] + cellsThrough * drift_);
    const double slack = 2 * shift + 0x1p-40 * std::fabs(rowEnd_[ind]);
    return prefixRoundsAlike(rowEnd_[ind] - slack, rowEnd_[ind - 1] + slack, current, proposed);
}

// The literal decision from the exact log ratio d, drawing a deviate when d
// does not decide at once.
bool FastMoves::decideExactly(Boundary boundary, double d) {
    return acceptsAtOnce(boundary, d) || acceptsAfterDeviate(boundary, c_.draw(), std::exp(d));
}

// Deciding a proposal without its exact genotype total: when the estimate of
// its log ratio stands more than the proven bound (mcmc/ratiobound.h) clear
// of the point where the decision turns (0 for accepting without a deviate,
// the drawn deviate against exp(d) after it), the decision is the literal one
// and the proposal is never summed. Otherwise the exact totals are formed
// literally and the decision made from them.
//
// A deviate already drawn for the proposal (from a bound that showed d below
// 0, where the literal decision draws one) is passed as deviate; NaN when none is.
//
// estimate is d's estimate and boundOf gives the
// bound on d from a bound on the genotype part (mcmc/ratiobound.h); identicalRatio
// is d when every proposed cell equals the current one (NaN where the move's
// d then still needs the total); ratioOf gives the exact d from the exact
// proposed total, and proposedTotal(alsoCurrent) forms that total literally,
// writing every stale cell on its way, with the current total in the same
// pass when that is deferred. The proposed total is set for the
// move to accept (exact, or up to the rounding of the deferred changes).
template <class BoundOf, class RatioOf, class ProposedTotal>
bool FastMoves::decideProposal(Boundary boundary, double estimate, BoundOf boundOf, const CellChange& change,
                               double identicalRatio, RatioOf ratioOf, ProposedTotal proposedTotal,
                               double deviate) {
    GenotypeTotal& total = s_.genotypeTotal;
    bool drawn = !std::isnan(deviate);
    double u = drawn ? deviate : 0.0;
    double logDeviate = NAN;  // its estimating logarithm, once needed
    if (change.identical && !std::isnan(identicalRatio) && std::isfinite(total.approximate()) &&
        cellsOutsideBound_ == 0) {
        // The proposed total is the current one, bit for bit.
        counts_.byBound++;
        total.proposeSame();
        return drawn ? acceptsAfterDeviate(boundary, u, std::exp(identicalRatio))
                     : decideExactly(boundary, identicalRatio);
    }
    // The bound from the size of the table first; on large tables the one
    // from the prefix sums, then the one from the differing steps, each
    // tighter and dearer, only when the one before leaves the decision open.
    for (int attempt = 0; attempt < 3 && std::isfinite(estimate); attempt++) {
        const double bound = boundOf(attemptBound(attempt, change));
        if (!(bound < INFINITY)) continue;
        if (estimate - bound > 0) {
            counts_.byBound++;
            takeAccepted(change);
            return true;
        }
        if (!(estimate + bound < 0)) continue;
        if (!drawn) {
            u = c_.draw();
            drawn = true;
        }
        if (std::isnan(logDeviate)) logDeviate = estimatingLog_(u);
        const DeviateVerdict verdict = compareDeviate(logDeviate, estimate, bound);
        if (verdict == DeviateVerdict::Below) {
            counts_.byBound++;
            takeAccepted(change);
            return true;
        }
        if (verdict == DeviateVerdict::Above) {
            counts_.byBound++;
            return false;
        }
    }
    return decideFromLiteralTotals(boundary, drawn, u, ratioOf, proposedTotal);
}

// The rare proposal that no bound decides: the literal totals, out of the
// way of the moves' common paths.
template <class RatioOf, class ProposedTotal>
__attribute__((noinline, cold)) bool FastMoves::decideFromLiteralTotals(Boundary boundary, bool drawn, double u,
                                                                       RatioOf ratioOf, ProposedTotal proposedTotal) {
    GenotypeTotal& total = s_.genotypeTotal;
    counts_.exactly++;
    deferredChanges_ = 0;
    const bool formCurrent = total.deferred();
    const LiteralTotal proposed = proposedTotal(formCurrent);
    if (formCurrent) {
        total.set(proposed.current);
        restartPrefixFollowing();
    }
    total.proposeExact(proposed.total);
    const double d = ratioOf(total.proposed());
    const bool accepted = drawn ? acceptsAfterDeviate(boundary, u, std::exp(d)) : decideExactly(boundary, d);
    if (accepted) {
        cellsOutsideBound_ = proposed.cellsOutsideBound;
        takePrefixMasses();
    }
    return accepted;
}

namespace {
bool atScale(const ChainState& state, double cells) { return static_cast<double>(state.numInds) * state.numLoci_ >= cells; }
}  // namespace

FastMoves::FastMoves(ChainState& state, DeviateSource& deviates)
    : FastMoves(state, deviates, true, atScale(state, roundingStepsCells),
                atScale(state, roundingStepsCells) && state.numLoci_ >= 2 * state.numInds) {}

FastMoves::FastMoves(ChainState& state, DeviateSource& deviates, bool keepMoments, bool followRounding,
                     bool keepRowSums)
    : s_(state),
      rateLogs_(state.numPops),
      c_{state, deviates, dynamic_cast<RandomStream*>(&deviates), &rateLogs_},
      rowMass_(state.numInds + 2, 0.0),
      proposedRowMass_(state.numInds + 2, 0.0),
      rowEnd_(state.numInds + 1, 0.0),
      proposedRowEnd_(state.numInds + 1, 0.0),
      logGammaOfCount_(state.numInds + 1),
      classRate_(state.numPops),
      savedColumn_(state.numPops + 1),
      logfreq_(state.numPops, state.layout),
      smallestAtLocus_(static_cast<size_t>(state.numPops + 1) * (state.numLoci_ + 1), 0.0),
      smallestOfPopulation_(state.numPops + 1, 1.0),
      smallestStale_(state.numPops + 1, 1),
      tinySmallest_(state.numLoci_ + 1, state.numPops),
      logOneMinusF_(state.numPops + 1, 0.0),
      moments_(state.numPops + 1),
      heterozygotes_(state.numPops + 1, 0),
      heterozygotesAt_(static_cast<size_t>(state.numPops + 1) * (state.numLoci_ + 1), 0),
      heterozygoteCopies_(state.numPops, state.layout),
      homozygotes_(state.numPops, state.layout),
      heterozygoteLogMass_(static_cast<size_t>(state.numPops + 1) * (state.numLoci_ + 1), 0.0),
      carriedAlleles_(heterozygoteLogMass_.size(), 0),
      homozygoteAlleles_(heterozygoteLogMass_.size(), 0),
      massStale_(heterozygoteLogMass_.size(), 1),
      homozygoteClassTerm_(state.numPops, state.layout),
      termEstimated_(state.numPops, state.layout),
      homozygoteSlots_(static_cast<size_t>(state.numPops + 1) * state.layout.total(), 0),
      homozygoteSlotCount_(state.numPops + 1, 0),
      classSlot_(state.layout.total() + 1, 0),
      classArgument_(state.layout.total() + 1, 0.0),
      classEstimate_(state.layout.total() + 1, 0.0),
      estimatedLogfreq_(state.layout.largest() + 1, 0.0),
      rowLocus_(state.numLoci_ + 1, 0),
      rowArgument_(state.numLoci_ + 1, 0.0),
      staleRow_(state.numLoci_ + 1, 0.0),
      rowProducts_(2 * ((state.numLoci_ + productBlock - 1) / productBlock), 0.0),
      migrantCarrier_(state.numInds + 1, 0),
      migrantArgument_(state.numInds + 1, 0.0),
      stale_(static_cast<size_t>(state.numPops + 2) * (state.numLoci_ + 1), 0),
      staleLoci_(state.numPops + 1, 0),
      populationStamp_(state.numPops + 1, 0),
      rowStamp_(state.numInds + 1, 0),
      migrantStale_(keepRowSums ? 0 : static_cast<size_t>(state.numInds + 1) * (state.numLoci_ + 1), 0),
      migrantStaleCount_(state.numInds + 1, 0),
      classTerm_(state.numPops),
      proposedRate_(state.numPops + 1, 0.0),
      rateClass_(state.numPops + 1, 0),
      rateArgument_(state.numPops + 1, 0.0),
      rateEstimate_(state.numPops + 1, 0.0),
      rateCount_(state.numPops + 1, 0),
      regularColumn_(state.numPops + 1, 0),
      displacement_(followRounding ? state.numInds : 0),
      spans_(followRounding ? state.numInds + 1 : 0),
      pairsByLocus_(keepRowSums ? static_cast<size_t>(state.numLoci_ + 1) * (state.numInds + 1) * 2 : 0, 0),
      migrantSum_(keepRowSums ? static_cast<size_t>(state.numInds + 1) * (state.numPops + 1) : 0, 0.0),
      migrantSumError_(migrantSum_.size(), 0.0),
      migrantAboveOne_(migrantSum_.size(), 0),
      rowSum_(keepRowSums ? state.numInds + 1 : 0, 0.0),
      rowSumError_(rowSum_.size(), 0.0),
      rowSumStamp_(rowSum_.size(), -1),
      inbreedingStamp_(state.numPops + 1, 0),
      termEntry_(migrantSum_.size(), 0),
      termCurrent_(migrantSum_.size(), 0.0),
      termProposed_(migrantSum_.size(), 0.0),
      migrantClassTerms_(keepRowSums ? static_cast<size_t>(state.numPops + 1) * classTableAlleles *
                                           classTableAlleles * 4
                                     : 0,
                         0.0) {
    const int K = s_.numPops;
    const int N = s_.numInds;
    keepMoments_ = keepMoments;
    const LiteralTotal current = currentLiteralTotal();
    s_.genotypeTotal.set(current.total);
    takePrefixMasses();
    cellsOutsideBound_ = current.cellsOutsideBound;
    usePrefixBound_ = static_cast<double>(N) * s_.numLoci_ >= prefixBoundCells;
    followRounding_ = followRounding;
    keepRowSums_ = keepRowSums;
    for (int c = 0; c <= N; c++) logGammaOfCount_[c] = gammln(static_cast<float>(c + 1.0));
    for (int q = 1; q <= K; q++) columnRates(s_.migration, q);
    for (int p = 1; p <= K; p++) logOneMinusF_[p] = std::log(1 - s_.F[p]);
    for (int p = 1; p <= K; p++) {
        for (int l = 1; l <= s_.numLoci_; l++) locusFrequencyLogs(p, l);
    }
    // A population's residents were sampled in it; its migrant users may be anyone.
    std::vector<int> sampledIn(K + 1, 0);
    for (int i = 1; i <= N; i++) sampledIn[s_.individuals[i].sampled]++;
    sampledIn[0] = 0;
    residents_.reserve(sampledIn);
    std::vector<int> anyone(K + 1, N);
    anyone[0] = 0;
    migrantUsers_.reserve(anyone);
    for (int i = 1; i <= N; i++) addToLists(i);
    for (int i = 1; i <= N; i++) countResidentRow(i, 1);
    s_.classCounts.clear();
    for (int i = 1; i <= N; i++) {
        const Individual& g = s_.individuals[i];
        s_.classCounts(g.sampled, g.ancestry, g.generation)++;
    }
    diagonalBase_ = (K + 1) * (K + 1);
    termAdded_.assign(diagonalBase_ + K + 1, 0);
    termsAdded_.assign(diagonalBase_ + K + 1, 0);
    termAt_.assign(diagonalBase_ + K + 1, nullptr);
    prepareClassTerms();
    for (int q = 1; q <= K; q++) regularColumn_[q] = columnIsRegular(q);
    ancestryLogLikelihood();
    ancestryMagnitude_ = literalMagnitude_ = proposedAncestryMagnitude_;
    if (keepRowSums_) {
        for (int i = 1; i <= N; i++) {
            for (int l = 1; l <= s_.numLoci_; l++) {
                const int32_t* pair = s_.genotypes.at(i, l);
                int32_t* byLocus = &pairsByLocus_[(static_cast<size_t>(l) * (N + 1) + i) * 2];
                byLocus[0] = pair[0];
                byLocus[1] = pair[1];
            }
        }
        formMigrantSums();
    }
}

// The change of the residents' cells that an allele-frequency proposal makes
// at its locus, from their classes (docs/speed-bounds.md): a heterozygote's
// cell moves by the changes of the logarithms of its two frequencies, up to
// the rounding of its three additions, and a homozygote's takes its class's
// new term. The proposed logarithms and terms are estimated.
CellChange FastMoves::residentFrequencyChange(int pop, int locus, double shift) {
    CellChange change;
    const int n = s_.layout.count(locus);
    const double* current = s_.freq.at(pop, locus);
    const double* proposed = s_.proposedFreq.at(pop, locus);
    const double* logs = logfreq_.at(pop, locus);
    const int* copies = heterozygoteCopies_.at(pop, locus);
    const int* homs = homozygotes_.population(pop);
    const double F = s_.F[pop];
    const int heterozygotes = heterozygotesAt_[place(pop, locus)];
    double delta = 0.0;
    double absolute = 0.0;
    double error = 0.0;
    double mass = 0.0;  // covers the magnitudes of the partial sums of the heterozygotes' cells
    int classes = 0;
    int roundingSteps = 8;  // of the mass, besides one for each allele's copies
    bool identical = true;
    // The copies of allele a moved from its kept logarithm to v, the estimate of its proposed one.
    const auto addOwnEstimate = [&](int a, double v) {
        const double x = copies[a] * (v - logs[a]);
        delta += x;
        absolute += std::fabs(x);
        error += copies[a] * EstimatingLog::error(v);
        mass += copies[a] * (std::fabs(v) + EstimatingLog::error(v) + std::fabs(logs[a]));
        classes++;
    };
    const int chosen = s_.latest.allele;
    if (std::isnan(shift)) {
        for (int a = 0; a < n; a++) {
            identical = identical && sameBits(proposed[a], current[a]);
            if (copies[a] > 0) addOwnEstimate(a, estimatedLogfreq_[a]);
        }
    } else {
        // The copies of the other alleles move by the shared shift
        // (docs/speed-bounds.md, "Residents sharing the rescaling shift"),
        // those of the chosen one by its own estimate; the others' copies,
        // alleles and mass come from the locus's kept sums, with room for
        // the roundings of forming them and of taking the chosen allele's
        // part away.
        identical = sameBits(proposed[chosen], current[chosen]);
        for (int a = 0; identical && a < n; a++) identical = sameBits(proposed[a], current[a]);
        const double shiftMagnitude = std::fabs(shift) + EstimatingLog::error(shift) + 0x1p-50;
        if (massStale_[place(pop, locus)]) formHeterozygoteLogMass(pop, locus);
        const int chosenCopies = copies[chosen];
        const int others = 2 * heterozygotes - chosenCopies;
        const double keptMass = heterozygoteLogMass_[place(pop, locus)];
        const double chosenMass = chooseWithoutBranch(chosenCopies > 0, chosenCopies * std::fabs(logs[chosen]), 0.0);
        const double otherMass = (keptMass - chosenMass) + (n + 3) * 0x1p-52 * keptMass;
        mass = (otherMass + shiftMagnitude * others) * (1 + 0x1p-48) + otherMass;
        classes = carriedAlleles_[place(pop, locus)] - (chosenCopies > 0);
        delta = others * shift;
        absolute = others * std::fabs(shift);
        error = others * (EstimatingLog::error(shift) + 0x1p-52 * std::fabs(shift) + 6 * 0x1p-53);
        if (chosenCopies > 0) addOwnEstimate(chosen, estimatingLog_(proposed[chosen]));
        roundingSteps++;  // the library's roundings of both logarithms of each copy
    }
    const int homClasses = gatherHomozygoteClasses(pop, locus);
    change.delta = delta;
    change.absolute = absolute;
    change.error = error;
    addClassEstimates<false>(change, pop, homs, classSlot_.data(), homClasses, s_.proposedFreq.population(pop), F);
    if (heterozygotes > 0) {
        mass += 2 * heterozygotes * (std::fabs(logOneMinusF_[pop]) + 3.5);
        change.error += (classes + roundingSteps) * 0x1p-52 * mass;
        // as for an F proposal: the heterozygotes' cells stay below 0 while F is at least -0.9
        if (!(F >= -0.9)) change.largest = INFINITY;
    }
    change.cells += classes;
    change.identical = identical;
    return change;
}

// Whether the migrant descendants at the locus of an allele-frequency
// proposal whose genotype avoids the chosen allele all change by one shift
// (docs/speed-bounds.md): the other alleles were rescaled by (1 - p') / s in
// products that stay normal, and no proposed frequency but the chosen one
// comes near 1.
bool FastMoves::migrantsShareTheShift(int pop, int locus) const {
    const double s = s_.latest.otherAllelesSum;
    const double* proposed = s_.proposedFreq.at(pop, locus);
    if (!(s >= 0.05) || !(1 - proposed[s_.latest.allele] >= 0x1p-100)) return false;
    return s_.latest.largestOtherFrequency <= 0.99 && tinySmallest_[locus] == 0;
}

double FastMoves::sharedShift(int pop, int locus) const {
    if (!migrantsShareTheShift(pop, locus)) return NAN;
    const double proposedChosen = s_.proposedFreq.at(pop, locus)[s_.latest.allele];
    return estimatingLog_((1 - proposedChosen) / s_.latest.otherAllelesSum);
}

// The change of the migrant descendants' cells that use the proposal's
// population at its locus. Those whose genotype carries the chosen allele (or
// all of them, when they do not share the shift) are estimated one by one
// from the logarithm of their proposed argument; the others move by the
// shift ln((1 - p') / s), estimated once.
CellChange FastMoves::migrantFrequencyChange(int pop, int locus, double shift) {
    CellChange change;
    const int* migrants = migrantUsers_.of(pop);
    const int count = migrantUsers_.sizes[pop];
    const bool shared = !std::isnan(shift);
    const int chosen = s_.latest.allele;
    int carriers = 0;
    constexpr int ahead = 8;  // the migrants' rows lie far apart: their loads are asked for early
    for (int k = 0; k < count; k++) {
        if (k + ahead < count) __builtin_prefetch(s_.genotypes.at(migrants[k + ahead], locus));
        const int32_t* pair = s_.genotypes.at(migrants[k], locus);
        migrantCarrier_[carriers] = migrants[k];  // kept only where it carries the chosen allele
        carriers += !shared | (pair[0] == chosen) | (pair[1] == chosen);
    }
    for (int k = 0; k < carriers; k++) {
        const int i = migrantCarrier_[k];
        const Individual& g = s_.individuals[i];
        const int32_t* pair = s_.genotypes.at(i, locus);
        migrantArgument_[k] = migrantGenotypeArgument(s_.proposedFreq.at(g.sampled, locus),
                                                      s_.proposedFreq.at(g.ancestry, locus), pair[0], pair[1]);
    }
    bool atMostZero = true;
    for (int k = 0; k < carriers; k++) atMostZero = atMostZero && migrantArgument_[k] <= 1;
    double* v = migrantArgument_.data();  // the estimates take the arguments' places
    estimatingLog_.many(v, v, carriers);
    double delta = 0.0;
    double absolute = 0.0;
    double error = 0.0;
    for (int k = 0; k < carriers; k++) {
        const double x = v[k] - currentCellForEstimate(migrantCarrier_[k], locus, error);
        delta += x;
        absolute += std::fabs(x);
        error += EstimatingLog::error(v[k]);
    }
    change.cells = carriers;
    const int sharing = count - carriers;
    if (sharing > 0) {
        delta += sharing * shift;
        absolute += sharing * std::fabs(shift);
        error += sharing * (EstimatingLog::error(shift) + 0x1p-52 * std::fabs(shift) + 12 * 0x1p-53);
        change.cells += 4;
    }
    change.delta = delta;
    change.absolute = absolute;
    change.error = error;
    if (!atMostZero) change.largest = INFINITY;
    return change;
}

// Takes an accepted allele-frequency proposal: the library's logarithms of the
// frequencies and the residents' homozygote terms become the kept ones, and
// the residents' and migrant descendants' cells at the locus are left stale
// (the migrant descendants' written at once where the kept row sums take
// their changes).
void FastMoves::takeFrequencyProposal(int pop, int locus) {
    const double* proposed = s_.proposedFreq.at(pop, locus);
    const int* residents = residents_.of(pop);
    const int numResidents = residents_.sizes[pop];
    if (keepRowSums_) {
        keepMigrantSumsOfFrequencies(pop, locus);
        // The residents' current cells at the locus, kept in the emptied buffer until the new ones are known.
        for (int k = 0; k < numResidents; k++) termCurrent_[k] = keptResidentCell(pop, locus, pairAt(locus, residents[k]));
    }
    if (keepMoments_) moveHomozygoteMoments(pop);
    // The logarithms that residents' cells read at once; at scale, where the
    // kept row sums read them here, every one. The locus's heterozygote mass
    // follows them, formed in the same pass and order as when formed anew.
    double* logs = logfreq_.at(pop, locus);
    const int* copies = heterozygoteCopies_.at(pop, locus);
    HeterozygoteMass kept;
    for (int a = 0; a < s_.layout.count(locus); a++) {
        logs[a] = keepRowSums_ || copies[a] > 0 ? std::log(proposed[a]) : NAN;
        kept.add(copies[a], logs[a]);
    }
    keepHeterozygoteLogMass(pop, locus, kept);
    keepClassTerms(pop);
    if (keepRowSums_) {
        for (int k = 0; k < numResidents; k++) {
            const int i = residents[k];
            keepRowSum(i, termCurrent_[k], keptResidentCell(pop, locus, pairAt(locus, i)));
        }
    }
    const int* migrants = migrantUsers_.of(pop);
    for (int k = 0; k < migrantUsers_.sizes[pop]; k++) {
        if (!keepRowSums_) {
            markMigrantStale(migrants[k], locus);
            continue;
        }
        const Individual& g = s_.individuals[migrants[k]];
        double& cell = s_.cells.at(migrants[k], locus);
        const double written =
            genotypeLogLikelihood(g, locus, s_.genotypes.at(migrants[k], locus), s_.proposedFreq, s_.F.data());
        keepRowSum(migrants[k], cell, written);
        cell = written;
    }
    if (numResidents > 0) {
        markStale(pop, locus);
        newStaleStamp(pop);
    }
}

void FastMoves::alleleFrequency() {
    proposeAlleleFrequencies(c_);
    const int pop = s_.latest.population;
    const int locus = s_.latest.locus;
    const int n = s_.layout.count(locus);
    const double shift = sharedShift(pop, locus);
    if (std::isnan(shift)) estimatingLog_.many(s_.proposedFreq.at(pop, locus), estimatedLogfreq_.data(), n);
    const CellChange migrants = migrantFrequencyChange(pop, locus, shift);
    CellChange change = residentFrequencyChange(pop, locus, shift);
    change.delta = migrants.delta + change.delta;
    change.error += migrants.error;
    change.absolute += migrants.absolute;
    change.largest = std::max(change.largest, migrants.largest);
    change.cells += migrants.cells;
    const int residents = residents_.sizes[pop];
    const int users = migrantUsers_.sizes[pop];
    change.firstRow = s_.numInds;
    change.lastRow = 1;
    if (residents > 0) change.firstRow = residents_.of(pop)[0];
    if (users > 0) change.firstRow = std::min(change.firstRow, migrantUsers_.of(pop)[0]);
    if (residents > 0) change.lastRow = residents_.of(pop)[residents - 1];
    if (users > 0) change.lastRow = std::max(change.lastRow, migrantUsers_.of(pop)[users - 1]);
    change.changedCells = residents + users;
    observe(GenotypeMove::AlleleFrequency, change);
    const bool accepted = decideProposal(
        Boundary::AcceptAbove, change.delta, [](double bound) { return bound; }, change, 0.0,
        [this](double t) { return t - s_.genotypeTotal.exact(); },
        [&](bool alsoCurrent) {
            return proposedLiteralTotal(
                [&](int i) { return usesPopulationFrequencies(s_.individuals[i], pop); },
                [&](int i, int l) {
                    return l == locus ? genotypeLogLikelihood(s_.individuals[i], l, s_.genotypes.at(i, l),
                                                              s_.proposedFreq, s_.F.data())
                                      : s_.cells.at(i, l);
                },
                alsoCurrent);
        });
    double* current = s_.freq.at(pop, locus);
    double* proposedRow = s_.proposedFreq.at(pop, locus);
    if (accepted) {
        s_.pchange++;
        s_.genotypeTotal.accept();
        takeFrequencyProposal(pop, locus);
        for (int a = 0; a < n; a++) current[a] = proposedRow[a];
        setSmallestAt(pop, locus, s_.latest.smallestFrequency);
    } else {
        for (int a = 0; a < n; a++) proposedRow[a] = current[a];
    }
}

void FastMoves::inbreeding() {
    const bool admissible = proposeInbreeding(c_, [this](int pop) { return cachedSmallestFrequency(pop); });
    const int pop = s_.latest.population;
    if (!admissible) {
        settleInbreeding(s_, acceptStrictPositive(c_, -INFINITY));
        return;
    }
    const double F = s_.proposedF[pop];
    const double lnOneMinusF = std::log(1 - F);
    // Most F proposals on many loci fall far below the deviate: the bound
    // from the three sums rejects them without visiting the classes. Below 0
    // the literal decision draws its deviate, drawn here in its place.
    double deviate = NAN;
    const double upper = inbreedingUpperBound(pop, F, lnOneMinusF);
    if (observer_ && upper < INFINITY) observer_->boundedAbove(GenotypeMove::Inbreeding, upper);
    if (upper < 0) {
        deviate = c_.draw();
        if (!acceptsAfterDeviate(Boundary::AcceptAbove, deviate, std::exp(upper) * (1 + 0x1p-46))) {
            counts_.byBound++;
            settleInbreeding(s_, false);
            return;
        }
    }
    const CellChange change = inbreedingChange(pop, F, lnOneMinusF);
    observe(GenotypeMove::Inbreeding, change);
    const bool accepted = decideProposal(
        Boundary::AcceptAbove, change.delta, [](double bound) { return bound; }, change, 0.0,
        [this](double t) { return t - s_.genotypeTotal.exact(); },
        [&](bool alsoCurrent) {
            return proposedLiteralTotal(
                [&](int i) { return residentPopulation(s_.individuals[i]) == pop; },
                [&](int i, int l) {
                    return genotypeLogLikelihood(s_.individuals[i], l, s_.genotypes.at(i, l), s_.freq,
                                                 s_.proposedF.data());
                },
                alsoCurrent);
        },
        deviate);
    if (accepted) {
        logOneMinusF_[pop] = lnOneMinusF;
        keepClassTerms(pop);
        inbreedingStamp_[pop] = ++inbreedingStamps_;  // every resident's sum is formed anew
        if (residents_.sizes[pop] > 0) {
            for (int l = 1; l <= s_.numLoci_; l++) markStale(pop, l);
            newStaleStamp(pop);
        }
    }
    settleInbreeding(s_, accepted);
    if (accepted) moments_[pop] = proposedMoments_;  // every weight moves with F, as the estimate formed them
}

void FastMoves::missingGenotype() {
    chooseMissingGenotype(c_);
    const MissingGenotype& chosen = s_.data.missingGenotypes()[s_.latest.missingNumber - 1];
    const int ci = chosen.individual;
    const int cl = chosen.locus;
    proposeMissingAlleles(c_, ci, cl);
    refreshCell(ci, cl);
    const double value = cellOf(s_.individuals[ci], cl, s_.proposedPair);
    CellChange change;
    addChange(change, value, s_.cells.at(ci, cl));
    change.firstRow = ci;
    change.lastRow = ci;
    change.changedCells = 1;
    // A pair read in the other order changes the cell by an ulp or so, which
    // the prefix sums round away: the exact sums still move, and the drift
    // takes the change.
    const double adjustment = s_.latest.missingRatio;
    const bool roundedAway = !change.identical && cellChangeRoundsAway(ci, cl, value, change, adjustment);
    if (roundedAway) change.identical = true;
    observe(GenotypeMove::MissingGenotype, change);
    const bool accepted = decideProposal(
        Boundary::AcceptFromZero, change.delta + adjustment,
        [&](double bound) { return adjustedBound(bound, change, adjustment); }, change, 0.0 + adjustment,
        [this](double t) { return (t - s_.genotypeTotal.exact()) + s_.latest.missingRatio; },
        [&](bool alsoCurrent) {
            return proposedLiteralTotal([&](int i) { return i == ci; },
                                        [&](int i, int l) { return l == cl ? value : s_.cells.at(i, l); },
                                        alsoCurrent);
        });
    const int pop = residentPopulation(s_.individuals[ci]);
    if (accepted && keepRowSums_) {
        keepMigrantSumsOfPair(ci, cl, s_.proposedPair);
        keepRowSum(ci, s_.cells.at(ci, cl), value);
        int32_t* byLocus = &pairsByLocus_[(static_cast<size_t>(cl) * (s_.numInds + 1) + ci) * 2];
        byLocus[0] = s_.proposedPair[0];
        byLocus[1] = s_.proposedPair[1];
    }
    if (accepted && pop != 0) countResidentGenotype(pop, cl, s_.genotypes.at(ci, cl), -1);
    if (accepted && roundedAway) drift_ += change.absolute;
    if (accepted) s_.cells.at(ci, cl) = value;
    settleMissingPair(s_, accepted, ci, cl);
    if (accepted && pop != 0) countResidentGenotype(pop, cl, s_.genotypes.at(ci, cl), 1);
}

// The kept sums of the estimated cells of every individual as a migrant
// descendant of every other population, each summed over the loci in order:
// a sum of L terms rounds by at most (L - 1) 2^-53 times the sum of their
// magnitudes, and the estimates lie below 2^-44 where their arguments are at
// most 1, so that sum is at most |sum| + L 2^-43.
void FastMoves::formMigrantSums() {
    const int K = s_.numPops;
    const int L = s_.numLoci_;
    const size_t* offsets = s_.layout.offsets();
    double* v = rowArgument_.data();
    for (int i = 1; i <= s_.numInds; i++) {
        const int sampled = s_.individuals[i].sampled;
        const double* f = s_.freq.population(sampled);
        const int32_t* pairs = s_.genotypes.at(i, 0);
        for (int q = 1; q <= K; q++) {
            if (q == sampled) continue;
            const double* g = s_.freq.population(q);
            int above = 0;
            for (int l = 1; l <= L; l++) {
                v[l - 1] = migrantGenotypeArgument(f + offsets[l], g + offsets[l], pairs[2 * l], pairs[2 * l + 1]);
                above += !(v[l - 1] <= 1);
            }
            estimatingLog_.many(v, v, L);
            double sum = 0.0;
            for (int l = 0; l < L; l++) sum += v[l];
            const size_t at = static_cast<size_t>(i) * (K + 1) + q;
            migrantSum_[at] = sum;
            migrantSumError_[at] = 0x1p-52 * L * (std::fabs(sum) + L * 0x1p-43);
            migrantAboveOne_[at] = above;
        }
    }
}

// Moves the kept migrant sums termEntry_[0..count) by the estimates of
// their terms' proposed arguments less those of their current ones: each
// such change rounds twice, by at most 2^-53 of the terms and of the new sum.
void FastMoves::changeMigrantTerms(int count) {
    for (int k = 0; k < count; k++) countArgumentsAboveOne(termEntry_[k], termCurrent_[k], termProposed_[k]);
    estimatingLog_.many(termCurrent_.data(), termCurrent_.data(), count);
    estimatingLog_.many(termProposed_.data(), termProposed_.data(), count);
    for (int k = 0; k < count; k++) moveMigrantSum(termEntry_[k], termCurrent_[k], termProposed_[k]);
}

inline void FastMoves::countArgumentsAboveOne(size_t at, double current, double proposed) {
    migrantAboveOne_[at] += static_cast<int>(!(proposed <= 1)) - static_cast<int>(!(current <= 1));
}

inline void FastMoves::moveMigrantSum(size_t at, double current, double proposed) {
    double& sum = migrantSum_[at];
    sum += proposed - current;
    migrantSumError_[at] += 0x1p-52 * (std::fabs(sum) + std::fabs(current) + std::fabs(proposed));
}

// With few alleles and many individuals, the terms of an accepted
// allele-frequency proposal depend only on the other population and the
// pair: the argument is the same, bit for bit, with the two populations'
// frequencies either way round (the same two products, added either way).
// Formed once for each, at [(other * n + a) * n + b], the current and
// proposed arguments, then their estimates; then looked up individual by
// individual, the same values as one by one.
bool FastMoves::keepMigrantSumsByClass(int pop, int locus) {
    const int K = s_.numPops;
    const int n = s_.layout.count(locus);
    if (n > classTableAlleles || (K - 1) * n * n > s_.numInds) return false;
    const double* current = s_.freq.at(pop, locus);
    const double* proposed = s_.proposedFreq.at(pop, locus);
    const size_t size = static_cast<size_t>(K + 1) * n * n;
    double* currentArgument = migrantClassTerms_.data();
    double* proposedArgument = currentArgument + size;
    double* currentEstimate = proposedArgument + size;
    double* proposedEstimate = currentEstimate + size;
    for (int other = 1; other <= K; other++) {
        const double* f = s_.freq.at(other, locus);
        for (int a = 0; a < n; a++) {
            for (int b = 0; b < n; b++) {
                const size_t k = (static_cast<size_t>(other) * n + a) * n + b;
                currentArgument[k] = migrantGenotypeArgument(f, current, a, b);
                proposedArgument[k] = migrantGenotypeArgument(f, proposed, a, b);
            }
        }
    }
    estimatingLog_.many(currentArgument, currentEstimate, static_cast<int>(size));
    estimatingLog_.many(proposedArgument, proposedEstimate, static_cast<int>(size));
    for (int i = 1; i <= s_.numInds; i++) {
        const int sampled = s_.individuals[i].sampled;
        const int32_t* pair = pairAt(locus, i);
        const size_t row = static_cast<size_t>(i) * (K + 1);
        if (sampled != pop) {
            const size_t k = (static_cast<size_t>(sampled) * n + pair[0]) * n + pair[1];
            countArgumentsAboveOne(row + pop, currentArgument[k], proposedArgument[k]);
            moveMigrantSum(row + pop, currentEstimate[k], proposedEstimate[k]);
            continue;
        }
        for (int q = 1; q <= K; q++) {
            if (q == pop) continue;
            const size_t k = (static_cast<size_t>(q) * n + pair[0]) * n + pair[1];
            countArgumentsAboveOne(row + q, currentArgument[k], proposedArgument[k]);
            moveMigrantSum(row + q, currentEstimate[k], proposedEstimate[k]);
        }
    }
    return true;
}

// Before an accepted allele-frequency proposal of the population at the
// locus takes its place: the terms there of everyone sampled in it (as a
// migrant descendant of any source) and of everyone else as a migrant
// descendant of it.
void FastMoves::keepMigrantSumsOfFrequencies(int pop, int locus) {
    if (keepMigrantSumsByClass(pop, locus)) return;
    const int K = s_.numPops;
    const double* current = s_.freq.at(pop, locus);
    const double* proposed = s_.proposedFreq.at(pop, locus);
    int count = 0;
    for (int i = 1; i <= s_.numInds; i++) {
        const int sampled = s_.individuals[i].sampled;
        const int32_t* pair = pairAt(locus, i);
        const size_t row = static_cast<size_t>(i) * (K + 1);
        if (sampled != pop) {
            const double* f = s_.freq.at(sampled, locus);
            termEntry_[count] = static_cast<int>(row + pop);
            termCurrent_[count] = migrantGenotypeArgument(f, current, pair[0], pair[1]);
            termProposed_[count++] = migrantGenotypeArgument(f, proposed, pair[0], pair[1]);
            continue;
        }
        for (int q = 1; q <= K; q++) {
            if (q == pop) continue;
            const double* g = s_.freq.at(q, locus);
            termEntry_[count] = static_cast<int>(row + q);
            termCurrent_[count] = migrantGenotypeArgument(current, g, pair[0], pair[1]);
            termProposed_[count++] = migrantGenotypeArgument(proposed, g, pair[0], pair[1]);
        }
    }
    changeMigrantTerms(count);
}

// Before an accepted missing-genotype proposal takes its place.
void FastMoves::keepMigrantSumsOfPair(int ind, int locus, const int32_t* proposedPair) {
    const int K = s_.numPops;
    const int sampled = s_.individuals[ind].sampled;
    const double* f = s_.freq.at(sampled, locus);
    const int32_t* pair = s_.genotypes.at(ind, locus);
    int count = 0;
    for (int q = 1; q <= K; q++) {
        if (q == sampled) continue;
        const double* g = s_.freq.at(q, locus);
        termEntry_[count] = static_cast<int>(static_cast<size_t>(ind) * (K + 1) + q);
        termCurrent_[count] = migrantGenotypeArgument(f, g, pair[0], pair[1]);
        termProposed_[count++] = migrantGenotypeArgument(f, g, proposedPair[0], proposedPair[1]);
    }
    changeMigrantTerms(count);
}

// An individual's sum of its current cells, from its row (up to date): in
// four running sums, which round by at most (L + 3) 2^-53 times the sum of
// the cells' magnitudes, |sum| while they are at most 0. A resident's sum
// stands until an accepted F proposal of its population (a migrant
// descendant's stamp, that of population 0, never changes).
void FastMoves::formRowSum(int ind) {
    const double* row = s_.cells.row(ind);
    const int L = s_.numLoci_;
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    bool atMostZero = true;
    for (int l = 1; l <= L; l++) {
        part[l & 3] += row[l];
        atMostZero = atMostZero && row[l] <= 0;
    }
    const double sum = (part[0] + part[1]) + (part[2] + part[3]);
    rowSum_[ind] = sum;
    rowSumError_[ind] = atMostZero ? 0x1p-52 * (L + 4) * std::fabs(sum) : INFINITY;
    rowSumStamp_[ind] = inbreedingStamp_[residentPopulation(s_.individuals[ind])];
}

// A kept row sum follows a change of one of its cells.
void FastMoves::keepRowSum(int ind, double current, double proposed) {
    const int pop = residentPopulation(s_.individuals[ind]);
    if (rowSumStamp_[ind] != inbreedingStamp_[pop]) return;
    double& sum = rowSum_[ind];
    sum += proposed - current;
    rowSumError_[ind] += 0x1p-52 * (std::fabs(sum) + std::fabs(current) + std::fabs(proposed));
    if (!(proposed <= 0)) rowSumError_[ind] = INFINITY;
}

// Whether an ancestry proposal is estimated from the kept sums: anyone
// proposed as a migrant descendant of a population other than its own.
bool FastMoves::fromRowSums(const Individual& proposal) const {
    return keepRowSums_ && proposal.generation == 2 && proposal.ancestry != proposal.sampled;
}

// The change of a row as a migrant descendant of the proposed source, from
// the kept sums: the estimates' sum less the current cells'
// sum, within the roundings of both sums and the estimates' own error (at
// most 2^-45 + 2^-48 |v| each); the magnitudes of the changes sum to at
// most the magnitudes of both sums, all cells being at most 0.
CellChange FastMoves::rowSumChange(int ind, const Individual& proposal) {
    const int pop = residentPopulation(s_.individuals[ind]);
    if (rowSumStamp_[ind] != inbreedingStamp_[pop]) formRowSum(ind);
    const size_t at = static_cast<size_t>(ind) * (s_.numPops + 1) + proposal.ancestry;
    const double migrant = migrantSum_[at];
    const double current = rowSum_[ind];
    const double L = s_.numLoci_;
    CellChange change;
    change.delta = migrant - current;
    change.error = migrantSumError_[at] + rowSumError_[ind] +
                   (L * 0x1p-45 + 0x1p-48 * (std::fabs(migrant) + migrantSumError_[at] + L * 0x1p-43)) * (1 + 0x1p-40);
    change.absolute = std::fabs(migrant) + std::fabs(current) + change.error;
    change.largest = migrantAboveOne_[at] > 0 ? INFINITY : -INFINITY;
    change.cells = s_.numLoci_;
    change.identical = false;
    change.firstRow = ind;
    change.lastRow = ind;
    change.changedCells = s_.numLoci_;
    return change;
}

// Adds to a row's change the estimated cells of the first count loci in
// rowLocus_, from their arguments in rowArgument_.
inline void FastMoves::addRowEstimates(int count, const double* currentRow, double& delta, double& absolute,
                                       double& largest, double& error) {
    double* v = rowArgument_.data();  // the estimates take the arguments' places
    const int* loci = rowLocus_.data();
    for (int k = 0; k < count; k++) {
        if (!(v[k] <= 1)) largest = INFINITY;
    }
    estimatingLog_.many(v, v, count);
    for (int k = 0; k < count; k++) {
        delta += v[k] - currentRow[loci[k]];
        absolute += std::fabs(v[k] - currentRow[loci[k]]);
        error += EstimatingLog::error(v[k]);
    }
}

// The current row of an individual for an estimate: the table's, or where a
// resident's cells there are stale, a copy with those cells formed from the
// kept logarithms and terms (its own class holds it), each term still an
// estimate adding its error.
const double* FastMoves::currentRowForEstimate(int ind, double& error) {
    const double* row = s_.cells.row(ind);
    const int pop = residentPopulation(s_.individuals[ind]);
    if (migrantStaleCount_[ind] != 0) return migrantRowForEstimate(ind, error);
    if (pop == 0 || staleLoci_[pop] == 0 || rowStamp_[ind] == populationStamp_[pop]) return row;
    const char* flags = &stale_[place(pop, 0)];
    const double* logs = logfreq_.population(pop);
    const double* terms = homozygoteClassTerm_.population(pop);
    const size_t* offsets = s_.layout.offsets();
    const int32_t* pairs = s_.genotypes.at(ind, 0);
    double* copy = staleRow_.data();
    for (int l = 1; l <= s_.numLoci_; l++) {
        if (!flags[l]) {
            copy[l] = row[l];
            continue;
        }
        const int a = pairs[2 * l];
        const int b = pairs[2 * l + 1];
        copy[l] = residentTerm(logs, terms, offsets[l], a, b, logOneMinusF_[pop]);
        if (a == b && termIsEstimate(pop, offsets[l] + a)) error += EstimatingLog::error(copy[l]);
    }
    return copy;
}

namespace {

// The arguments of an individual's cells, the numbers its cells are the
// logarithms of (docs/speed-bounds.md, section 6g), by its ancestry, under the
// current frequencies and F; at(base, a, b) for the pair (a, b) of the locus
// whose first allele is at base.
struct ResidentArguments {
    const double* freq;
    double F;
    double oneMinusF;
    double largestHeterozygote = 0.0;
    // A homozygote's argument is its cell's own; a heterozygote's lies within
    // two roundings of 2 g_a g_b (1 - F), whose logarithms its cell adds up.
    // Chosen by multiplying by 1 and 0 and adding, which is exact: the pairs
    // follow no pattern the processor could predict.
    double at(size_t base, int a, int b) {
        static constexpr double heterozygous[2] = {1.0, 0.0};
        static constexpr double homozygous[2] = {0.0, 1.0};
        const double* p = freq + base;
        const int same = a == b;
        const double heterozygote = 2 * p[a] * p[b] * oneMinusF * heterozygous[same];
        largestHeterozygote = std::max(largestHeterozygote, heterozygote);
        return heterozygote + residentHomozygoteArgument(p[a], F) * homozygous[same];
    }
    bool inRange() const { return largestHeterozygote <= 0.99; }
};

// The cell's own argument.
struct MigrantArguments {
    const double* f;
    const double* source;
    double at(size_t base, int a, int b) const { return migrantGenotypeArgument(f + base, source + base, a, b); }
    bool inRange() const { return true; }
};

// An ancestry outside the populations: every cell is 0.
struct OutsideArguments {
    double at(size_t, int, int) const { return 1.0; }
    bool inRange() const { return true; }
};

}  // namespace

// Calls use with the arguments of g's cells, and sets lambda to |ln(1 - F)|
// of a resident's population (0 for the others).
template <class Use>
void FastMoves::withArgumentsOf(const Individual& g, double& lambda, Use use) const {
    lambda = 0.0;
    if (isResident(g)) {
        const int q = g.ancestry;
        lambda = std::fabs(logOneMinusF_[q]);
        ResidentArguments arguments{s_.freq.population(q), s_.F[q], 1 - s_.F[q]};
        use(arguments);
    } else if (g.generation == 0) {
        OutsideArguments arguments;
        use(arguments);
    } else {
        MigrantArguments arguments{s_.freq.population(g.sampled), s_.freq.population(g.ancestry)};
        use(arguments);
    }
}

// The products, block by block of productBlock loci, of the arguments of the
// proposed and of the current row's cells, in one pass over the pairs, at
// the even and odd places of products. False unless every argument lies in
// [2^-60, 1], and a resident heterozygote's at most 0.99: every product then
// stays normal and every cell of the rows at most 0. The range is checked on
// the smallest and largest arguments, and a product not a number where an
// argument is not one.
template <class Proposed, class Current>
bool FastMoves::rowArgumentProducts(Proposed& proposed, Current& current, const int32_t* pairs,
                                    double* products) const {
    const int numLoci = s_.numLoci_;
    const size_t* offsets = s_.layout.offsets();
    double smallest = 1.0;
    double largest = 0.0;
    bool normal = true;
    for (int first = 1, k = 0; first <= numLoci; first += productBlock, k++) {
        const int last = std::min(numLoci, first + productBlock - 1);
        double proposedProduct = 1.0;
        double currentProduct = 1.0;
        for (int l = first; l <= last; l++) {
            const int a = pairs[2 * l];
            const int b = pairs[2 * l + 1];
            const double x = proposed.at(offsets[l], a, b);
            const double y = current.at(offsets[l], a, b);
            smallest = std::min(smallest, std::min(x, y));
            largest = std::max(largest, std::max(x, y));
            proposedProduct *= x;
            currentProduct *= y;
        }
        products[2 * k] = proposedProduct;
        products[2 * k + 1] = currentProduct;
        normal = normal && proposedProduct >= 0x1p-1000 && currentProduct >= 0x1p-1000;
    }
    return normal && smallest >= 0x1p-60 && largest <= 1 && proposed.inRange() && current.inRange();
}

// The change of an individual's row that an ancestry proposal makes,
// estimated from the logarithms of the products of its cells' arguments,
// proposed and current, block by block (docs/speed-bounds.md, section 6g):
// it reads neither the cell table nor the kept terms, and most proposals,
// far below their deviate, are rejected from it. Not a number where an
// argument leaves the range of the proof.
CellChange FastMoves::rowRatioChange(int ind, const Individual& proposal) {
    CellChange change;
    change.delta = NAN;
    const int32_t* pairs = s_.genotypes.at(ind, 0);
    double* products = rowProducts_.data();
    double proposedLambda = 0.0;
    double currentLambda = 0.0;
    bool inRange = false;
    withArgumentsOf(proposal, proposedLambda, [&](auto& proposed) {
        withArgumentsOf(s_.individuals[ind], currentLambda, [&](auto& current) {
            inRange = rowArgumentProducts(proposed, current, pairs, products);
        });
    });
    if (!inRange) return change;
    const int numLoci = s_.numLoci_;
    const int blocks = (numLoci + productBlock - 1) / productBlock;
    estimatingLog_.many(products, products, 2 * blocks);
    double delta = 0.0;
    double magnitude = 0.0;
    for (int k = 0; k < blocks; k++) {
        delta += products[2 * k] - products[2 * k + 1];
        magnitude += std::fabs(products[2 * k]) + std::fabs(products[2 * k + 1]);
    }
    change.delta = delta;
    change.error = 0x1p-42 * blocks + (0x1p-45 + 0x1p-52 * blocks) * magnitude +
                   0x1p-47 * numLoci * (1 + proposedLambda + currentLambda) + 0x1p-1000;
    change.absolute = magnitude * (1 + 0x1p-40) + 0x1p-40 * blocks;
    change.largest = 0.0;
    change.cells = 2 * blocks;
    change.identical = false;
    change.firstRow = ind;
    change.lastRow = ind;
    change.changedCells = numLoci;
    return change;
}

// The change of an individual's row that an ancestry proposal makes: a
// resident's heterozygote terms from the kept logarithms and its homozygote
// terms from the kept class terms where a resident holds them (exact unless
// still estimates); the other proposed cells, logarithms of their
// arguments, estimated.
CellChange FastMoves::ancestryRowChange(int ind, const Individual& proposal) {
    double error = 0.0;
    const double* currentRow = currentRowForEstimate(ind, error);
    const int32_t* pairs = s_.genotypes.at(ind, 0);
    const size_t* offsets = s_.layout.offsets();
    const int numLoci = s_.numLoci_;
    const int sampled = proposal.sampled;
    double* arguments = rowArgument_.data();
    int* loci = rowLocus_.data();
    double delta = 0.0;
    double absolute = 0.0;
    double largest = -INFINITY;
    int estimated = 0;
    if (isResident(proposal)) {
        const double* logs = logfreq_.population(sampled);
        const double* terms = homozygoteClassTerm_.population(sampled);
        const bool estimates = keepsEstimatedTerms();
        const int* homs = homozygotes_.population(sampled);
        const double* freq = s_.freq.population(sampled);
        const double lnOneMinusF = logOneMinusF_[sampled];
        const double F = s_.F[sampled];
        for (int l = 1; l <= numLoci; l++) {
            const size_t base = offsets[l];
            const int a = pairs[2 * l];
            const int b = pairs[2 * l + 1];
            if (a == b && homs[base + a] == 0) {  // a class no resident holds: no kept term
                arguments[estimated] = residentHomozygoteArgument(freq[base + a], F);
                loci[estimated++] = l;
                continue;
            }
            if (estimates && a != b) {  // the proposal's alleles may be carried by no resident heterozygote
                settleLog(sampled, base + a);
                settleLog(sampled, base + b);
            }
            const double term = residentTerm(logs, terms, base, a, b, lnOneMinusF);
            delta += term - currentRow[l];
            absolute += std::fabs(term - currentRow[l]);
            largest = std::max(largest, term);
        }
        // Kept terms still estimates: their errors, and a cell above 0 wherever one may be.
        for (int l = 1; estimates && l <= numLoci; l++) {
            const size_t slot = offsets[l] + pairs[2 * l];
            if (pairs[2 * l] != pairs[2 * l + 1] || homs[slot] == 0 || !termIsEstimate(sampled, slot)) continue;
            const double termError = EstimatingLog::error(terms[slot]);
            error += termError;
            largest = std::max(largest, terms[slot] + termError);
        }
    } else if (proposal.generation == 2) {
        const double* f = s_.freq.population(sampled);
        const double* g = s_.freq.population(proposal.ancestry);
        // In blocks that stay in the cache, in the order of the loci; the
        // last block is added below.
        for (int first = 1; first <= numLoci; first += rowBlock) {
            if (estimated > 0) addRowEstimates(estimated, currentRow, delta, absolute, largest, error);
            const int last = std::min(numLoci, first + rowBlock - 1);
            for (int l = first; l <= last; l++) {
                arguments[l - first] =
                    migrantGenotypeArgument(f + offsets[l], g + offsets[l], pairs[2 * l], pairs[2 * l + 1]);
                loci[l - first] = l;
            }
            estimated = last - first + 1;
        }
    } else {
        for (int l = 1; l <= numLoci; l++) {  // an ancestry outside the populations: every term is 0
            delta += 0.0 - currentRow[l];
            absolute += std::fabs(currentRow[l]);
        }
        largest = 0.0;
    }
    addRowEstimates(estimated, currentRow, delta, absolute, largest, error);
    CellChange change;
    change.delta = delta;
    change.absolute = absolute;
    change.largest = largest;
    change.cells = numLoci;
    change.identical = false;
    change.error = error;
    change.firstRow = ind;
    change.lastRow = ind;
    change.changedCells = numLoci;
    return change;
}

void FastMoves::ancestry() {
    proposeAncestry(c_);
    const int ind = s_.latest.individual;
    const Individual& proposal = s_.proposedIndividuals[ind];
    const Individual& current = s_.individuals[ind];
    const double adjustment = priorAdjustments_.of(s_.classCounts, current, proposal);
    const bool fromSums = fromRowSums(proposal);
    const int pop = residentPopulation(current);
    // The kept sums give the row's change, once formed from its written row;
    // an estimate from the row reads its stale cells from the kept terms.
    if (fromSums && rowSumStamp_[ind] != inbreedingStamp_[pop]) refreshRow(ind);
    moveClass(current, proposal);
    // The classes' terms are written for an accepted proposal, and with the
    // literal ancestry log-likelihood for any other only where the bound of
    // the terms' change leaves the decision open.
    double termsBound;
    const double termsChange = classChangeEstimate(current, proposal, termsBound);
    bool termsFormed = false;
    const auto formTerms = [&]() {
        if (termsFormed) return;
        settleAncestryLogLikelihood();  // the table still holds the current terms
        updateTermOf(current);
        updateTermOf(proposal);
        s_.likmtnew = ancestryLogLikelihood();
        termsFormed = true;
    };
    if (termsBound < INFINITY) {
        if (observer_) observer_->ancestryTermsEstimated(termsChange, termsBound);
    } else {
        formTerms();
    }
    const double likmtnew = termsFormed ? s_.likmtnew : s_.likmtold + termsChange;
    const double termsError = termsFormed ? 0.0 : termsBound + ancestryError_;
    const auto ratioEstimate = [&](const CellChange& c) { return ((likmtnew - s_.likmtold) + c.delta) + adjustment; };
    const auto ratioBound = [&](double bound, const CellChange& c) {
        return ancestryBound(bound, c, s_.genotypeTotal.approximate(), std::fabs(likmtnew) + termsError,
                             std::fabs(s_.likmtold) + termsError, adjustment) +
               termsError;
    };
    const auto reject = [&]() {
        moveClass(proposal, current);
        if (termsFormed) {
            updateTermOf(current);
            updateTermOf(proposal);
        }
        settleAncestry(s_, false, ind);
    };
    // Most proposals of a migrant descendant lie far below their deviate: the
    // estimate from the products of the row's arguments rejects them before
    // the row is read (about half the proposals of a resident are accepted).
    // Below 0 the literal decision draws its deviate, drawn here in its place.
    double deviate = NAN;
    if (!fromSums && !isResident(proposal)) {
        const CellChange quick = rowRatioChange(ind, proposal);
        if (!std::isnan(quick.delta)) {
            observe(GenotypeMove::Ancestry, quick);
            const double estimate = ratioEstimate(quick);
            const double bound = ratioBound(tableBound(quick), quick);
            if (estimate + bound < 0) {
                deviate = c_.draw();
                if (compareDeviate(estimatingLog_(deviate), estimate, bound) == DeviateVerdict::Above) {
                    counts_.byBound++;
                    reject();
                    return;
                }
            }
        }
    }
    const CellChange change = fromSums ? rowSumChange(ind, proposal) : ancestryRowChange(ind, proposal);
    observe(GenotypeMove::Ancestry, change);
    const double estimate = ratioEstimate(change);
    const auto boundOf = [&](double bound) { return ratioBound(bound, change); };
    const bool accepted =
        decideProposal(
            Boundary::AcceptFromZero, estimate, boundOf, change, NAN,
            [&](double t) {
                formTerms();
                return ((s_.likmtnew + t) - s_.likmtold - s_.genotypeTotal.exact()) + adjustment;
            },
            [&](bool alsoCurrent) {
                return proposedLiteralTotal([&](int i) { return i == ind; },
                                            [&](int, int l) {
                                                return genotypeLogLikelihood(proposal, l, s_.genotypes.at(ind, l),
                                                                             s_.freq, s_.F.data());
                                            },
                                            alsoCurrent);
            },
            deviate);
    if (accepted) {
        if (termsFormed) {
            ancestryMagnitude_ = literalMagnitude_ = proposedAncestryMagnitude_;
        } else {
            updateTermOf(current);
            updateTermOf(proposal);
            takeTermsChange(termsChange, termsBound, magnitudeAfterChange_);
        }
        double* row = s_.cells.row(ind);
        for (int l = 1; l <= s_.numLoci_; l++)
            row[l] = cellOf(proposal, l, s_.genotypes.at(ind, l));
        forgetMigrantStaleRow(ind);
        s_.genotypeTotal.accept();
        s_.likmtold = s_.likmtnew;
        removeFromLists(ind);
        countResidentRow(ind, -1);
        settleAncestry(s_, true, ind);
        countResidentRow(ind, 1);
        addToLists(ind);
        if (keepRowSums_) formRowSum(ind);  // its row was written whole
    } else {
        reject();
    }
}

// Decided from the estimated change of the column's terms where its bound
// settles the decision, an accepted proposal taking that change; the literal
// log-likelihood is formed only where the bound leaves the decision open.
void FastMoves::migrationRate() {
    proposeMigrationColumn(c_);
    const int q = s_.latest.receiving;
    double bound;
    const double estimate = columnChangeEstimate(q, bound);
    double deviate = NAN;
    if (bound < INFINITY) {
        if (observer_) observer_->ancestryTermsEstimated(estimate, bound);
        bool decided = estimate - bound >= 0;  // d >= 0 accepts without a deviate
        bool accepted = decided;
        if (!decided && estimate + bound < 0) {
            deviate = c_.draw();
            const DeviateVerdict verdict = compareDeviate(estimatingLog_(deviate), estimate, bound);
            accepted = verdict == DeviateVerdict::Below;
            decided = verdict != DeviateVerdict::Open;
        }
        if (decided) {
            counts_.migrationByBound++;
            if (accepted) takeColumn(q, estimate, bound);
            settleMigrationColumn(s_, accepted, q);
            return;
        }
    }
    migrationRateExactly(q, deviate);
}

// A migration-rate proposal that the bound leaves open, from the literal
// ancestry log-likelihood.
__attribute__((noinline, cold)) void FastMoves::migrationRateExactly(int q, double deviate) {
    const int K = s_.numPops;
    counts_.migrationExactly++;
    settleAncestryLogLikelihood();  // the literal d needs both sums
    for (int r = 1; r <= K; r++) {
        savedColumn_[r] = {classRate_[r][q], classTerm_[r][q], termAdded_[termPlace(r, q)] != 0};
    }
    columnRates(s_.proposedMigration, q);
    updateColumnTerms(q);
    s_.likmtnew = ancestryLogLikelihood();
    const double d = s_.likmtnew - s_.likmtold;
    const bool accepted = std::isnan(deviate)
                              ? acceptNonNegative(c_, d)
                              : acceptsAfterDeviate(Boundary::AcceptFromZeroOrEqual, deviate, std::exp(d));
    if (accepted) {
        ancestryMagnitude_ = literalMagnitude_ = proposedAncestryMagnitude_;
        regularColumn_[q] = columnIsRegular(q);
    } else {
        for (int r = 1; r <= K; r++) {
            classRate_[r][q] = savedColumn_[r].rate;
            classTerm_[r][q] = savedColumn_[r].term;
            includeTerm(termPlace(r, q), savedColumn_[r].added);
        }
    }
    settleMigrationColumn(s_, accepted, q);
}

void FastMoves::iteration() {
    alleleFrequency();
    inbreeding();
    if (s_.data.numMissing() > 0) missingGenotype();
    ancestry();
    migrationRate();
    endIteration(s_);
    const double numcells = static_cast<double>(s_.numInds) * s_.numLoci_;
    if (deferredChanges_ >= maxDeferredChanges || (usePrefixBound_ && numcells * drift_ > rowMass_[s_.numInds + 1]))
        settleGenotypeTotal();
}
