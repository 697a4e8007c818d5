/*
 * Writes a run's results as plain text to a stdio stream that the caller supplies and that is
 * never closed here. ResultsWriter holds only that stream and picks the sections by their flags;
 * the helpers in the unnamed namespace print them from the data set's names and the accumulators'
 * counts and moments. Each call appends at the stream's current position, so the preamble has to
 * be written first and the interruption line last. Populations, loci and individuals are numbered
 * from 1, alleles from 0 except when a name is looked up.
 */
#include "report/results.h"

#include <cmath>

#include "data/summary.h"
#include "model/constants.h"
#include "model/tables.h"

namespace {

// Used for the log-likelihood histograms alone, whose edges come from the samples. The other
// histograms use the bins of BinBounds, whose edges do not depend on the samples.
constexpr int likelihoodBins = 20;
constexpr int bins = BinBounds::bins;
const BinBounds binBounds;

double binLower(int b) { return binBounds.lower(b); }
double binUpper(int b) { return binBounds.upper(b); }

// Gives each allele's mean and sd, after its histogram when withBins is set. One blank line ends a
// locus and another ends the population, so two stand between populations.
void writeAlleleFrequencies(std::FILE* out, const DataSet& data, const Accumulators& acc, bool withBins) {
    std::fprintf(out, "************** ALLELE FREQUENCIES **************\n");
    for (int p = 1; p <= data.numPopulations(); p++) {
        std::fprintf(out, "for population %s\n", data.populationName(p));
        for (int l = 1; l <= data.numLoci(); l++) {
            std::fprintf(out, "for locus %s\n", data.locusName(l));
            for (int a = 0; a < data.alleleCount(l); a++) {
                // Names count a locus's alleles from 1 while histograms and moments count them
                // from 0, hence a + 1 here and plain a elsewhere.
                const char* allele = data.alleleName(l, a + 1);
                if (withBins) {
                    const Accumulators::Histogram& histogram = acc.alleleHistogram(p, l, a);
                    // Bins are numbered from 1 but stored from 0, so bin 1 is histogram[0].
                    for (int b = 1; b <= bins; b++) {
                        std::fprintf(out, "allele %s occured between %g and %g, %d times\n", allele, binLower(b),
                                     binUpper(b), histogram[b - 1]);
                    }
                }
                // The accumulators keep a variance and the root is taken on printing: a varNew of
                // 0.0004 gives an sd of 0.02.
                const Moments& m = acc.alleleMoments(p, l, a);
                std::fprintf(out, "mean for distribution of allele %s is %g and the sd is %g\n", allele, m.meanNew,
                             std::sqrt(m.varNew));
            }
            std::fprintf(out, "\n");
        }
        std::fprintf(out, "\n");
    }
}

void writeInbreeding(std::FILE* out, const DataSet& data, const Accumulators& acc, bool withBins) {
    std::fprintf(out, "************** F FREQUENCIES **************\n");
    for (int p = 1; p <= data.numPopulations(); p++) {
        std::fprintf(out, "F values for population %s: \n", data.populationName(p));
        if (withBins) {
            // F lies between -1 and 1, so the bin numbers run on through 0 to 1 - bins, 2 * bins
            // of them in all. inbreedingBin takes the bin number itself, without the shift by one
            // that the histograms need.
            for (int b = 1 - bins; b <= bins; b++) {
                std::fprintf(out, "F occurred between %g and %g, %d times\n", binLower(b), binUpper(b),
                             acc.inbreedingBin(p, b));
            }
        }
        const Moments& m = acc.inbreedingMoments(p);
        // This line carries the population's number, where the heading above carries its name.
        std::fprintf(out, "F mean value for population %d is %g and the sd is %g\n", p, m.meanNew,
                     std::sqrt(m.varNew));
        std::fprintf(out, "\n");
    }
}

// The imputed alleles of the individual's missing genotypes, which start at
// index `next` of the missing-genotype list; returns the index after them.
size_t writeMissingGenotypeCounts(std::FILE* out, const DataSet& data, const Accumulators& acc, int ind,
                                  size_t next, bool write) {
    const std::vector<MissingGenotype>& missing = data.missingGenotypes();
    // The index only moves forward and stops at the first entry of another individual. The list
    // must therefore be ordered by individual, as the caller visits them; an entry out of order
    // would hold the index there and hide all that follow it.
    for (; next < missing.size() && missing[next].individual == ind; next++) {
        // Entries are passed over even when nothing is written, so the returned index is right in
        // both cases.
        if (!write) continue;
        const int l = missing[next].locus;
        std::fprintf(out, "individual %s has missing data at locus %s\n", data.individualName(ind),
                     data.locusName(l));
        for (int a = 0; a < data.alleleCount(l); a++) {
            // Imputed alleles are counted per entry of the missing-genotype list, so the entry's
            // index is the key, not the individual and locus.
            std::fprintf(out, "Allele %s was chosen %d times.\n", data.alleleName(l, a + 1),
                         acc.imputedAlleleCount(static_cast<int>(next), a));
        }
    }
    return next;
}

void writeIndividualAssignments(std::FILE* out, const DataSet& data, const Accumulators& acc, bool withMissing) {
    std::fprintf(out, "************** INDIVIDUAL ASSIGNMENTS **************\n");
    // Carried from one individual to the next. With missing genotypes for individuals 2, 2 and 5
    // it stays 0 after individual 1, is 2 after individuals 2 to 4, and is 3 after individual 5.
    size_t nextMissing = 0;
    for (int i = 1; i <= data.numIndividuals(); i++) {
        std::fprintf(out, "results for individual %s\n", data.individualName(i));
        for (int j = 1; j <= data.numPopulations(); j++) {
            for (int k = 0; k <= 2; k++) {
                // Classes the individual was never assigned to are left out, which keeps the
                // listing short; the population summaries print their zeros.
                if (acc.ancestryCount(i, j, k) == 0) continue;
                std::fprintf(out, "# of times assigned to pop %d at time %d is %d\n", j, k, acc.ancestryCount(i, j, k));
            }
        }
        nextMissing = writeMissingGenotypeCounts(out, data, acc, i, nextMissing, withMissing);
        std::fprintf(out, "\n");
    }
}

// The ancestry counts of the individuals summed over each sampled population.
ClassCounts populationAssignments(const DataSet& data, const Accumulators& acc) {
    // Every cell has to start at zero, since the loop below only adds to it.
    ClassCounts sums(data.numPopulations());
    for (int i = 1; i <= data.numIndividuals(); i++) {
        // The row is the population the individual was sampled in, and j the one it was assigned
        // to. Two individuals sampled in population 1 with counts of 30 and 12 for j = 2, k = 1
        // give sums(1, 2, 1) = 42.
        int s = data.sampledPopulation(i);
        for (int j = 1; j <= data.numPopulations(); j++) {
            for (int k = 0; k <= 2; k++) sums(s, j, k) += acc.ancestryCount(i, j, k);
        }
    }
    return sums;
}

void writePopulationAssignments(std::FILE* out, const DataSet& data, const Accumulators& acc) {
    const ClassCounts sums = populationAssignments(data, acc);
    std::fprintf(out, "************** POPULATION ASSIGNMENT SUMMARIES **************\n");
    for (int p = 1; p <= data.numPopulations(); p++) {
        std::fprintf(out, "Results for populaton %s:\n", data.populationName(p));
        for (int j = 1; j <= data.numPopulations(); j++) {
            for (int k = 0; k <= 2; k++) {
                std::fprintf(out, "# of times assigned to pop %s at time %d is %d\n", data.populationName(j), k,
                             sums(p, j, k));
            }
        }
        std::fprintf(out, "\n");
    }
}

// Grouped by receiving population j, with the sources p inside, p = j included. The accumulators
// take the source first, so the arguments are (p, j), the reverse of the loop order.
void writeMigrationRates(std::FILE* out, const DataSet& data, const Accumulators& acc, bool withBins) {
    std::fprintf(out, "************** MIGRATION RATES **************\n");
    for (int j = 1; j <= data.numPopulations(); j++) {
        std::fprintf(out, "The migration rates into population %s\n", data.populationName(j));
        for (int p = 1; p <= data.numPopulations(); p++) {
            std::fprintf(out, "   From population %s\n", data.populationName(p));
            if (withBins) {
                const Accumulators::Histogram& histogram = acc.migrationHistogram(p, j);
                for (int b = 1; b <= bins; b++) {
                    std::fprintf(out, "This migration rate was between %g and %g, %d times\n", binLower(b),
                                 binUpper(b), histogram[b - 1]);
                }
            }
            const Moments& m = acc.migrationMoments(p, j);
            std::fprintf(out, "mean for this distribution is %g, with a standard deviation of %g\n", m.meanNew,
                         std::sqrt(m.varNew));
        }
        std::fprintf(out, "\n");
    }
}

// A ring of log-likelihoods summarised in 20 bins from its smallest value to
// its largest plus 0.0001 (slot 0 seeds both, as the ring is written).
struct RingSummary {
    double lo;
    double hi;
    double width;
    // Indexed by bin number from 1 to 20, hence the extra slot; slot 0 is not used.
    int counts[likelihoodBins + 1];
};

// Needs a size of at least 1, because slot 0 is read unconditionally, and a ring of at least size
// elements. One pass finds the range and a second sorts the values into bins.
RingSummary summariseRing(const std::vector<double>& ring, int size) {
    RingSummary r;
    r.lo = ring[0];
    r.hi = ring[0];
    for (int s = 1; s < size; s++) {
        if (ring[s] < r.lo) r.lo = ring[s];
        if (ring[s] > r.hi) r.hi = ring[s];
    }
    // The bins exclude their upper edge, so without this margin the largest value would fall
    // outside the last one. It also keeps the width above zero when all values are equal. Values
    // from -120 to -100 give hi = -99.9999 and a width of 1.000005; bin 20 then starts at
    // -100.999905 and takes the -100.
    r.hi = r.hi + 0.0001;
    r.width = (r.hi - r.lo) / likelihoodBins;
    for (int b = 1; b <= likelihoodBins; b++) r.counts[b] = 0;
    for (int s = 0; s < size; s++) {
        for (int b = 1; b <= likelihoodBins; b++) {
            // A bin's upper edge is computed by the same expression as the next bin's lower edge,
            // so a value on an edge belongs to the higher bin and none is counted twice. A NaN
            // fails both comparisons and is counted nowhere.
            if (r.lo + (b - 1) * r.width <= ring[s] && ring[s] < r.lo + b * r.width) {
                r.counts[b]++;
                break;
            }
        }
    }
    return r;
}

// The edges are worked out as in summariseRing, so the printed intervals are those used for
// counting, rounded to the six digits of %g.
void writeRingHistogram(std::FILE* out, const char* label, const RingSummary& r) {
    std::fprintf(out, "%s\n", label);
    for (int b = 1; b <= likelihoodBins; b++) {
        std::fprintf(out, "Occurred between %g and %g, %d times\n", r.lo + (b - 1) * r.width, r.lo + b * r.width,
                     r.counts[b]);
    }
    std::fprintf(out, "\n");
}

void writeLikelihoodFrequencies(std::FILE* out, const Accumulators& acc) {
    std::fprintf(out, "\n");
    std::fprintf(out, "******************** LIKELIHOOD FREQUENCIES *********************\n");
    // Each ring gets its own range and width, so the bins of the two histograms do not correspond.
    const RingSummary ancestry = summariseRing(acc.ancestryRing(), acc.ringSize());
    const RingSummary genotypes = summariseRing(acc.genotypeRing(), acc.ringSize());
    writeRingHistogram(out, "Log likelihood of (M,t|m)", ancestry);
    writeRingHistogram(out, "Log likelihood of (X|S;M,t,F,p)", genotypes);
}

// These totals come from the chain's state, not from the accumulators that feed the other
// sections.
void writeChangeCounts(std::FILE* out, const ChainState& s) {
    std::fprintf(out, "************** NUMBER OF CHANGES **************\n");
    std::fprintf(out, "P was changed %d times.\n", s.acceptedAlleleFrequencyChanges());
    std::fprintf(out, "F was changed %d times.\n", s.acceptedInbreedingChanges());
    std::fprintf(out, "m was changed %d times.\n", s.acceptedMigrationChanges());
}

}  // namespace

void ResultsWriter::writePreamble(const RunParameters& run, const OutputSections& sections) {
    std::fprintf(out_,
                 "NOTE: THIS PROGRAM ESTIMATES MIGRATION RATES BETWEEN POPULATIONS ONLY IN THE INSTANCE WHERE "
                 "NO FIRST GENERATION MIGRANTS ARE SAMPLED.  IF FIRST GENERATION MIGRANTS EXIST IN YOUR SAMPLE, "
                 "YOU SHOULD BE USING TARNWICK+\n\n\n\n");
    // The notice above is written whatever the flag; any value but 1, not just 0, ends the
    // preamble here.
    if (sections.settings != 1) return;
    std::fprintf(out_, "************** USER-DEFINED SETTINGS **************\n\n\n");
    std::fprintf(out_, "number of iterations is %d, of which %d are burnin, and the sampling frequency is %d\n",
                 run.iterations, run.burnin, run.samplingInterval);
    std::fprintf(out_, "deltap (allele freq) is %d\n", run.stepAlleleFrequency);
    std::fprintf(out_, "deltam (mig rate) is %d\n", run.stepMigration);
    std::fprintf(out_, "deltaF (inbreeding) is %d\n", run.stepInbreeding);
    // Printed through seed() because seedWord holds the negated value: a seed of 42 is stored as
    // -42.
    std::fprintf(out_, "initial value of idum is %d\n\n", run.seed());
}

void ResultsWriter::writeGenotypeListing(const DataSet& data, const OutputSections& sections) {
    // The leading :: is needed: inside the class the plain name finds this method, which hides the
    // free function of the same name.
    if (sections.genotypes == 1) ::writeGenotypeListing(out_, data);
}

void ResultsWriter::writeSections(const DataSet& data, const ChainState& state, const Accumulators& acc,
                                  const OutputSections& sections) {
    // This flag has no section of its own; it adds histograms to the allele frequencies,
    // inbreeding and migration rates when those are written.
    const bool withBins = sections.frequencyBins == 1;
    if (sections.alleleFrequencies == 1) writeAlleleFrequencies(out_, data, acc, withBins);
    if (sections.inbreeding == 1) writeInbreeding(out_, data, acc, withBins);
    // The missing-genotype flag acts only inside this section, so it has no effect when
    // assignments are off.
    if (sections.assignments == 1) writeIndividualAssignments(out_, data, acc, sections.missingGenotypes == 1);
    if (sections.populationAssignments == 1) writePopulationAssignments(out_, data, acc);
    if (sections.migrationRates == 1) writeMigrationRates(out_, data, acc, withBins);
    writeLikelihoodFrequencies(out_, acc);
    if (sections.changeCounts == 1) writeChangeCounts(out_, state);
}

void ResultsWriter::writeInterruption(int iteration, int samples) {
    std::fprintf(out_, "The run was interrupted at iteration %d after %d samples.\n", iteration, samples);
}

void ResultsWriter::alleleFrequencyOutOfRange() {
    std::fprintf(out_, "pmat is not bound between 0 and 1.\n");
    // Hands the message to the system at once, so that it is not lost in the buffer if the process
    // ends abruptly.
    std::fflush(out_);
}

void ResultsWriter::inbreedingOutOfRange(int pop, double value) {
    std::fprintf(out_, "Fvalue is not bound between -1 and 1.\n");
    std::fflush(out_);
    std::fprintf(out_, "  population %d has an Fvalue of %g\n", pop, value);
}

// Lists the rates from every source into population q, q itself included, so that the faulty one
// can be seen beside the rest. Populations appear by number, as no data set is at hand for their
// names.
void ResultsWriter::migrationRateOutOfRange(int q, const ChainState& s) {
    std::fprintf(out_, "migmat is not bound between 0 and 1.\n");
    std::fflush(out_);
    std::fprintf(out_, "Values for the faulty migration rates:\n");
    std::fprintf(out_, "Migration into %d\n", q);
    for (int k = 1; k <= s.numPopulations(); k++) {
        std::fprintf(out_, "Rate from population %d is %g\n", k, s.migrationRate(k, q));
    }
}
