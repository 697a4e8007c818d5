// The state of the Markov chain: the current values, their proposal copies,
// the likelihood terms and the latest proposal's choices, all sized from the
// data set.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "data/dataset.h"
#include "mcmc/parameters.h"
#include "model/likelihood.h"
#include "model/random.h"
#include "model/tables.h"

// The genotype log-likelihood total, current and proposed. A move may take
// an accepted proposal whose total is known only up to the rounding of the
// changes added to it (deferred); such a total must be settled, by the
// literal re-sum of the cells, before anyone reads it as exact.
class GenotypeTotal {
public:
    // The current total; only once it is settled.
    double exact() const;
    // The current total, settled or not (for estimates and their bounds).
    double approximate() const { return current_; }
    bool deferred() const { return currentDeferred_; }
    void set(double exactTotal) {
        current_ = exactTotal;
        currentDeferred_ = false;
    }
    // Makes the current total the literal sum of the current cells.
    void settle(const CellTable& cells) {
        if (currentDeferred_) set(loglikgenosum(cells));
    }

    double proposed() const { return proposed_; }
    void proposeExact(double total) {
        proposed_ = total;
        proposedDeferred_ = false;
    }
    void proposeChange(double delta) {
        proposed_ = current_ + delta;
        proposedDeferred_ = true;
    }
    void proposeSame() {
        proposed_ = current_;
        proposedDeferred_ = currentDeferred_;
    }
    void accept() {
        current_ = proposed_;
        currentDeferred_ = proposedDeferred_;
    }

private:
    double current_ = 0.0;
    double proposed_ = 0.0;
    bool currentDeferred_ = false;
    bool proposedDeferred_ = false;
};

// Where each locus's alleles start in a table of every allele of the data set.
AlleleLayout alleleLayoutOf(const DataSet& data);

// The choices and scratch values of the latest proposals.
struct LatestProposal {
    double deviate = 0.0;           // the latest deviate drawn
    int population = 0;             // population of an allele-frequency or F proposal, source of a migrant
    int locus = 0;
    int allele = 0;
    int individual = 0;             // individual of an ancestry proposal
    int receiving = 0;              // receiving population of a migration-rate proposal
    int missingNumber = 0;          // missing genotype chosen, from 1
    int migrantSource = 0;          // source drawn for a resident becoming a migrant
    double alleleStep = 0.0;
    double otherAllelesSum = 0.0;   // current frequencies of the other alleles of the locus
    double smallestFrequency = 0.0;
    // The largest proposed frequency of the other alleles of the locus (not
    // a number when one is not).
    double largestOtherFrequency = 0.0;
    double inbreedingStep = 0.0;
    double migrationStep = 0.0;
    double columnSum = 0.0;         // the other rates of the migration column
    double columnScale = 0.0;
    double smallestMigrantRate = 0.0;
    float missingRatio = 0.0f;      // proposal-ratio term of a missing-genotype proposal
};

class ChainState {
public:
    ChainState(const DataSet& data, const RunParameters& run);

    // What observers and the results read.
    int numIndividuals() const { return numInds; }
    int numPopulations() const { return numPops; }
    int numLoci() const { return numLoci_; }
    int alleleCount(int locus) const { return layout.count(locus); }
    double alleleFrequency(int pop, int locus, int allele) const { return freq.at(pop, locus)[allele]; }
    double inbreeding(int pop) const { return F[pop]; }
    double migrationRate(int source, int receiving) const { return migration[source][receiving]; }
    int ancestralPopulation(int ind) const { return individuals[ind].ancestry; }
    int generation(int ind) const { return individuals[ind].generation; }
    const int32_t* genotype(int ind, int locus) const { return genotypes.at(ind, locus); }
    double ancestryLogLikelihood() const { return likmtold; }
    double genotypeLogLikelihood() const { return genotypeTotal.exact(); }
    int acceptedAlleleFrequencyChanges() const { return pchange; }
    int acceptedInbreedingChanges() const { return Fchange; }
    int acceptedMigrationChanges() const { return mchange; }

    // The values themselves, which the moves work on.
    const DataSet& data;
    const int numInds;
    const int numPops;
    const int numLoci_;
    const AlleleLayout layout;
    StepSizes steps;
    double migrationStep;  // the migration step size of the current iteration

    std::vector<Individual> individuals;          // [ind]
    std::vector<Individual> proposedIndividuals;  // proposal copy
    GenotypeTable genotypes;                      // current pairs, imputed where missing
    int32_t proposedPair[2] = {0, 0};             // a missing-genotype proposal's pair
    FrequencyTable freq;                          // [pop][locus][allele]
    FrequencyTable proposedFreq;
    std::vector<double> F;                        // [pop]
    std::vector<double> proposedF;
    MigrationMatrix migration;                    // [source][receiving]
    MigrationMatrix proposedMigration;
    CellTable cells;                              // genotype terms [ind][locus]
    // The proposed terms, for the reference moves only (mcmc/reference.h),
    // which make it a copy of the current terms when they first run.
    CellTable proposedCells;
    GenotypeTotal genotypeTotal;
    double likmtold = 0.0;                        // ancestry log-likelihood, current
    double likmtnew = 0.0;                        // and proposed
    ClassCounts classCounts;                      // individuals by sampled, ancestry, generation
    std::vector<int> popsums;                     // individuals sampled in each population
    double gampopsum = 0.0;                       // sum over populations of gammln(popsums + 1)
    LatestProposal latest;
    int pchange = 0;                              // accepted allele-frequency proposals
    int Fchange = 0;                              // accepted F proposals
    int mchange = 0;                              // accepted migration-rate proposals
};

// The library's logarithms of migration rates, kept beside the rates they
// were taken of: a rate that has changed since is taken anew, so what is
// given back is always the library's logarithm of the rate asked about.
class RateLogs {
public:
    explicit RateLogs(int numPopulations);
    double of(double rate, int source, int receiving) {
        double& kept = rates_[source][receiving];
        double& log = logs_[source][receiving];
        if (!sameBits(rate, kept)) {
            kept = rate;
            log = std::log(rate);
        }
        return log;
    }

private:
    PopulationMatrix<double> rates_;
    PopulationMatrix<double> logs_;
};

// The chain's state and its source of deviates, as the moves use them.
struct MoveContext {
    ChainState& s;
    DeviateSource& deviates;
    // The same source where it is the program's own stream, drawn from directly.
    RandomStream* stream = dynamic_cast<RandomStream*>(&deviates);
    // Where the caller keeps them, the logarithms of the current migration rates.
    RateLogs* rateLogs = nullptr;
    // Draws the next deviate and keeps it as the latest.
    double draw() {
        s.latest.deviate = stream != nullptr ? stream->draw() : deviates.next();
        return s.latest.deviate;
    }
};
