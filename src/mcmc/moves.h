// The five Metropolis-Hastings moves as the chain runs them, called in this
// order every iteration. They give, draw for draw and bit for bit, the chain
// of the reference moves (mcmc/reference.h), without re-adding the whole
// genotype table or recounting the ancestries: a genotype proposal is decided
// from an estimate of its change and a proven bound on its log ratio
// (mcmc/ratiobound.h, docs/speed-bounds.md) unless the bound leaves the
// decision open, the exact totals being formed literally only then, before a
// sample and at the end. A resident's genotype term depends only on its
// population's frequencies and F at the locus, so inbreeding and
// allele-frequency proposals are estimated from the residents' genotype
// classes, counted per population and locus, and an accepted one leaves the
// residents' cells to be written when a cell is next read; migrant
// descendants and single rows are estimated cell by cell with an
// error-bounded logarithm (mcmc/fastlog.h). The ancestry classes are counted
// as they change, and logarithms of rates and frequencies are kept while
// their inputs stand. On tables of millions of cells the moves also bound
// the literal difference from the few steps at which the two totals can
// round apart (mcmc/rounding_steps.h), and estimate ancestry proposals to a
// migrant descendant from kept sums of rows. Migration-rate proposals, and
// the ancestry part of ancestry proposals, are decided from the change of
// the ancestry terms they move with a bound on the literal sums' roundings,
// and an accepted one leaves the ancestry log-likelihood its estimate until
// a sample or a decision needs the literal sum.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "mcmc/fastlog.h"
#include "mcmc/ratiobound.h"
#include "mcmc/rounding_steps.h"
#include "mcmc/state.h"

// How the genotype proposals were decided: from the bound on their log
// ratio, or from their exact total (near the point where the decision turns,
// or with cells that are not finite or above 0).
struct DecisionCounts {
    long long byBound = 0;
    long long exactly = 0;
    // The same for the migration-rate proposals, from the bound on the
    // change of the ancestry log-likelihood.
    long long migrationByBound = 0;
    long long migrationExactly = 0;
};

// Which move a genotype proposal belongs to.
enum class GenotypeMove { AlleleFrequency, Inbreeding, MissingGenotype, Ancestry };

// Sees the estimate of every genotype proposal's change of the total and its
// bound while the proposal copies hold the proposal (for tests of the bounds).
class GenotypeBoundObserver {
public:
    virtual ~GenotypeBoundObserver() = default;
    virtual void estimated(GenotypeMove move, double delta, double bound) = 0;
    // An upper bound on the literal change of the total, where one is formed.
    virtual void boundedAbove(GenotypeMove, double) {}
    // The estimate of a migration-rate or ancestry proposal's change of the
    // ancestry log-likelihood and its bound, where one is formed.
    virtual void ancestryTermsEstimated(double, double) {}
};

// The moves with their bookkeeping: caches built from the chain state when
// the object is made and kept in step by the moves themselves. The state
// must change only through these moves while the object lives; after a
// change from outside, make a new one.
class FastMoves {
public:
    FastMoves(ChainState& state, DeviateSource& deviates);
    // keepMoments: whether F proposals may be rejected from the sums over
    // the homozygote classes (by default always); followRounding: whether
    // proposals may be decided from the bound from the differing steps (by
    // default on tables of at least roundingStepsCells cells); keepRowSums:
    // whether residents' ancestry proposals are estimated from kept sums (by
    // default on those tables where the loci number at least twice the
    // individuals, since an accepted allele-frequency proposal moves some 2N
    // of those sums).
    FastMoves(ChainState& state, DeviateSource& deviates, bool keepMoments, bool followRounding, bool keepRowSums);
    FastMoves(const FastMoves&) = delete;
    FastMoves& operator=(const FastMoves&) = delete;

    void alleleFrequency();
    void inbreeding();
    void missingGenotype();
    void ancestry();
    void migrationRate();
    // One whole iteration of the five moves (and the restored step size).
    void iteration();

    // Brings the cell tables up to date and makes the genotype total and the
    // ancestry log-likelihood exact: the literal re-sums of the current cells
    // and terms when accepted proposals left them deferred.
    void settleGenotypeTotal();

    // The ancestry log-likelihood between two moves, whether or not it has
    // been formed since the last accepted proposal.
    double ancestryLogLikelihoodNow() const;

    // The current cell of an individual and locus between two moves, whether
    // or not the table is up to date there. The moves form their proposals'
    // cells where they need them and leave the proposed cell table alone.
    double currentCell(int ind, int locus) const;

    const DecisionCounts& decisionCounts() const { return counts_; }

    // For tests, on tables where the bound from the differing steps is used:
    // whether the current cells' prefix sums at the rows' ends lie within
    // the intervals that bound takes for them.
    bool followsRounding() const;
    // For tests: whether the kept ancestry log-likelihood lies within its
    // error of the literal sum of the current terms.
    bool ancestryEstimateHolds() const {
        return std::fabs(s_.likmtold - ancestryLogLikelihoodNow()) <= ancestryError_;
    }
    // For tests: whether the sums kept per population and locus for the
    // residents' heterozygotes and homozygotes (those not due to be formed
    // anew) are those their counts and kept logarithms give now, bit for bit.
    bool keptLocusSumsHold() const;
    // For tests: whether each population's kept sums for rejecting F
    // proposals lie within their errors of the sums formed anew.
    bool keptMomentsHold() const;
    void observeBounds(GenotypeBoundObserver* observer) { observer_ = observer; }

private:
    // For the current migration matrix, the argument of each class's logarithm:
    // pi = 2m/(1-m) of the rate from q into j, and on the diagonal the resident
    // share 1 - (sum of pi into j). The logarithm is taken only once a class
    // holds individuals: an empty class with a finite logarithm adds nothing.
    struct ClassRate {
        double argument;
        double log;
        bool logKnown;
    };
    // A class's term as its count and rate give it, and whether it is added.
    struct ClassTermValue {
        double value;
        bool included;
    };
    // What a migration-rate proposal changes of its column, kept to restore it.
    struct SavedClass {
        ClassRate rate;
        double term;
        bool added;
    };
    // A sorted list of individuals per population, each in a block of the
    // capacity it was given.
    struct PopulationLists {
        std::vector<int> members;   // row p at start[p]
        std::vector<size_t> start;  // [pop], and the end of the last row
        std::vector<int> sizes;     // [pop]
        void reserve(const std::vector<int>& capacities);
        const int* of(int pop) const { return members.data() + start[pop]; }
        void insert(int pop, int ind);
        void remove(int pop, int ind);
    };

    void addToLists(int ind);
    void removeFromLists(int ind);
    void columnRates(const MigrationMatrix& m, int q);
    void locusFrequencyLogs(int pop, int locus);
    double cachedSmallestFrequency(int pop) const;
    void setSmallestAt(int pop, int locus, double smallest);
    int termPlace(int q, int j) const { return q == j ? diagonalBase_ + j : q * (s_.numPops + 1) + j; }
    void changeTermMembership(int place, bool added);
    void includeTerm(int place, bool added) {
        if (termAdded_[place] != static_cast<char>(added)) changeTermMembership(place, added);
    }
    __attribute__((always_inline)) inline ClassTermValue classTermNow(int q, int j);
    __attribute__((always_inline)) inline void updateClassTerm(int q, int j);
    void updateColumnTerms(int j);
    void updateTermOf(const Individual& g);
    double literalTermSum(double& magnitude) const;
    double ancestryLogLikelihood();
    void takeTermsChange(double change, double bound, double magnitude);
    void formAncestryLogLikelihood();
    void settleAncestryLogLikelihood();
    double magnitudeAfter(double current, double proposed) const;
    double columnChangeEstimate(int q, double& bound);
    double classChangeEstimate(const Individual& from, const Individual& to, double& bound);
    bool columnIsRegular(int q) const;
    void takeColumn(int q, double change, double bound);
    void prepareClassTerms();
    void moveClass(const Individual& from, const Individual& to);
    size_t place(int pop, int locus) const { return static_cast<size_t>(pop) * (s_.numLoci_ + 1) + locus; }
    int residentPopulation(const Individual& g) const;
    void countResidentGenotype(int pop, int locus, const int32_t* pair, int by);
    void countResidentRow(int ind, int by);
    struct HeterozygoteMass {
        double mass = 0.0;
        int carried = 0;
        // The next allele of the locus, with its copies and kept logarithm.
        void add(int copies, double log) {
            if (copies == 0) return;
            mass += copies * std::fabs(log);
            carried++;
        }
    };
    HeterozygoteMass heterozygoteLogMassNow(int pop, int locus) const;
    void keepHeterozygoteLogMass(int pop, int locus, const HeterozygoteMass& kept);
    void formHeterozygoteLogMass(int pop, int locus);
    int gatherHomozygoteClasses(int pop, int locus);
    double keptResidentCell(int pop, int locus, const int32_t* pair) const;
    double settledResidentCell(int pop, int locus, const int32_t* pair) const;
    double residentCell(int pop, int ind, int locus) const;
    double cellOf(const Individual& g, int locus, const int32_t* pair) const;
    bool isStale(int ind, int locus) const;
    void markStale(int pop, int locus);
    void newStaleStamp(int pop);
    void refreshResidentRow(int pop, int ind);
    void clearStale(int pop);
    void refreshResidentCells(int pop);
    void refreshAllCells();
    void refreshRow(int ind);
    void refreshCell(int ind, int locus);
    bool isMigrantStale(int ind, int locus) const;
    // The individual's row of migrantStale_, by locus.
    char* migrantFlags(int ind) { return &migrantStale_[static_cast<size_t>(ind) * (s_.numLoci_ + 1)]; }
    const char* migrantFlags(int ind) const { return &migrantStale_[static_cast<size_t>(ind) * (s_.numLoci_ + 1)]; }
    void markMigrantStale(int ind, int locus);
    void refreshMigrantRow(int ind);
    void forgetMigrantStaleRow(int ind);
    double migrantCellNow(int ind, int locus) const;
    double currentCellForEstimate(int ind, int locus, double& error) const;
    const double* migrantRowForEstimate(int ind, double& error);
    CellChange inbreedingChange(int pop, double F, double lnOneMinusF);
    struct HomozygoteMoments;
    static void addWeightPowers(HomozygoteMoments& m, double w, int count);
    void addHomozygoteMoments(int pop, double p, int count);
    void moveHomozygoteMoments(int pop);
    double inbreedingUpperBound(int pop, double F, double lnOneMinusF) const;
    template <bool withMoments>
    void addClassEstimates(CellChange& change, int pop, const int* homs, const int* slots, int classes,
                           const double* freq, double F);
    void keepClassTerms(int pop);
    void settleClassTerm(int pop, size_t slot) const;
    void settleLog(int pop, size_t slot) const;
    void settleResidentCell(int pop, int locus, const int32_t* pair) const;
    bool keepsEstimatedTerms() const;
    bool termIsEstimate(int pop, size_t slot) const;
    const double* currentRowForEstimate(int ind, double& error);
    // The estimating logarithm of the rescaling shift ln((1 - p') / s) of an
    // allele-frequency proposal, where the other alleles share it; not a
    // number where they do not.
    double sharedShift(int pop, int locus) const;
    CellChange residentFrequencyChange(int pop, int locus, double shift);
    CellChange ancestryRowChange(int ind, const Individual& proposal);
    template <class Use>
    void withArgumentsOf(const Individual& g, double& lambda, Use use) const;
    template <class Proposed, class Current>
    bool rowArgumentProducts(Proposed& proposed, Current& current, const int32_t* pairs, double* products) const;
    CellChange rowRatioChange(int ind, const Individual& proposal);
    static constexpr int productBlock = 16;  // loci whose cells' arguments are multiplied together
    bool fromRowSums(const Individual& proposal) const;
    CellChange rowSumChange(int ind, const Individual& proposal);
    const int32_t* pairAt(int locus, int ind) const {
        return &pairsByLocus_[(static_cast<size_t>(locus) * (s_.numInds + 1) + ind) * 2];
    }
    void formMigrantSums();
    void changeMigrantTerms(int count);
    inline void countArgumentsAboveOne(size_t at, double current, double proposed);
    inline void moveMigrantSum(size_t at, double current, double proposed);
    bool keepMigrantSumsByClass(int pop, int locus);
    void keepMigrantSumsOfFrequencies(int pop, int locus);
    void keepMigrantSumsOfPair(int ind, int locus, const int32_t* proposedPair);
    void formRowSum(int ind);
    void keepRowSum(int ind, double current, double proposed);
    __attribute__((always_inline)) inline void addRowEstimates(int count, const double* currentRow, double& delta,
                                                               double& absolute, double& largest, double& error);
    static constexpr int rowBlock = 512;  // estimated cells of a migrant descendant's row taken at a time
    bool migrantsShareTheShift(int pop, int locus) const;
    CellChange migrantFrequencyChange(int pop, int locus, double shift);
    void takeFrequencyProposal(int pop, int locus);
    struct LiteralTotal {
        double total;
        int cellsOutsideBound;
        double current;  // the current cells' total, when formed in the same pass
    };
    LiteralTotal currentLiteralTotal();
    void takePrefixMasses();
    // Kept out of line: the rare callers that need it are built for size, the sums for speed.
    template <class RowChanged, class ProposedCell>
    __attribute__((noinline)) LiteralTotal proposedLiteralTotal(RowChanged rowChanged, ProposedCell proposedCell,
                                                                bool alsoCurrent);
    double tableBound(const CellChange& change) const;
    double prefixBound(const CellChange& change) const;
    RowSpan currentRowSpan(int r, double widen) const;
    double steppedBound(const CellChange& change);
    __attribute__((always_inline)) inline double attemptBound(int attempt, const CellChange& change);
    double changeBound(const CellChange& change);
    void observe(GenotypeMove move, const CellChange& change) {
        if (observer_) reportEstimate(move, change);
    }
    void reportEstimate(GenotypeMove move, const CellChange& change);
    void restartPrefixFollowing();
    double displacementRoundings(double magnitude) const;
    void takeAccepted(const CellChange& change);
    bool leavesPrefixSums(int ind, double current, double proposed) const;
    bool cellChangeRoundsAway(int ind, int locus, double proposed, const CellChange& change, double adjustment);
    bool decideExactly(Boundary boundary, double d);
    template <class BoundOf, class RatioOf, class ProposedTotal>
    bool decideProposal(Boundary boundary, double estimate, BoundOf boundOf, const CellChange& change,
                        double identicalRatio, RatioOf ratioOf, ProposedTotal proposedTotal, double deviate = NAN);
    void migrationRateExactly(int q, double deviate);
    template <class RatioOf, class ProposedTotal>
    bool decideFromLiteralTotals(Boundary boundary, bool drawn, double u, RatioOf ratioOf, ProposedTotal proposedTotal);

    ChainState& s_;
    RateLogs rateLogs_;  // of the current migration rates, for the migration-rate proposals
    const PriorAdjustments priorAdjustments_;
    MoveContext c_;
    const EstimatingLog estimatingLog_;

    // Current cells that are NaN, +inf or above 0, as last counted (an
    // overcount until the next count): while there is one, no bound on the
    // genotype total holds.
    int cellsOutsideBound_ = 0;
    // Accepted changes added to the genotype total since it was last formed
    // literally; past a limit the total is formed again, so that its drift
    // stays far inside the bounds.
    static constexpr int maxDeferredChanges = 1 << 20;
    int deferredChanges_ = 0;
    // The sums of |S_k| over the prefix sums of the last literal total before
    // each individual's row ([N + 1]: all of them), the same for a proposed
    // total, and the sum of the magnitudes of the changes accepted since:
    // once the drift could have doubled the masses the total is formed again.
    std::vector<double> rowMass_;
    std::vector<double> proposedRowMass_;
    double drift_ = 0.0;
    // The prefix sums of the last literal total at the end of each row ([0]:
    // +0 before the first), and the same for a proposed total.
    std::vector<double> rowEnd_;
    std::vector<double> proposedRowEnd_;
    // Below this many cells the bound from the table's size leaves so little
    // open that the prefix sums are not worth following.
    static constexpr double prefixBoundCells = 1 << 16;
    bool usePrefixBound_ = false;
    std::vector<double> logGammaOfCount_;      // gammln(c + 1) for every count c a class can hold
    PopulationMatrix<ClassRate> classRate_;    // [q][j]
    std::vector<SavedClass> savedColumn_;      // [r]
    // ln of every current allele frequency, or not a number where no resident
    // heterozygote carries the allele (taken when one needs it: settleLog)
    mutable AlleleTable<double> logfreq_;
    std::vector<double> smallestAtLocus_;      // [pop * (L + 1) + locus]: the smallest frequency there
    mutable std::vector<double> smallestOfPopulation_;  // [pop]: over its loci, unless stale
    mutable std::vector<char> smallestStale_;           // [pop]
    std::vector<int> tinySmallest_;            // [locus]: the populations whose smallest there is below 2^-400
    PopulationLists migrantUsers_;             // migrant descendants whose genotype uses each population's frequencies
    PopulationLists residents_;                // residents of each population
    std::vector<double> logOneMinusF_;         // ln(1 - F) of every population

    // Per population, over its residents' homozygote classes c with count
    // n_c and frequency p_c: the sums of n_c w_c^k for k = 1, 2, 3, where
    // w_c = p_c (1 - p_c) / (p_c^2 (1 - F) + p_c F) under the current F, each
    // with a bound on its error (docs/speed-bounds.md, "Rejecting an F
    // proposal from three sums").
    struct HomozygoteMoments {
        double sum[3] = {0.0, 0.0, 0.0};
        double error[3] = {0.0, 0.0, 0.0};
    };
    std::vector<HomozygoteMoments> moments_;  // [pop]
    // The latest F proposal's sums under its F, formed by its estimate.
    HomozygoteMoments proposedMoments_;
    bool keepMoments_ = false;

    // The residents' genotype classes per population and locus, and the
    // current homozygote term ln(g^2 (1 - F) + g F) of every class that holds
    // a resident (the value of each of its cells), or after an accepted
    // proposal its estimate until a cell needs the term (settleClassTerm:
    // the terms are a cache of the state, settled in const reads too).
    std::vector<int> heterozygotes_;           // [pop], over all loci
    std::vector<int> heterozygotesAt_;         // [pop * (L + 1) + locus]
    AlleleTable<int> heterozygoteCopies_;      // copies of each allele in residents' heterozygotes
    AlleleTable<int> homozygotes_;             // residents homozygous for each allele
    // Per population and locus ([pop * (L + 1) + locus]): the sum over the
    // alleles its residents' heterozygotes carry of copies times |kept
    // logarithm| (formHeterozygoteLogMass), how many alleles they are, and
    // the alleles below maskedAlleles that a resident is homozygous for, as bits.
    std::vector<double> heterozygoteLogMass_;
    std::vector<int> carriedAlleles_;
    std::vector<uint64_t> homozygoteAlleles_;
    static constexpr int maskedAlleles = 64;  // the alleles of a locus the mask holds, from the first
    std::vector<char> massStale_;  // whether the first two are to be formed anew before they are read
    mutable AlleleTable<double> homozygoteClassTerm_;  // where homozygotes_ is above 0
    mutable AlleleTable<char> termEstimated_;          // whether that term is still an estimate
    // The slots of each population's row where homozygotes_ is above 0, in no particular order.
    std::vector<int> homozygoteSlots_;         // row p at p * layout.total()
    std::vector<int> homozygoteSlotCount_;     // [pop]
    // The homozygote classes a proposal changes: their slots, proposed
    // arguments and the estimating logarithms of those.
    std::vector<int> classSlot_;
    std::vector<double> classArgument_;
    std::vector<double> classEstimate_;
    int numClasses_ = 0;
    std::vector<double> estimatedLogfreq_;     // estimating logarithms of the proposed frequencies of the locus
    std::vector<int> rowLocus_;                // an ancestry proposal's loci estimated by logarithm,
    std::vector<double> rowArgument_;          // their proposed arguments, then their estimates
    std::vector<double> staleRow_;             // a current row with its stale cells formed for an estimate
    std::vector<double> rowProducts_;          // each block's products of proposed and current arguments
    std::vector<int> migrantCarrier_;          // migrant descendants estimated one by one,
    std::vector<double> migrantArgument_;      // the proposed arguments of their cells, then their estimates
    // Residents' cells of a population and locus left stale in the cell table
    // by accepted F and allele-frequency proposals; written before anyone reads them.
    std::vector<char> stale_;                  // [pop * (L + 1) + locus]
    std::vector<int> staleLoci_;               // [pop]: how many of its loci are stale
    // Each marking of stale cells takes a new stamp; a row written since
    // its population's last stamp is up to date.
    long long staleStamp_ = 0;
    std::vector<long long> populationStamp_;   // [pop]
    std::vector<long long> rowStamp_;          // [ind]
    // Migrant descendants' cells left stale by accepted allele-frequency
    // proposals, where no kept row sums need their changes: written before
    // anyone reads them exactly, estimated where an estimate reads them.
    std::vector<char> migrantStale_;           // [ind * (L + 1) + locus]; empty with the kept row sums
    std::vector<int> migrantStaleCount_;       // [ind]: how many of its cells are stale
    long long migrantStaleCells_ = 0;          // of all the individuals

    // The terms of the ancestry log-likelihood, each formed as loglikmt forms
    // it: for q != j the migrant class of source q in j, c * ln(pi[q][j]) -
    // gammln(c + 1); on the diagonal the residents of j, c * ln(1 - sum of
    // pi[.][j]) - gammln(c + 1). An empty class adds 0 * ln(pi) - gammln(1):
    // a zero when the logarithm is finite and gammln(1) is 0, and adding a
    // zero leaves the total (never a negative zero) as it is. Only the other
    // terms are added: their places in the summing order, as q * (K + 1) + j
    // with the diagonal after all the migrant classes, are kept in increasing
    // order in termsAdded.
    PopulationMatrix<double> classTerm_;
    int diagonalBase_ = 0;
    bool emptyClassAddsZero_ = false;
    std::vector<char> termAdded_;
    std::vector<int> termsAdded_;
    int numTermsAdded_ = 0;
    std::vector<const double*> termAt_;
    // The sum of the magnitudes of the terms (gampopsum first) of the current
    // ancestry log-likelihood and of the last one formed for a proposal: they
    // bound the roundings of the literal sums, so that a proposal is decided
    // from the change of the terms it moves.
    double ancestryMagnitude_ = 0.0;
    double proposedAncestryMagnitude_ = 0.0;
    // Accepted proposals leave likmtold their estimate (ancestryDeferred_),
    // within ancestryError_ of the literal sum of the current terms; the
    // magnitudes' bound then follows their changes, and literalMagnitude_ is
    // the one last formed. The bound of an estimated change for once it is taken:
    bool ancestryDeferred_ = false;
    double ancestryError_ = 0.0;
    double literalMagnitude_ = 0.0;
    double magnitudeAfterChange_ = 0.0;
    // A migration-rate proposal's arguments of its column ([r]), and the
    // classes of it that hold individuals with their arguments, then estimates.
    std::vector<double> proposedRate_;
    std::vector<int> rateClass_;
    std::vector<double> rateArgument_;
    std::vector<double> rateEstimate_;
    std::vector<int> rateCount_;
    int numRateClasses_ = 0;
    // [q]: whether every argument of column q has a finite logarithm.
    std::vector<char> regularColumn_;

    // Where the literal totals of the current and of a proposed table can
    // round apart (mcmc/rounding_steps.h), followed on the tables where the
    // prefix sums are: how far the prefix sums of each row may have moved
    // since the last literal total.
    bool followRounding_ = false;
    // Below this many cells the literal totals cost too little for the
    // bound's pass over the rows to pay.
    static constexpr double roundingStepsCells = 1 << 19;
    PrefixDisplacement displacement_;
    std::vector<RowSpan> spans_;               // [N]

    // At scale an ancestry proposal to a migrant descendant of another
    // population is estimated from kept sums, not from its row: per
    // individual and source population the sum of the estimated cells of its
    // genotypes as a migrant descendant of that source, kept as frequencies
    // and imputed pairs change; per individual the sum of its current cells,
    // formed from its row when first needed (for a resident, again after an
    // accepted F proposal of its population) and kept as its cells change
    // otherwise. Each sum carries a bound on its rounding.
    bool keepRowSums_ = false;
    std::vector<int32_t> pairsByLocus_;        // [locus][ind][2]: the genotypes by locus
    std::vector<double> migrantSum_;           // [ind * (K + 1) + source]
    std::vector<double> migrantSumError_;
    std::vector<int> migrantAboveOne_;         // its cells' arguments above 1
    std::vector<double> rowSum_;               // [ind]
    std::vector<double> rowSumError_;
    std::vector<long long> rowSumStamp_;       // [ind]: its F stamp when formed (population 0's for a migrant); -1: none
    std::vector<long long> inbreedingStamp_;   // [pop]: a new one with every accepted F proposal
    long long inbreedingStamps_ = 0;
    std::vector<int> termEntry_;               // the migrant terms an accepted change moves:
    std::vector<double> termCurrent_;          // their sums' places, current and proposed arguments,
    std::vector<double> termProposed_;         // then estimates
    // The same by population and pair where the alleles are few (keepMigrantSumsByClass).
    static constexpr int classTableAlleles = 8;
    std::vector<double> migrantClassTerms_;

    DecisionCounts counts_;
    GenotypeBoundObserver* observer_ = nullptr;
};
