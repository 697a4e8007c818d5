// Shared set-up of the sampler tests: scripted or counted deviates, small chain
// states written directly into the program-wide tables, and the check of the
// settled state that every move must leave behind.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "data/genotypes.h"
#include "mcmc/chain.h"
#include "mcmc/moves.h"
#include "mcmc/reference.h"
#include "model/likelihood.h"
#include "model/random.h"
#include "report/accumulators.h"

// Replaces the deviate source for as long as it lives: hands out the scripted
// values in order, then `tail` (or fails the test when no tail is given), and
// counts the calls; a hundred calls past the script end the test with an
// exception. `onDraw` sees the number of every call before it is answered.
class ScriptedDeviates {
public:
    explicit ScriptedDeviates(std::vector<float> values, float tail = 0.0f)
        : values_(std::move(values)), tail_(tail) {
        active_ = this;
        previous_ = drawDeviate;
        drawDeviate = &ScriptedDeviates::next;
    }
    ~ScriptedDeviates() {
        drawDeviate = previous_;
        active_ = nullptr;
    }
    ScriptedDeviates(const ScriptedDeviates&) = delete;
    ScriptedDeviates& operator=(const ScriptedDeviates&) = delete;

    int calls() const { return calls_; }
    std::function<void(int)> onDraw;

private:
    static float next() {
        ScriptedDeviates& self = *active_;
        const int k = self.calls_++;
        if (self.onDraw) self.onDraw(k);
        if (static_cast<size_t>(k) < self.values_.size()) return self.values_[k];
        // A move that keeps drawing past its script would never end: stop the test.
        if (static_cast<size_t>(k) >= self.values_.size() + 100) throw std::runtime_error("runaway draws");
        if (self.tail_ > 0.0f) return self.tail_;
        ADD_FAILURE() << "deviate " << k + 1 << " drawn, only " << self.values_.size() << " scripted";
        return 0.5f;
    }

    static inline ScriptedDeviates* active_ = nullptr;
    std::vector<float> values_;
    float tail_;
    int calls_ = 0;
    float (*previous_)() = nullptr;
};

// The real stream, counted.
class CountedRan1 {
public:
    CountedRan1() {
        calls_ = 0;
        previous_ = drawDeviate;
        drawDeviate = &CountedRan1::next;
    }
    ~CountedRan1() { drawDeviate = previous_; }
    CountedRan1(const CountedRan1&) = delete;
    CountedRan1& operator=(const CountedRan1&) = delete;
    int calls() const { return calls_; }

private:
    static float next() {
        calls_++;
        return ran1(&idum);
    }
    static inline int calls_ = 0;
    float (*previous_)() = nullptr;
};

// One implementation of the five moves: the literal reference moves, or the moves
// the program runs, which keep bookkeeping that must be built from the state first.
struct MoveSet {
    const char* name;
    void (*alleleFrequency)();
    void (*inbreeding)();
    void (*missingGenotype)();
    void (*ancestry)();
    void (*migrationRate)();
    void (*prepare)();
};

inline void PrintTo(const MoveSet& set, std::ostream* os) { *os << set.name << " moves"; }

inline void nothingToPrepare() {}

inline const MoveSet referenceMoves = {"Reference",
                                       referenceMoveAlleleFrequency,
                                       referenceMoveInbreeding,
                                       referenceMoveMissingGenotype,
                                       referenceMoveAncestry,
                                       referenceMoveMigrationRate,
                                       nothingToPrepare};
inline const MoveSet programMoves = {"Program",         moveAlleleFrequency, moveInbreeding, moveMissingGenotype,
                                     moveAncestry,      moveMigrationRate,   prepareMoves};

// The smallest deviate the stream can give: accepts any proposal whose log ratio
// is above about -21.
constexpr float acceptAlmostAny = 4.656613e-10f;

class SamplerTest : public ::testing::Test {
protected:
    // The moves under test; settleChain prepares them.
    static inline const MoveSet* moves = &programMoves;

    void SetUp() override { clearChain(); }

    void TearDown() override {
        if (outfile != nullptr) std::fclose(outfile);
        outfile = nullptr;
        numinds = numpops = numloci = missingdata = 0;
        resetRan1();
    }

    // Everything a chain reads or writes back to zero, with step sizes of 0.5
    // (0.25 for the migration rates) and the default seed.
    static void clearChain() {
        resetSettings();
        resetChainState();
        resetAccumulators();
        resetRan1();
        std::memset(genosample, 0, sizeof genosample);
        clearMissingDataMarks();
        std::memset(numalleles, 0, sizeof numalleles);
        numinds = numpops = numloci = missingdata = 0;
        deltap = deltaF = 0.5;
        deltam = deltaminit = 0.25;
        idum = -10;
    }

    // A small data set as the reader leaves it (alleles numbered from 1, ancestries
    // not yet drawn), of a shape chosen by `seed`: 2 to 4 populations, 1 to 3 loci of
    // 1 to 4 alleles, every population sampled, and when asked some missing genotypes.
    static void makeRandomData(unsigned seed, bool withMissing) {
        std::mt19937 gen(seed);
        auto below = [&gen](unsigned n) { return static_cast<int>(gen() % n); };
        numpops = 2 + below(3);
        numloci = 1 + below(3);
        for (int l = 1; l <= numloci; l++) numalleles[l] = 1 + below(4);
        const int inds = numpops + below(6);
        for (int i = 1; i <= inds; i++) {
            const int p = i <= numpops ? i : 1 + below(numpops);
            addIndividual(p, p);
            genosample[i].ancpop = genosample[i].age = 0;
            for (int l = 1; l <= numloci; l++) {
                if (withMissing && below(6) == 0) {
                    markMissing(i, l);
                    genosample[i].geno[l][0] = genosample[i].geno[l][1] = 1;
                } else {
                    genosample[i].geno[l][0] = 1 + below(numalleles[l]);
                    genosample[i].geno[l][1] = 1 + below(numalleles[l]);
                }
            }
        }
    }

    // Populations and the allele count of each locus.
    static void useShape(int pops, std::initializer_list<int> alleles) {
        numpops = pops;
        numloci = 0;
        for (int n : alleles) numalleles[++numloci] = n;
    }

    // A new individual sampled in `samppop` whose ancestry is `ancpop`, with allele
    // pairs numbered from 0 (as the chain holds them), one pair per locus.
    static int addIndividual(int samppop, int ancpop, std::initializer_list<std::pair<int, int>> pairs = {}) {
        const int i = ++numinds;
        gdata& ind = genosample[i];
        ind.samppop = samppop;
        ind.ancpop = ancpop;
        ind.age = (samppop == ancpop) ? 0 : 2;
        int l = 0;
        for (const auto& pair : pairs) {
            ind.geno[++l][0] = pair.first;
            ind.geno[l][1] = pair.second;
        }
        return i;
    }

    static void markMissing(int i, int l) {
        datagone[i][l] = 1;
        indmissing[i] = 1;
        missingdata++;
    }

    static void setFrequencies(int p, int l, std::initializer_list<double> values) {
        int a = 0;
        for (double v : values) pmat[p][l][a++] = v;
    }

    // Column j of the migration matrix, rows 1 .. numpops.
    static void setColumn(int j, std::initializer_list<double> values) {
        int q = 0;
        for (double v : values) migmat[++q][j] = v;
    }

    // Brings a hand-written current state into the form the moves expect: proposal
    // copies equal to the current tables, likelihood tables and totals filled.
    static void settleChain() {
        const int K = numpops;
        for (int i = 1; i <= numinds; i++) genochange[i] = genosample[i];
        std::memcpy(nextp, pmat, sizeof pmat);
        std::memcpy(Fnew, Fvalue, sizeof Fvalue);
        std::memcpy(cmigmat, migmat, sizeof migmat);
        std::memset(popsums, 0, sizeof popsums);
        for (int i = 1; i <= numinds; i++) popsums[genosample[i].samppop]++;
        gampopsum = 0.0;
        for (int p = 1; p <= K; p++) gampopsum += gammln(static_cast<float>(popsums[p] + 1.0));
        for (int i = 1; i <= numinds; i++) {
            for (int l = 1; l <= numloci; l++) {
                indllgenold[i][l] = indllgennew[i][l] = indloglikgeno(i, l, genosample, migmat, pmat, Fvalue);
            }
        }
        likgenold = loglikgenosum(numinds, numloci, indllgenold);
        likmtold = loglikmt(anc, numinds, numpops, genosample, migmat, gampopsum);
        moves->prepare();
    }

    // A fresh chain on the random data set of `seed`, started from the same seed.
    static void startRandomChain(unsigned seed, bool withMissing) {
        clearChain();
        makeRandomData(seed, withMissing);
        idum = -static_cast<int>(seed);
        initChainQuietly();
    }

    // runChain with its progress lines kept out of the test log.
    static std::string runChainQuietly() {
        ::testing::internal::CaptureStdout();
        runChain();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // initChain with its two printed lines kept out of the test log.
    static std::string initChainQuietly() {
        ::testing::internal::CaptureStdout();
        initChain();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // The settled state between two moves.
    static ::testing::AssertionResult isSettled() {
        settleGenotypeTotal();  // the program's moves may defer the exact genotype total
        const int K = numpops, L = numloci;
        for (int i = 1; i <= numinds; i++) {
            const gdata& cur = genosample[i];
            const gdata& prop = genochange[i];
            if (prop.samppop != cur.samppop || prop.ancpop != cur.ancpop || prop.age != cur.age)
                return ::testing::AssertionFailure() << "genochange differs in the ancestry of " << i;
            const bool resident = cur.ancpop == cur.samppop && cur.age == 0;
            const bool migrant = cur.ancpop != cur.samppop && cur.age == 2 && cur.ancpop >= 1 && cur.ancpop <= K;
            if (!resident && !migrant) return ::testing::AssertionFailure() << "individual " << i << " has a bad ancestry";
            for (int l = 1; l <= L; l++) {
                for (int c = 0; c < 2; c++) {
                    if (prop.geno[l][c] != cur.geno[l][c])
                        return ::testing::AssertionFailure() << "genochange differs at " << i << ", " << l;
                    if (cur.geno[l][c] < 0 || cur.geno[l][c] >= numalleles[l])
                        return ::testing::AssertionFailure() << "allele out of range at " << i << ", " << l;
                }
                if (!(indllgennew[i][l] == indllgenold[i][l]))
                    return ::testing::AssertionFailure() << "indllgennew differs at " << i << ", " << l;
                const double fresh = indloglikgeno(i, l, genosample, migmat, pmat, Fvalue);
                if (!(indllgenold[i][l] == fresh))
                    return ::testing::AssertionFailure() << "indllgenold stale at " << i << ", " << l << ": "
                                                         << indllgenold[i][l] << " against " << fresh;
            }
        }
        for (int p = 1; p <= K; p++) {
            if (!(Fnew[p] == Fvalue[p])) return ::testing::AssertionFailure() << "Fnew differs at " << p;
            for (int l = 1; l <= L; l++) {
                for (int a = 0; a < numalleles[l]; a++) {
                    if (!(nextp[p][l][a] == pmat[p][l][a]))
                        return ::testing::AssertionFailure() << "nextp differs at " << p << ", " << l << ", " << a;
                }
            }
        }
        for (int j = 1; j <= K; j++) {
            double sum = 0.0;
            for (int q = 1; q <= K; q++) {
                if (!(cmigmat[q][j] == migmat[q][j]))
                    return ::testing::AssertionFailure() << "cmigmat differs at " << q << ", " << j;
                sum += migmat[q][j];
            }
            if (K >= 2 && !(std::fabs(sum - 1.0) < 1e-12))
                return ::testing::AssertionFailure() << "column " << j << " of migmat sums to " << sum;
        }
        const double genoSum = loglikgenosum(numinds, L, indllgenold);
        if (!(likgenold == genoSum))
            return ::testing::AssertionFailure() << "likgenold " << likgenold << " against " << genoSum;
        // A state whose ancestry likelihood is not a number (a zero rate with an
        // empty cell) stays so; it is settled when the recount agrees.
        const double mt = loglikmt(anc, numinds, K, genosample, migmat, gampopsum);
        if (!(likmtold == mt || (std::isnan(likmtold) && std::isnan(mt)))) return ::testing::AssertionFailure() << "likmtold " << likmtold << " against " << mt;
        return ::testing::AssertionSuccess();
    }
};

// A test of the moves, run once on each implementation.
class MoveTest : public SamplerTest, public ::testing::WithParamInterface<MoveSet> {
protected:
    void SetUp() override {
        moves = &GetParam();
        SamplerTest::SetUp();
    }
    void TearDown() override {
        SamplerTest::TearDown();
        moves = &programMoves;
    }
};

inline std::string moveSetName(const ::testing::TestParamInfo<MoveSet>& info) { return info.param.name; }

#define INSTANTIATE_FOR_BOTH_MOVE_SETS(Fixture)                                                            \
    INSTANTIATE_TEST_SUITE_P(Moves, Fixture, ::testing::Values(referenceMoves, programMoves), moveSetName)
