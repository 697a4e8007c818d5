// The posterior accumulators, filled by every sample the chain takes: the
// histograms and running moments of the frequencies, F and migration rates,
// the ancestry counts of every individual, the alleles drawn for the
// missing genotypes and the latest 2000 log-likelihoods.
#pragma once

#include <array>
#include <vector>

#include "data/dataset.h"
#include "mcmc/state.h"
#include "model/constants.h"
#include "model/tables.h"

// Where the values found out of their range while sampling are reported.
class RangeDiagnostics {
public:
    virtual ~RangeDiagnostics() = default;
    virtual void alleleFrequencyOutOfRange() = 0;
    virtual void inbreedingOutOfRange(int pop, double value) = 0;
    // Lists the whole column of the receiving population.
    virtual void migrationRateOutOfRange(int receiving, const ChainState& state) = 0;
};

// The bounds of the histograms' bins, bin b covering [(b - 1) / bins, b / bins)
// for b from 1 - bins (F's lowest) to bins: each bound formed once, as that
// quotient, rather than at every value a sample bins.
class BinBounds {
public:
    static constexpr int bins = model::binsPerUnit;
    BinBounds() {
        for (int b = -bins; b <= bins; b++) bound_[b + bins] = static_cast<double>(b) / bins;
    }
    double lower(int b) const { return bound_[b - 1 + bins]; }
    double upper(int b) const { return bound_[b + bins]; }

private:
    std::array<double, 2 * bins + 1> bound_;  // b / bins at [b + bins]
};

// Running mean and sample variance of a sampled value.
struct Moments {
    double meanNew = 0.0;
    double meanOld = 0.0;
    double varNew = 0.0;
    double varOld = 0.0;
};

class Accumulators {
public:
    static constexpr int ringSlots = 2000;
    static constexpr int bins = BinBounds::bins;  // bins 1 .. 20 of [0, 1]; F also has 19 below 0
    using Histogram = std::array<int, bins>;         // bin b at [b - 1]
    using FHistogram = std::array<int, 2 * bins>;    // bin b (1 - bins .. bins) at [b + bins - 1]

    // keepBins: the histograms are filled (only the results file's frequency
    // bins read them; without them a sample skips finding the bins).
    explicit Accumulators(const DataSet& data, bool keepBins = true);

    // Adds the chain's current values as the next sample.
    void record(const ChainState& s, RangeDiagnostics& diagnostics);

    int samples() const { return samples_; }
    const Histogram& alleleHistogram(int pop, int locus, int allele) const { return alleleBins_.at(pop, locus)[allele]; }
    const Moments& alleleMoments(int pop, int locus, int allele) const { return alleleMoments_.at(pop, locus)[allele]; }
    int inbreedingBin(int pop, int bin) const { return inbreedingBins_[pop][bin + bins - 1]; }
    const Moments& inbreedingMoments(int pop) const { return inbreedingMoments_[pop]; }
    const Histogram& migrationHistogram(int source, int receiving) const { return migrationBins_[source][receiving]; }
    const Moments& migrationMoments(int source, int receiving) const { return migrationMoments_[source][receiving]; }
    // Samples in which the individual's ancestry was the population at the generation (0 .. 2).
    int ancestryCount(int ind, int pop, int generation) const {
        return ancestry_[(static_cast<size_t>(ind) * (numPops_ + 1) + pop) * 3 + generation];
    }
    // Copies of each allele drawn for the k-th missing genotype (from 0).
    int imputedAlleleCount(int missingIndex, int allele) const {
        return imputed_[imputedStart_[missingIndex] + allele];
    }
    // The log-likelihood rings: the latest samples, up to ringSlots of them.
    int ringSize() const { return ringFilled_ ? ringSlots : ringNext_; }
    const std::vector<double>& ancestryRing() const { return ancestryRing_; }
    const std::vector<double>& genotypeRing() const { return genotypeRing_; }

private:
    void recordAlleleFrequencies(const ChainState& s, RangeDiagnostics& diagnostics);
    void recordInbreeding(const ChainState& s, RangeDiagnostics& diagnostics);
    void recordAncestries(const ChainState& s);
    void recordImputedAlleles(const ChainState& s);
    void recordMigrationRates(const ChainState& s, RangeDiagnostics& diagnostics);
    void recordLogLikelihoods(const ChainState& s);

    const DataSet& data_;
    bool keepBins_;
    BinBounds bounds_;
    int numPops_;
    AlleleLayout layout_;
    int samples_ = 0;
    AlleleTable<Histogram> alleleBins_;
    AlleleTable<Moments> alleleMoments_;
    std::vector<FHistogram> inbreedingBins_;
    std::vector<Moments> inbreedingMoments_;
    PopulationMatrix<Histogram> migrationBins_;
    PopulationMatrix<Moments> migrationMoments_;
    std::vector<int> ancestry_;         // [ind][pop][generation]
    std::vector<size_t> imputedStart_;  // [missing genotype]: where its allele counts start
    std::vector<int> imputed_;
    std::vector<double> ancestryRing_;
    std::vector<double> genotypeRing_;
    int ringNext_ = 0;
    bool ringFilled_ = false;
};

// The bin of x among bins firstBin .. bins of the bounds; a value of exactly
// 1 belongs to the last bin. Returns false when x lies in no bin (outside
// the range, or not a number).
bool findBin(double x, int firstBin, const BinBounds& bounds, int* bin);
