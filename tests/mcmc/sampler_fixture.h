// Shared set-up of the sampler tests: scripted or counted deviates, small chain
// states written directly into a chain state made from a data set, both move
// sets behind one interface, and the check of the settled state that every
// move must leave behind.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mcmc/chain.h"
#include "mcmc/moves.h"
#include "mcmc/proposals.h"
#include "mcmc/reference.h"
#include "model/likelihood.h"
#include "model/random.h"
#include "support/data_text.h"
#include "support/memory_file.h"

// Hands out the scripted values in order, then `tail` (or fails the test when
// no tail is given), and counts the calls; a hundred calls past the script end
// the test with an exception. `onDraw` sees the number of every call before it
// is answered. play() starts a new script.
class ScriptedDeviates : public DeviateSource {
public:
    ScriptedDeviates() = default;
    explicit ScriptedDeviates(std::vector<float> values, float tail = 0.0f) { play(std::move(values), tail); }

    void play(std::vector<float> values, float tail = 0.0f) {
        values_ = std::move(values);
        tail_ = tail;
        calls_ = 0;
        onDraw = nullptr;
    }

    float next() override {
        const int k = calls_++;
        if (onDraw) onDraw(k);
        if (static_cast<size_t>(k) < values_.size()) return values_[k];
        // A move that keeps drawing past its script would never end: stop the test.
        if (static_cast<size_t>(k) >= values_.size() + 100) throw std::runtime_error("runaway draws");
        if (tail_ > 0.0f) return tail_;
        ADD_FAILURE() << "deviate " << k + 1 << " drawn, only " << values_.size() << " scripted";
        return 0.5f;
    }

    int calls() const { return calls_; }
    std::function<void(int)> onDraw;

private:
    std::vector<float> values_;
    float tail_ = 0.0f;
    int calls_ = 0;
};

// The real stream, counted.
class CountedStream : public DeviateSource {
public:
    explicit CountedStream(int stateWord) : stream_(stateWord) {}
    float next() override {
        calls_++;
        return stream_.next();
    }
    int calls() const { return calls_; }

private:
    RandomStream stream_;
    int calls_ = 0;
};

// One implementation of the five moves on a chain state: the literal reference
// moves, or the moves the program runs with their bookkeeping.
class MoveSet {
public:
    virtual ~MoveSet() = default;
    virtual void alleleFrequency() = 0;
    virtual void inbreeding() = 0;
    virtual void missingGenotype() = 0;
    virtual void ancestry() = 0;
    virtual void migrationRate() = 0;
    virtual void iteration() = 0;
    // Brings the chain state into its settled form (the program's moves may leave cells to be written).
    virtual void settle() {}
};

class ReferenceMoveSet final : public MoveSet {
public:
    ReferenceMoveSet(ChainState& state, DeviateSource& deviates) : c_{state, deviates} {}
    void alleleFrequency() override { referenceMoveAlleleFrequency(c_); }
    void inbreeding() override { referenceMoveInbreeding(c_); }
    void missingGenotype() override { referenceMoveMissingGenotype(c_); }
    void ancestry() override { referenceMoveAncestry(c_); }
    void migrationRate() override { referenceMoveMigrationRate(c_); }
    void iteration() override { referenceIteration(c_); }

private:
    MoveContext c_;
};

class ProgramMoveSet final : public MoveSet {
public:
    ProgramMoveSet(ChainState& state, DeviateSource& deviates) : moves_(state, deviates) {}
    void alleleFrequency() override { moves_.alleleFrequency(); }
    void inbreeding() override { moves_.inbreeding(); }
    void missingGenotype() override { moves_.missingGenotype(); }
    void ancestry() override { moves_.ancestry(); }
    void migrationRate() override { moves_.migrationRate(); }
    void iteration() override { moves_.iteration(); }
    void settle() override { moves_.settleGenotypeTotal(); }

private:
    FastMoves moves_;
};

struct MoveSetKind {
    const char* name;
    std::unique_ptr<MoveSet> (*make)(ChainState& state, DeviateSource& deviates);
};

inline void PrintTo(const MoveSetKind& kind, std::ostream* os) { *os << kind.name << " moves"; }

template <class Set>
std::unique_ptr<MoveSet> makeMoveSet(ChainState& state, DeviateSource& deviates) {
    return std::make_unique<Set>(state, deviates);
}

inline const MoveSetKind referenceMoves = {"Reference", makeMoveSet<ReferenceMoveSet>};
inline const MoveSetKind programMoves = {"Program", makeMoveSet<ProgramMoveSet>};

// The smallest deviate the stream can give: accepts any proposal whose log ratio
// is above about -21.
constexpr float acceptAlmostAny = 4.656613e-10f;

// The run parameters of the hand-written chains: step sizes of 0.5 (0.25 for
// the migration rates) and the default seed.
inline RunParameters testRunParameters() {
    RunParameters run;
    run.stepAlleleFrequency = 50;
    run.stepMigration = 25;
    run.stepInbreeding = 50;
    return run;
}

// The random data set of `seed` for a small chain: 2 to 4 populations, 1 to 3
// loci of 1 to 4 alleles, every population sampled, and when asked some
// missing genotypes.
inline DataText randomDataText(unsigned seed, bool withMissing) {
    std::mt19937 gen(seed);
    auto below = [&gen](unsigned n) { return static_cast<int>(gen() % n); };
    const int pops = 2 + below(3);
    std::vector<int> alleles(1 + below(3));
    for (int& n : alleles) n = 1 + below(4);
    DataText data(pops, alleles);
    const int inds = pops + below(6);
    for (int i = 1; i <= inds; i++) {
        const int sampled = i <= pops ? i : 1 + below(pops);
        std::vector<std::pair<int, int>> pairs;
        std::vector<int> missing;
        for (int l = 1; l <= data.numLoci(); l++) {
            if (withMissing && below(6) == 0) {
                pairs.push_back({0, 0});
                missing.push_back(l);
            } else {
                const int n = alleles[l - 1];
                const int a = below(n);
                pairs.push_back({a, below(n)});
            }
        }
        data.add(sampled, pairs);
        for (int l : missing) data.markMissing(i, l);
    }
    return data;
}

class SamplerTest : public ::testing::Test {
protected:
    // No data and no chain state; the run parameters stay.
    void clearChain() {
        pops_ = 0;
        alleles_.clear();
        planned_.clear();
        missing_.clear();
        moves_.reset();
        chain_.reset();
        ownState_.reset();
        data_.reset();
        state_ = nullptr;
    }

    // Populations and the allele count of each locus.
    void useShape(int pops, std::initializer_list<int> alleles) {
        pops_ = pops;
        alleles_ = alleles;
    }

    // A new individual sampled in `samppop` whose ancestry is `ancpop`, with allele
    // pairs numbered from 0 (as the chain holds them), one pair per locus.
    int addIndividual(int samppop, int ancpop, std::initializer_list<std::pair<int, int>> pairs = {}) {
        EXPECT_EQ(state_, nullptr) << "individual added after the chain state was made";
        planned_.push_back({samppop, ancpop, pairs});
        return static_cast<int>(planned_.size());
    }

    void markMissing(int i, int l) { missing_.push_back({i, l}); }

    // The chain state of the planned data, made on first use with the
    // planned ancestries and genotypes; frequencies, F and rates start at 0.
    ChainState& state() {
        if (state_ == nullptr) {
            data_ = std::make_unique<DataSet>(plannedData().read());
            ownState_ = std::make_unique<ChainState>(*data_, run_);
            state_ = ownState_.get();
            for (size_t k = 0; k < planned_.size(); k++) {
                const Planned& p = planned_[k];
                const int i = static_cast<int>(k) + 1;
                state_->individuals[i] = {p.ancestry, p.samppop == p.ancestry ? 0 : 2, p.samppop};
                for (int l = 1; l <= state_->numLoci(); l++) {
                    const std::pair<int, int> pair =
                        static_cast<size_t>(l) <= p.pairs.size() ? p.pairs[l - 1] : std::make_pair(0, 0);
                    state_->genotypes.at(i, l)[0] = pair.first;
                    state_->genotypes.at(i, l)[1] = pair.second;
                }
            }
        }
        return *state_;
    }

    void setFrequencies(int p, int l, std::initializer_list<double> values) {
        double* freq = state().freq.at(p, l);
        for (double v : values) *freq++ = v;
    }

    // Column j of the migration matrix, rows 1 .. K.
    void setColumn(int j, std::initializer_list<double> values) {
        int q = 0;
        for (double v : values) state().migration[++q][j] = v;
    }

    // Brings a hand-written current state into the form the moves expect: proposal
    // copies equal to the current tables, likelihood tables and totals filled;
    // then makes the moves under test on the scripted deviates.
    void settleChain() {
        ChainState& s = state();
        s.proposedIndividuals = s.individuals;
        s.proposedFreq = s.freq;
        s.proposedF = s.F;
        s.proposedMigration = s.migration;
        s.popsums.assign(s.numPops + 1, 0);
        for (int i = 1; i <= s.numInds; i++) s.popsums[s.individuals[i].sampled]++;
        s.gampopsum = 0.0;
        for (int p = 1; p <= s.numPops; p++) s.gampopsum += gammln(static_cast<float>(s.popsums[p] + 1.0));
        for (int i = 1; i <= s.numInds; i++) {
            for (int l = 1; l <= s.numLoci_; l++) {
                s.cells.at(i, l) =
                    genotypeLogLikelihood(s.individuals[i], l, s.genotypes.at(i, l), s.freq, s.F.data());
            }
        }
        s.proposedCells = CellTable();  // the reference moves make it from the cells when they first run
        s.genotypeTotal.set(loglikgenosum(s.cells));
        s.likmtold = loglikmt(s.individuals, s.numPops, s.migration, s.gampopsum);
        moves_.reset();
        moves_ = kind_->make(s, scripted_);
    }

    // A fresh chain on the random data set of `seed`, started from the same seed,
    // with the moves under test drawing from the chain's stream.
    void startRandomChain(unsigned seed, bool withMissing) {
        clearChain();
        run_.seedWord = -static_cast<int>(seed);
        startChain(randomDataText(seed, withMissing));
    }

    // A chain on the data, initialised from run_ with its own stream, its two
    // printed lines kept out of the test log; returns them.
    std::string startChain(const DataText& text) {
        stream_ = std::make_unique<RandomStream>(run_.seedWord);
        return startChain(text, *stream_);
    }

    // The same with the given source of deviates, which must outlive the chain.
    std::string startChain(const DataText& text, DeviateSource& source) {
        data_ = std::make_unique<DataSet>(text.read());
        return startChainOn(source);
    }

    // A chain on the planned data (or the data of the latest chain) drawing from the source.
    std::string startChainOn(DeviateSource& source) {
        if (!data_) data_ = std::make_unique<DataSet>(plannedData().read());
        chain_ = std::make_unique<Chain>(*data_, run_, source);
        state_ = &chain_->mutableState();
        MemoryFile terminal;
        chain_->initialise(terminal.get());
        moves_ = kind_->make(*state_, source);
        return terminal.text();
    }

    MoveSet& moves() { return *moves_; }
    Chain& chain() { return *chain_; }
    const DataSet& data() const { return *data_; }

    // Starts a new script of the deviates the hand-written chains draw.
    ScriptedDeviates& script(std::vector<float> values, float tail = 0.0f) {
        scripted_.play(std::move(values), tail);
        return scripted_;
    }

    // The settled state between two moves.
    ::testing::AssertionResult isSettled() {
        ChainState& s = state();
        if (moves_) moves_->settle();  // the program's moves may defer the cells and the exact genotype total
        s.genotypeTotal.settle(s.cells);
        const int K = s.numPops, L = s.numLoci_;
        for (int i = 1; i <= s.numInds; i++) {
            const Individual& cur = s.individuals[i];
            const Individual& prop = s.proposedIndividuals[i];
            if (prop.sampled != cur.sampled || prop.ancestry != cur.ancestry || prop.generation != cur.generation)
                return ::testing::AssertionFailure() << "the proposal copy differs in the ancestry of " << i;
            if (cur.sampled != s.data.sampledPopulation(i))
                return ::testing::AssertionFailure() << "individual " << i << " changed its sampled population";
            const bool resident = cur.ancestry == cur.sampled && cur.generation == 0;
            const bool migrant =
                cur.ancestry != cur.sampled && cur.generation == 2 && cur.ancestry >= 1 && cur.ancestry <= K;
            if (!resident && !migrant)
                return ::testing::AssertionFailure() << "individual " << i << " has a bad ancestry";
            for (int l = 1; l <= L; l++) {
                for (int c = 0; c < 2; c++) {
                    const int a = s.genotypes.at(i, l)[c];
                    if (a < 0 || a >= s.layout.count(l))
                        return ::testing::AssertionFailure() << "allele out of range at " << i << ", " << l;
                    if (!s.data.isMissing(i, l) && a != s.data.readPair(i, l)[c])
                        return ::testing::AssertionFailure() << "a genotype read changed at " << i << ", " << l;
                }
                if (s.proposedCells.numIndividuals() == s.numInds && !(s.proposedCells.at(i, l) == s.cells.at(i, l)))
                    return ::testing::AssertionFailure() << "proposed cell differs at " << i << ", " << l;
                const double fresh = genotypeLogLikelihood(cur, l, s.genotypes.at(i, l), s.freq, s.F.data());
                if (!(s.cells.at(i, l) == fresh))
                    return ::testing::AssertionFailure() << "cell stale at " << i << ", " << l << ": "
                                                         << s.cells.at(i, l) << " against " << fresh;
            }
        }
        for (int p = 1; p <= K; p++) {
            if (!(s.proposedF[p] == s.F[p])) return ::testing::AssertionFailure() << "proposed F differs at " << p;
            for (int l = 1; l <= L; l++) {
                for (int a = 0; a < s.layout.count(l); a++) {
                    if (!(s.proposedFreq.at(p, l)[a] == s.freq.at(p, l)[a]))
                        return ::testing::AssertionFailure()
                               << "proposed frequency differs at " << p << ", " << l << ", " << a;
                }
            }
        }
        for (int j = 1; j <= K; j++) {
            double sum = 0.0;
            for (int q = 1; q <= K; q++) {
                if (!(s.proposedMigration[q][j] == s.migration[q][j]))
                    return ::testing::AssertionFailure() << "proposed rate differs at " << q << ", " << j;
                sum += s.migration[q][j];
            }
            if (K >= 2 && !(std::fabs(sum - 1.0) < 1e-12))
                return ::testing::AssertionFailure() << "column " << j << " of the migration matrix sums to " << sum;
        }
        const double genoSum = loglikgenosum(s.cells);
        if (!(s.genotypeLogLikelihood() == genoSum))
            return ::testing::AssertionFailure() << "genotype total " << s.genotypeLogLikelihood() << " against "
                                                 << genoSum;
        // A state whose ancestry likelihood is not a number (a zero rate with an
        // empty cell) stays so; it is settled when the recount agrees.
        const double mt = loglikmt(s.individuals, K, s.migration, s.gampopsum);
        if (!(s.likmtold == mt || (std::isnan(s.likmtold) && std::isnan(mt))))
            return ::testing::AssertionFailure() << "ancestry log-likelihood " << s.likmtold << " against " << mt;
        return ::testing::AssertionSuccess();
    }

    const MoveSetKind* kind_ = &programMoves;  // the moves under test
    RunParameters run_ = testRunParameters();
    ScriptedDeviates scripted_;  // what the hand-written chains draw

private:
    struct Planned {
        int samppop;
        int ancestry;
        std::vector<std::pair<int, int>> pairs;
    };

    DataText plannedData() const {
        DataText text(pops_, alleles_);
        for (const Planned& p : planned_) text.add(p.samppop, p.pairs);
        for (const auto& [i, l] : missing_) text.markMissing(i, l);
        return text;
    }

    int pops_ = 0;
    std::vector<int> alleles_;
    std::vector<Planned> planned_;
    std::vector<std::pair<int, int>> missing_;
    std::unique_ptr<DataSet> data_;
    std::unique_ptr<ChainState> ownState_;
    std::unique_ptr<RandomStream> stream_;
    std::unique_ptr<Chain> chain_;
    ChainState* state_ = nullptr;
    std::unique_ptr<MoveSet> moves_;
};

// A test of the moves, run once on each implementation.
class MoveTest : public SamplerTest, public ::testing::WithParamInterface<MoveSetKind> {
protected:
    void SetUp() override { kind_ = &GetParam(); }
};

inline std::string moveSetName(const ::testing::TestParamInfo<MoveSetKind>& info) { return info.param.name; }

#define INSTANTIATE_FOR_BOTH_MOVE_SETS(Fixture)                                                            \
    INSTANTIATE_TEST_SUITE_P(Moves, Fixture, ::testing::Values(referenceMoves, programMoves), moveSetName)
