/*
 * Sizes the chain's tables from the data set and keeps an approximate genotype total from being
 * read as exact. Members are initialised in their declared order, so the dimensions and layout
 * must stay declared before the tables built from them. Vectors have one extra element because
 * indices start at 1.
 */
#include "mcmc/state.h"

#include <stdexcept>

// Accepting a proposal made by proposeChange defers the total, and this throws until settle() or
// set() clears that.
double GenotypeTotal::exact() const {
    if (currentDeferred_) throw std::logic_error("the genotype total was read before it was settled");
    return current_;
}

// Every rate 1 with its logarithm 0 to begin with.
RateLogs::RateLogs(int numPopulations) : rates_(numPopulations), logs_(numPopulations) {
    for (int r = 0; r <= numPopulations; r++) {
        for (int q = 0; q <= numPopulations; q++) rates_[r][q] = 1.0;
    }
}

AlleleLayout alleleLayoutOf(const DataSet& data) {
    std::vector<int> counts(data.numLoci() + 1, 0);
    for (int l = 1; l <= data.numLoci(); l++) counts[l] = data.alleleCount(l);
    return AlleleLayout(counts);
}

// The state keeps a reference to dataSet, which must outlive it.
ChainState::ChainState(const DataSet& dataSet, const RunParameters& run)
    : data(dataSet),
      numInds(dataSet.numIndividuals()),
      numPops(dataSet.numPopulations()),
      numLoci_(dataSet.numLoci()),
      layout(alleleLayoutOf(dataSet)),
      steps(StepSizes::from(run)),
      migrationStep(steps.migrationInitial),
      individuals(numInds + 1, Individual{0, 0, 0}),
      proposedIndividuals(numInds + 1, Individual{0, 0, 0}),
      genotypes(numInds, numLoci_),
      freq(numPops, layout),
      proposedFreq(numPops, layout),
      F(numPops + 1, 0.0),
      proposedF(numPops + 1, 0.0),
      migration(numPops),
      proposedMigration(numPops),
      cells(numInds, numLoci_),
      classCounts(numPops),
      popsums(numPops + 1, 0) {}
