// PUBLIC INTERFACE DRAFT (the private parts are being written on main).
// The chain as the rest of the program sees it.
#pragma once
#include <cstdint>
#include <cstdio>
#include "data/dataset.h"
#include "mcmc/parameters.h"
#include "model/random.h"   // class DeviateSource { virtual float next() = 0; }; class RandomStream : DeviateSource { explicit RandomStream(int seedWord); }

// Read-only view of the chain's current values, given to observers at every sample.
class ChainState {
public:
    int numIndividuals() const;
    int numPopulations() const;
    int numLoci() const;
    int alleleCount(int locus) const;
    double alleleFrequency(int pop, int locus, int allele) const;  // pop, locus from 1, allele from 0
    double inbreeding(int pop) const;                              // F
    double migrationRate(int source, int receiving) const;         // m[source][receiving]; columns sum to 1
    int ancestralPopulation(int ind) const;
    int generation(int ind) const;                                 // 0 resident, 2 second-generation migrant
    const int32_t* genotype(int ind, int locus) const;             // current pair, imputed where missing
    double ancestryLogLikelihood() const;                          // log-L(M,t)
    double genotypeLogLikelihood() const;                          // log-L(X), exact at a sample and after the run
    int acceptedAlleleFrequencyChanges() const;
    int acceptedInbreedingChanges() const;
    int acceptedMigrationChanges() const;
};

// Sees the chain while it runs.
class ChainObserver {
public:
    virtual ~ChainObserver() = default;
    // A sample at this iteration (iteration > burn-in and a multiple of the sampling interval).
    virtual void sample(int iteration, const ChainState& state) = 0;
    // After every iteration; returning true stops the chain there.
    virtual bool stopAfter(int iteration) { (void)iteration; return false; }
};

class Chain {
public:
    Chain(const DataSet& data, const RunParameters& run, DeviateSource& deviates);
    // Draws the starting state and prints "log-L(M,t): ..." and "log-L(X): ..." on terminal.
    void initialise(std::FILE* terminal);
    // Runs the iterations, printing "This is iteration #N" lines on terminal;
    // returns the number of iterations completed (fewer when the observer stops it).
    int run(std::FILE* terminal, ChainObserver& observer);
    const ChainState& state() const;
};
