/*
 * Checks how samples of a chain's state are folded into running means and variances, histograms,
 * likelihood rings, imputed-allele counts and ancestry counts. A test writes values into state(),
 * calls recordSample() and reads the outcome from acc(), while results() holds the text of the
 * diagnostics. State stays as written between samples, so a value set once is recorded again until
 * it is overwritten. restartAccumulators() empties the accumulators but keeps the diagnostics
 * already written. Tests that need another shape call useShape() before they write any state.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "report_fixture.h"

namespace {

using AccumulatorTest = ReportTest;

// A sum of 0 means that the value was left out of the histogram; a sum of 1 together with a filled
// bin means that it went there and nowhere else.
int sumOfBins(const Accumulators::Histogram& histogram) {
    int sum = 0;
    for (int count : histogram) sum += count;
    return sum;
}

// The bins of F carry the numbers -19 to 20, forty steps of 0.05 from -1 to 1, so they are summed
// through the accessor by number.
int sumOfFBins(const Accumulators& acc, int p) {
    int sum = 0;
    for (int b = -19; b <= 20; b++) sum += acc.inbreedingBin(p, b);
    return sum;
}

TEST_F(AccumulatorTest, FirstSampleSetsMeansAndSecondGivesHalfSquaredDifference) {
    struct Pair {
        double first, second;
    };
    const Pair freq{0.3, 0.7}, f{-0.2, 0.45}, rate{0.1, 0.85};

    state().freq.at(1, 1)[0] = freq.first;
    state().F[2] = f.first;
    state().migration[2][1] = rate.first;
    recordSample();
    EXPECT_EQ(acc().samples(), 1);
    // The first sample must be stored as it is, without rounding, hence the exact comparison.
    EXPECT_EQ(acc().alleleMoments(1, 1, 0).meanNew, freq.first);
    EXPECT_EQ(acc().inbreedingMoments(2).meanNew, f.first);
    EXPECT_EQ(acc().migrationMoments(2, 1).meanNew, rate.first);
    // One sample has no spread. The variance must be 0 here and not the 0 / 0 that a divisor of n
    // - 1 would give.
    EXPECT_EQ(acc().alleleMoments(1, 1, 0).varNew, 0.0);
    EXPECT_EQ(acc().inbreedingMoments(2).varNew, 0.0);
    EXPECT_EQ(acc().migrationMoments(2, 1).varNew, 0.0);

    state().freq.at(1, 1)[0] = freq.second;
    state().F[2] = f.second;
    state().migration[2][1] = rate.second;
    recordSample();
    EXPECT_EQ(acc().samples(), 2);
    EXPECT_DOUBLE_EQ(acc().alleleMoments(1, 1, 0).meanNew, (freq.first + freq.second) / 2);
    EXPECT_DOUBLE_EQ(acc().inbreedingMoments(2).meanNew, (f.first + f.second) / 2);
    EXPECT_DOUBLE_EQ(acc().migrationMoments(2, 1).meanNew, (rate.first + rate.second) / 2);
    // For two values the squared deviations from the mean add up to half the squared difference,
    // and the divisor n - 1 is 1. For 0.3 and 0.7 that is 0.16 / 2 = 0.08.
    EXPECT_DOUBLE_EQ(acc().alleleMoments(1, 1, 0).varNew, std::pow(freq.first - freq.second, 2) / 2);
    EXPECT_DOUBLE_EQ(acc().inbreedingMoments(2).varNew, std::pow(f.first - f.second, 2) / 2);
    EXPECT_DOUBLE_EQ(acc().migrationMoments(2, 1).varNew, std::pow(rate.first - rate.second, 2) / 2);
    // By the end of a sample the old moments have caught up with the new ones.
    EXPECT_EQ(acc().alleleMoments(1, 1, 0).meanOld, acc().alleleMoments(1, 1, 0).meanNew);
    EXPECT_EQ(acc().migrationMoments(2, 1).varOld, acc().migrationMoments(2, 1).varNew);
}

TEST_F(AccumulatorTest, ManySamplesGiveMeanAndSampleVariance) {
    const double values[] = {0.12, 0.5, 0.33, 0.91, 0.07};
    double sum = 0;
    for (double x : values) {
        state().migration[1][1] = x;
        recordSample();
        sum += x;
    }
    double mean = sum / 5;
    double squares = 0;
    for (double x : values) squares += (x - mean) * (x - mean);
    EXPECT_NEAR(acc().migrationMoments(1, 1).meanNew, mean, 1e-15);
    // Divided by n - 1 = 4, not by 5: the mean is 0.386, the squares add up to 0.46132 and the
    // variance is 0.11533.
    EXPECT_NEAR(acc().migrationMoments(1, 1).varNew, squares / 4, 1e-15);
}

TEST_F(AccumulatorTest, FrequencyAndRateBinsTakeBoundariesUpwardAndOneInTheLastBin) {
    struct Case {
        double x;
        int bin;
    };
    // Bins are 0.05 wide, closed below and open above, except that 1.0 joins bin 20. The value
    // 0.15 is a sharp case: 0.15 / 0.05 comes out just under 3 in double precision, so dividing by
    // the width would put it in bin 3 instead of 4.
    const Case cases[] = {{0.0, 1},   {0.0499, 1}, {0.05, 2},   {0.15, 4},
                          {0.5, 11},  {0.95, 20},  {0.999, 20}, {1.0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        restartAccumulators();
        state().freq.at(2, 1)[1] = c.x;
        state().migration[1][2] = c.x;
        recordSample();
        // Bins are numbered from 1 but stored from 0, hence the shift by one.
        EXPECT_EQ(acc().alleleHistogram(2, 1, 1)[c.bin - 1], 1);
        EXPECT_EQ(sumOfBins(acc().alleleHistogram(2, 1, 1)), 1);
        EXPECT_EQ(acc().migrationHistogram(1, 2)[c.bin - 1], 1);
        EXPECT_EQ(sumOfBins(acc().migrationHistogram(1, 2)), 1);
    }
}

// The bin of x as a scan of the bins from the first one finds it.
int scannedBin(double x, int firstBin, int numdivs) {
    // The bounds are half-open, so no value fits two bins. With 20 bins, 0.15 passes at b = 4,
    // where 3/20 <= x < 4/20.
    for (int b = firstBin; b <= numdivs; b++) {
        if (static_cast<double>(b - 1) / numdivs <= x && x < static_cast<double>(b) / numdivs) return b;
    }
    // 1.0 fails the strict upper bound of the last bin and is put there by hand. NaN fails every
    // comparison and ends as 999.
    return x == 1.0 ? numdivs : 999;  // 999: no bin
}

TEST_F(AccumulatorTest, BinsAreThoseOfAScanAtEveryBoundAndItsNeighbours) {
    useShape(1, 1, 1, 1);
    // Values beyond both ends, the ends themselves, tiny values on either side of zero, NaN and
    // infinity.
    std::vector<double> values = {-2.0, -1.0, 1.0, 2.0, 1e-300, -1e-300, NAN, INFINITY};
    for (int b = -25; b <= 25; b++) {
        const double bound = static_cast<double>(b) / 20;
        // Bounds from -1.25 to 1.25, each with the nearest double below and above it, where a bin
        // computed by rounding would first disagree with the scan.
        values.insert(values.end(), {bound, std::nextafter(bound, -10.0), std::nextafter(bound, 10.0)});
    }
    for (int k = 0; k < 2000; k++) values.push_back(-1.2 + 2.4 * k / 1999.0);
    for (double x : values) {
        SCOPED_TRACE(x);
        restartAccumulators();
        state().freq.at(1, 1)[0] = x;
        state().F[1] = x;
        state().migration[1][1] = x;
        recordSample();
        // The same x may have an F bin and no rate bin: -0.5 lies in F bin -9, but below the first
        // bin of the rates.
        const int rateBin = scannedBin(x, 1, 20);
        const int FBin = scannedBin(x, -19, 20);
        EXPECT_EQ(sumOfBins(acc().alleleHistogram(1, 1, 0)), rateBin == 999 ? 0 : 1);
        if (rateBin != 999) {
            EXPECT_EQ(acc().alleleHistogram(1, 1, 0)[rateBin - 1], 1);
            EXPECT_EQ(acc().migrationHistogram(1, 1)[rateBin - 1], 1);
        }
        EXPECT_EQ(sumOfFBins(acc(), 1), FBin == 999 ? 0 : 1);
        if (FBin != 999) {
            EXPECT_EQ(acc().inbreedingBin(1, FBin), 1);
        }
    }
}

TEST_F(AccumulatorTest, FBinsRunFromMinusNineteenToTwenty) {
    struct Case {
        double x;
        int bin;
    };
    // Bin b covers (b - 1)/20 up to b/20, so bin 0 holds -0.05 up to 0. Truncation towards zero
    // would wrongly put -0.001 into bin 1, next to 0.0.
    const Case cases[] = {{-1.0, -19}, {-0.95, -18}, {-0.001, 0}, {0.0, 1},
                          {0.5, 11},   {0.9999, 20}, {1.0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        restartAccumulators();
        state().F[2] = c.x;
        recordSample();
        EXPECT_EQ(acc().inbreedingBin(2, c.bin), 1);
        EXPECT_EQ(sumOfFBins(acc(), 2), 1);
    }
    // Diagnostics outlast the restarts, so this one check covers all the cases, both ends of the
    // range included.
    EXPECT_EQ(results(), "");
}

TEST_F(AccumulatorTest, EachPopulationKeepsItsOwnFBinsBelowZero) {
    // The lowest bin of one population and the last bin below zero of the next: a wrong offset for
    // negative bin numbers could count one population's value under the other.
    state().F[1] = -1.0;
    state().F[2] = -0.001;
    recordSample();
    EXPECT_EQ(acc().inbreedingBin(1, -19), 1);
    EXPECT_EQ(sumOfFBins(acc(), 1), 1);
    EXPECT_EQ(acc().inbreedingBin(2, 0), 1);
    EXPECT_EQ(sumOfFBins(acc(), 2), 1);
}

TEST_F(AccumulatorTest, AlleleFrequencyOutOfRangeIsReportedAndMovesOnlyTheMean) {
    for (double x : {-0.1, 1.2}) {
        SCOPED_TRACE(x);
        restartAccumulators();
        state().freq.at(1, 1)[1] = x;
        recordSample();
        EXPECT_EQ(sumOfBins(acc().alleleHistogram(1, 1, 1)), 0);
        // The value is the first since the restart, so the mean equals it exactly, although no bin
        // took it.
        EXPECT_EQ(acc().alleleMoments(1, 1, 1).meanNew, x);
    }
    EXPECT_EQ(results(), "pmat is not bound between 0 and 1.\n"
                         "pmat is not bound between 0 and 1.\n");
}

TEST_F(AccumulatorTest, FOutOfRangeNamesThePopulationByNumberAndValue) {
    state().F[2] = -1.5;
    recordSample();
    EXPECT_EQ(sumOfFBins(acc(), 2), 0);
    EXPECT_EQ(acc().inbreedingMoments(2).meanNew, -1.5);
    EXPECT_EQ(results(), "Fvalue is not bound between -1 and 1.\n"
                         "  population 2 has an Fvalue of -1.5\n");
}

TEST_F(AccumulatorTest, MigrationRateOutOfRangeListsTheWholeReceivingColumn) {
    // Both faulty rates lead into population 2, and the column still adds up to 1, so each rate
    // has to be checked by itself.
    state().migration[1][2] = 1.25;
    state().migration[2][2] = -0.25;
    recordSample();
    EXPECT_EQ(sumOfBins(acc().migrationHistogram(1, 2)), 0);
    EXPECT_EQ(sumOfBins(acc().migrationHistogram(2, 2)), 0);
    EXPECT_EQ(acc().migrationMoments(1, 2).meanNew, 1.25);
    EXPECT_EQ(acc().migrationMoments(2, 2).meanNew, -0.25);
    const std::string column =
        "migmat is not bound between 0 and 1.\n"
        "Values for the faulty migration rates:\n"
        "Migration into 2\n"
        "Rate from population 1 is 1.25\n"
        "Rate from population 2 is -0.25\n";
    // Each faulty rate prints the whole column, so two of them in one column print it twice.
    EXPECT_EQ(results(), column + column);
}

TEST_F(AccumulatorTest, NotANumberIsNeitherReportedNorBinned) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    state().freq.at(1, 1)[0] = nan;
    state().F[1] = nan;
    state().migration[1][1] = nan;
    recordSample();
    // Comparisons with NaN are false, so it lies neither outside the range nor inside a bin.
    EXPECT_EQ(sumOfBins(acc().alleleHistogram(1, 1, 0)), 0);
    EXPECT_EQ(sumOfFBins(acc(), 1), 0);
    EXPECT_EQ(sumOfBins(acc().migrationHistogram(1, 1)), 0);
    EXPECT_EQ(results(), "");
}

TEST_F(AccumulatorTest, LikelihoodRingWrapsAtTwoThousandSamples) {
    useShape(1, 1, 1, 1);
    // Sample k stores -k in one ring and -10k in the other, so the content of a slot tells which
    // sample wrote it.
    auto sampleNumbered = [this](int k) {
        state().likmtold = -k;
        state().genotypeTotal.set(-10.0 * k);
        recordSample();
    };
    // The rings have their full length from the start, and ringSize() tells how many slots are
    // filled. A slot not yet reached reads 0.
    ASSERT_EQ(acc().ancestryRing().size(), 2000u);
    for (int k = 1; k <= 1999; k++) sampleNumbered(k);
    EXPECT_EQ(acc().ringSize(), 1999);
    EXPECT_EQ(acc().ancestryRing()[1998], -1999.0);
    EXPECT_EQ(acc().ancestryRing()[1999], 0.0);

    sampleNumbered(2000);
    EXPECT_EQ(acc().ringSize(), 2000);
    EXPECT_EQ(acc().ancestryRing()[1999], -2000.0);
    EXPECT_EQ(acc().ancestryRing()[0], -1.0);

    sampleNumbered(2001);
    EXPECT_EQ(acc().ringSize(), 2000);
    // Sample k goes to slot (k - 1) mod 2000, so sample 2001 replaces the oldest one in slot 0 and
    // leaves slot 1 to sample 2002.
    EXPECT_EQ(acc().ancestryRing()[0], -2001.0);
    EXPECT_EQ(acc().genotypeRing()[0], -20010.0);
    EXPECT_EQ(acc().ancestryRing()[1], -2.0);
    sampleNumbered(2002);
    EXPECT_EQ(acc().ancestryRing()[1], -2002.0);
    EXPECT_EQ(acc().ancestryRing()[2], -3.0);
    // The number of samples goes on growing after the ring is full.
    EXPECT_EQ(acc().samples(), 2002);
}

TEST_F(AccumulatorTest, ImputedAllelesAreCountedPerCopyAndOnlyAtMissingGenotypes) {
    useShape(2, 2, 3, 2);
    markMissing(1, 2);  // missing genotype 0
    markMissing(2, 1);  // missing genotype 1
    auto setPair = [this](int i, int l, int a, int b) {
        state().genotypes.at(i, l)[0] = a;
        state().genotypes.at(i, l)[1] = b;
    };
    setPair(1, 2, 2, 2);
    // Genotypes (1, 1) and (2, 2) were observed, so their alleles must not show up in the counts
    // below.
    setPair(1, 1, 0, 1);
    setPair(2, 1, 0, 1);
    setPair(2, 2, 1, 1);
    recordSample();
    recordSample();
    // Two copies of allele 2 in each of two samples make 4; the mixed pair of the other missing
    // genotype gives 2 for each of its alleles.
    EXPECT_EQ(acc().imputedAlleleCount(0, 2), 4);
    EXPECT_EQ(acc().imputedAlleleCount(0, 0) + acc().imputedAlleleCount(0, 1), 0);
    EXPECT_EQ(acc().imputedAlleleCount(1, 0), 2);
    EXPECT_EQ(acc().imputedAlleleCount(1, 1), 2);
    EXPECT_EQ(acc().imputedAlleleCount(1, 2), 0);
}

TEST_F(AccumulatorTest, EachIndividualAddsToOneAncestryCellPerSample) {
    useShape(2, 1, 2, 2, {1, 1});
    // The fields are ancestry, generation and sampled population. The counts below are read by
    // individual, ancestry and generation.
    state().individuals[1] = {1, 0, 1};
    state().individuals[2] = {2, 2, 1};
    recordSample();
    state().individuals[2] = {1, 0, 1};
    recordSample();
    recordSample();
    EXPECT_EQ(acc().ancestryCount(1, 1, 0), 3);
    EXPECT_EQ(acc().ancestryCount(2, 2, 2), 1);
    EXPECT_EQ(acc().ancestryCount(2, 1, 0), 2);
    int total = 0;
    // Starting at ancestry 0 also catches counts in cells that should be empty. Two individuals in
    // three samples make 6.
    for (int i = 1; i <= 2; i++)
        for (int j = 0; j <= 2; j++)
            for (int k = 0; k <= 2; k++) total += acc().ancestryCount(i, j, k);
    EXPECT_EQ(total, 6);
}

TEST_F(AccumulatorTest, PopulationSummariesSumAncestryCountsOverEachSampledPopulation) {
    // Individual 1 sampled in population 1, individuals 2 and 3 in 2; an
    // ancestry of 0 is counted nowhere, so each individual holds its own counts.
    useShape(2, 1, 2, 3, {1, 2, 2});
    struct Counted {
        int ind;
        Individual ancestry;
        int samples;
    };
    const Counted counted[] = {{1, {1, 0, 1}, 4}, {1, {2, 2, 1}, 1}, {2, {2, 0, 2}, 3},
                               {3, {2, 0, 2}, 5}, {3, {1, 2, 2}, 7}};
    for (const Counted& c : counted) {
        for (int k = 0; k < c.samples; k++) {
            // Everybody goes back to ancestry 0 before the one individual under test is set, so a
            // sample adds to a single cell.
            for (int i = 1; i <= 3; i++) state().individuals[i] = {0, 0, data().sampledPopulation(i)};
            state().individuals[c.ind] = c.ancestry;
            recordSample();
        }
    }
    OutputSections sections = noSections();
    sections.populationAssignments = 1;
    const std::string text = sectionsText(sections);
    // Population p2 adds up its two individuals: 3 + 5 = 8 for p2 at time 0, and the 7 of
    // individual 3 for p1 at time 2. The whole block is matched as one string, so the order of the
    // lines counts too.
    EXPECT_NE(text.find("Results for populaton p1:\n"
                        "# of times assigned to pop p1 at time 0 is 4\n"
                        "# of times assigned to pop p1 at time 1 is 0\n"
                        "# of times assigned to pop p1 at time 2 is 0\n"
                        "# of times assigned to pop p2 at time 0 is 0\n"
                        "# of times assigned to pop p2 at time 1 is 0\n"
                        "# of times assigned to pop p2 at time 2 is 1\n\n"
                        "Results for populaton p2:\n"
                        "# of times assigned to pop p1 at time 0 is 0\n"
                        "# of times assigned to pop p1 at time 1 is 0\n"
                        "# of times assigned to pop p1 at time 2 is 7\n"
                        "# of times assigned to pop p2 at time 0 is 8\n"),
              std::string::npos)
        << text;
}

TEST_F(AccumulatorTest, WithoutBinsASampleKeepsTheSameMomentsAndDiagnosticsAndNoCounts) {
    state().freq.at(1, 1)[0] = 0.3;
    // Out of range on purpose, so that each sample writes a diagnostic with or without bins.
    state().F[2] = 1.5;
    state().migration[2][1] = 0.1;
    Accumulators withoutBins(data(), false);
    for (int k = 0; k < 3; k++) {
        recordSample();
        recordSampleInto(withoutBins);
        // Changed only after both accumulators have taken the sample, so they see the same series
        // 0.3, 0.5, 0.7 and their moments can be compared exactly.
        state().freq.at(1, 1)[0] += 0.2;
    }
    EXPECT_EQ(withoutBins.alleleMoments(1, 1, 0).varNew, acc().alleleMoments(1, 1, 0).varNew);
    EXPECT_EQ(withoutBins.inbreedingMoments(2).meanNew, acc().inbreedingMoments(2).meanNew);
    EXPECT_EQ(withoutBins.migrationMoments(2, 1).meanNew, acc().migrationMoments(2, 1).meanNew);
    EXPECT_EQ(sumOfBins(acc().alleleHistogram(1, 1, 0)), 3);
    // The histograms can still be read when bins are turned off; they just stay at zero.
    EXPECT_EQ(sumOfBins(withoutBins.alleleHistogram(1, 1, 0)), 0);
    EXPECT_EQ(sumOfBins(withoutBins.migrationHistogram(2, 1)), 0);
    const std::string diagnostic = "Fvalue is not bound between -1 and 1.\n"
                                   "  population 2 has an Fvalue of 1.5\n";
    // once a sample, three samples into each of the two accumulators
    std::string sixTimes;
    for (int k = 0; k < 6; k++) sixTimes += diagnostic;
    EXPECT_EQ(results(), sixTimes);
}

}  // namespace
