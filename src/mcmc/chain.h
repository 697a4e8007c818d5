// The chain as the rest of the program sees it: it draws its starting state,
// runs its iterations with the five moves and shows every sample to an observer.
#pragma once

#include <cstdio>
#include <memory>

#include "data/dataset.h"
#include "mcmc/moves.h"
#include "mcmc/parameters.h"
#include "mcmc/state.h"
#include "model/random.h"

// Sees the chain while it runs.
class ChainObserver {
public:
    virtual ~ChainObserver() = default;
    // A sample at this iteration (after the burn-in, a multiple of the
    // sampling interval); the genotype total is exact.
    virtual void sample(int iteration, const ChainState& state) = 0;
    // After every iteration; returning true stops the chain there.
    virtual bool stopAfter(int iteration) {
        (void)iteration;
        return false;
    }
};

class Chain {
public:
    Chain(const DataSet& data, const RunParameters& run, DeviateSource& deviates);

    // Turns the data into the chain's genotypes, imputes the missing ones,
    // draws the starting state, prints the two starting log-likelihoods on
    // terminal and fills the likelihood tables.
    void initialise(std::FILE* terminal);

    // Runs the iterations, printing "This is iteration #N" every sampling
    // interval on terminal; returns the number of iterations completed (fewer
    // than asked when the observer stops the chain). The genotype total is
    // exact when it returns.
    int run(std::FILE* terminal, ChainObserver& observer);

    const ChainState& state() const { return state_; }
    // For tests: the state to change from outside, which discards the moves'
    // bookkeeping so that the next call of moves() builds it from the changed state.
    ChainState& mutableState() {
        if (moves_) moves_->settleGenotypeTotal();  // the cell tables as the moves would leave them
        moves_.reset();
        return state_;
    }
    // The moves, their bookkeeping built from the state when first asked for.
    FastMoves& moves();
    DeviateSource& deviates() { return deviates_; }

private:
    RunParameters run_;
    DeviateSource& deviates_;
    ChainState state_;
    std::unique_ptr<FastMoves> moves_;
};
