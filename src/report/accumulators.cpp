/*
 * Folds each sample of the chain into running totals, so that no past sample has to be kept except
 * the latest log-likelihoods. Every call of record raises the sample count and then passes the
 * state to one recorder per quantity. The recorders of continuous values share one pattern: report
 * a value out of range, bin it if histograms are kept, then update its mean and variance. The
 * others count ancestries and imputed alleles or write to the rings.
 */
#include "report/accumulators.h"

#include <cmath>

namespace {

// The factor 1 - 1/(n - 1) of the n-th sample's variances (for n above 1),
// the same for every value of the sample and so formed once.
struct SampleWeights {
    int n;
    double shrink;
    // The first sample has no variance, and the test avoids dividing by zero; the fifth gets 1 -
    // 1/4 = 0.75.
    explicit SampleWeights(int count) : n(count), shrink(count > 1 ? 1 - 1.0 / (count - 1) : 0.0) {}
};

// Running mean and sample variance after the n-th sampled value x.
void updateMoments(double x, const SampleWeights& w, Moments& m) {
    const int n = w.n;
    m.meanNew = m.meanOld + (x - m.meanOld) / n;
    if (n > 1) {
        double step = m.meanNew - m.meanOld;
        // Values 2, 4, 6 give means 2, 3, 4 and variances 0, then 0 * 0 + 2 * 1 = 2, then 0.5 * 2
        // + 3 * 1 = 4.
        m.varNew = w.shrink * m.varOld + n * (step * step);
    }
    // The old values may be replaced only now, since the step above needs the previous mean.
    m.meanOld = m.meanNew;
    m.varOld = m.varNew;
}

}  // namespace

// The bins, with their bounds formed as written, follow one another without
// gap or overlap, so the one bin that holds x is found from floor(x * numdivs)
// and checked by the same test as a scan from firstBin would make.
bool findBin(double x, int firstBin, const BinBounds& bounds, int* bin) {
    constexpr int numdivs = BinBounds::bins;
    // A NaN fails both this test and the one for 1, so it gets no bin.
    if (bounds.lower(firstBin) <= x && x < bounds.upper(numdivs)) {
        double scaled = std::floor(x * numdivs);
        // Clamped while still a double, so the cast stays in range. With 20 bins, 0.37 scales to
        // 7.4 and gives bin 8, and -0.03 gives bin 0.
        int b = scaled < firstBin - 1 ? firstBin : scaled >= numdivs ? numdivs : static_cast<int>(scaled) + 1;
        while (b > firstBin && x < bounds.lower(b)) b--;
        while (b < numdivs && !(x < bounds.upper(b))) b++;
        if (bounds.lower(b) <= x && x < bounds.upper(b)) {
            *bin = b;
            return true;
        }
    }
    if (x == 1.0) {
        *bin = numdivs;
        return true;
    }
    return false;
}

// Members are initialised in the order of their declaration, so numPops_ and layout_ must stay
// declared before the tables sized from them. The data set is held by reference and must outlive
// this object.
Accumulators::Accumulators(const DataSet& data, bool keepBins)
    : data_(data),
      keepBins_(keepBins),
      numPops_(data.numPopulations()),
      layout_(alleleLayoutOf(data)),
      alleleBins_(numPops_, layout_),
      alleleMoments_(numPops_, layout_),
      inbreedingBins_(numPops_ + 1, FHistogram{}),
      inbreedingMoments_(numPops_ + 1),
      migrationBins_(numPops_),
      migrationMoments_(numPops_),
      ancestry_(static_cast<size_t>(data.numIndividuals() + 1) * (numPops_ + 1) * 3, 0),
      ancestryRing_(ringSlots, 0.0),
      genotypeRing_(ringSlots, 0.0) {
    // Missing genotypes share one flat array: loci with 3 and 2 alleles start at 0 and 3, for 5
    // counts in all.
    size_t start = 0;
    for (const MissingGenotype& g : data.missingGenotypes()) {
        imputedStart_.push_back(start);
        start += data.alleleCount(g.locus);
    }
    imputed_.assign(start, 0);
}

void Accumulators::recordAlleleFrequencies(const ChainState& s, RangeDiagnostics& diagnostics) {
    const SampleWeights weights(samples_);
    for (int p = 1; p <= numPops_; p++) {
        for (int l = 1; l <= data_.numLoci(); l++) {
            Histogram* histograms = alleleBins_.at(p, l);
            Moments* moments = alleleMoments_.at(p, l);
            for (int a = 0; a < layout_.count(l); a++) {
                double x = s.alleleFrequency(p, l, a);
                if (x < 0 || x > 1) diagnostics.alleleFrequencyOutOfRange();
                int b;
                // The bin number is set only when findBin succeeds, so it is read only then. A
                // value out of range still enters the moments.
                if (keepBins_ && findBin(x, 1, bounds_, &b)) histograms[a][b - 1]++;
                updateMoments(x, weights, moments[a]);
            }
        }
    }
}

void Accumulators::recordInbreeding(const ChainState& s, RangeDiagnostics& diagnostics) {
    const SampleWeights weights(samples_);
    for (int p = 1; p <= numPops_; p++) {
        double x = s.inbreeding(p);
        if (x < -1 || x > 1) diagnostics.inbreedingOutOfRange(p, x);
        int b;
        // The shift puts F's lowest bin, 1 - bins, at index 0 and the top bin at 2 * bins - 1.
        if (keepBins_ && findBin(x, 1 - bins, bounds_, &b)) inbreedingBins_[p][b + bins - 1]++;
        updateMoments(x, weights, inbreedingMoments_[p]);
    }
}

void Accumulators::recordAncestries(const ChainState& s) {
    for (int i = 1; i <= data_.numIndividuals(); i++) {
        int j = s.ancestralPopulation(i);
        int k = s.generation(i);
        // Other ancestries are left out, so an individual's counts can add up to less than the
        // number of samples.
        if (j >= 1 && j <= numPops_ && k >= 0 && k <= 2)
            ancestry_[(static_cast<size_t>(i) * (numPops_ + 1) + j) * 3 + k]++;
    }
}

void Accumulators::recordImputedAlleles(const ChainState& s) {
    const std::vector<MissingGenotype>& missing = data_.missingGenotypes();
    for (size_t k = 0; k < missing.size(); k++) {
        const int32_t* pair = s.genotype(missing[k].individual, missing[k].locus);
        // A homozygous draw adds 2 to one allele, so each genotype's counts add up to twice the
        // samples.
        imputed_[imputedStart_[k] + pair[0]]++;
        imputed_[imputedStart_[k] + pair[1]]++;
    }
}

void Accumulators::recordMigrationRates(const ChainState& s, RangeDiagnostics& diagnostics) {
    const SampleWeights weights(samples_);
    for (int p = 1; p <= numPops_; p++) {
        for (int q = 1; q <= numPops_; q++) {
            double x = s.migrationRate(p, q);
            // The receiving population q is passed, as the report covers its whole column.
            if (x < 0 || x > 1) diagnostics.migrationRateOutOfRange(q, s);
            int b;
            if (keepBins_ && findBin(x, 1, bounds_, &b)) migrationBins_[p][q][b - 1]++;
            updateMoments(x, weights, migrationMoments_[p][q]);
        }
    }
}

void Accumulators::recordLogLikelihoods(const ChainState& s) {
    ancestryRing_[ringNext_] = s.ancestryLogLikelihood();
    genotypeRing_[ringNext_] = s.genotypeLogLikelihood();
    ringNext_++;
    // Both rings share one position; sample 2001 overwrites slot 0, the oldest.
    if (ringNext_ == ringSlots) {
        ringNext_ = 0;
        ringFilled_ = true;
    }
}

void Accumulators::record(const ChainState& s, RangeDiagnostics& diagnostics) {
    // Must come first: the recorders divide by this count, which has to include the current
    // sample.
    samples_ = samples_ + 1;
    if (numPops_ >= 1) {
        recordAlleleFrequencies(s, diagnostics);
        recordInbreeding(s, diagnostics);
    }
    if (data_.numIndividuals() >= 1) {
        recordAncestries(s);
        recordImputedAlleles(s);
    }
    recordMigrationRates(s, diagnostics);
    recordLogLikelihoods(s);
}
