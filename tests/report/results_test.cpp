/*
 * Compares the text that the results writer produces with text built or spelled out here, using
 * chain states whose values are set directly instead of by a running chain. Sampled values follow
 * one path: a test sets them in the chain state, recordSample adds them to the accumulators, and
 * sectionsText prints the histograms, means and counts, so a value must be set before the
 * recordSample that is to count it. The change counts need no sample. The first group of tests
 * compares the likelihood histograms as whole texts, while the second looks for pieces of the
 * longer sections.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "report/results.h"
#include "report_fixture.h"

namespace {

const std::string heading =
    "\n******************** LIKELIHOOD FREQUENCIES *********************\n";

// The 20 bin lines of one likelihood histogram, from the 21 printed bounds.
std::string binLines(const std::vector<std::string>& bounds, const std::vector<int>& counts) {
    // Needs 21 bounds and 20 counts, since each bound but the first and last is printed twice, as
    // the end of one bin and the start of the next.
    std::string text;
    for (int b = 0; b < 20; b++) {
        text += "Occurred between " + bounds[b] + " and " + bounds[b + 1] + ", " +
                std::to_string(counts[b]) + " times\n";
    }
    return text;
}

// The bin is numbered from 1 to 20 as in the tests' wording, so bin 1 fills counts[0]; a 0 or 21
// would write outside the vector.
std::vector<int> countsWith(int bin, int count) {
    std::vector<int> counts(20, 0);
    counts[bin - 1] = count;
    return counts;
}

// The bin lines of a likelihood histogram from lo to hi (the largest value
// plus 0.0001) with the counts given, as the results file prints them.
std::string binLines(double lo, double hi, const std::vector<int>& counts) {
    // The caller adds the 0.0001 to hi itself; it keeps the width above zero when all values are
    // equal.
    const double width = (hi - lo) / 20;
    std::string text;
    for (int b = 1; b <= 20; b++) {
        char line[160];
        // %g keeps six significant digits, so neighbouring bounds of a narrow range can print
        // alike. Each bound is computed from lo, not summed up bin by bin, so no rounding error
        // builds up.
        std::snprintf(line, sizeof line, "Occurred between %g and %g, %d times\n", lo + (b - 1) * width, lo + b * width,
                      counts[b - 1]);
        text += line;
    }
    return text;
}

// The ancestry histogram comes first, a blank line separates the two, and another blank line
// closes the section.
std::string likelihoodFrequencies(const std::string& ancestryBins, const std::string& genotypeBins) {
    return heading + "Log likelihood of (M,t|m)\n" + ancestryBins + "\nLog likelihood of (X|S;M,t,F,p)\n" +
           genotypeBins + "\n";
}

class LikelihoodFrequencyTest : public ReportTest {
protected:
    // Both values are set before recording because one sample takes the two together; the
    // histograms therefore always hold equally many values.
    void sample(double mt, double geno) {
        state().likmtold = mt;
        state().genotypeTotal.set(geno);
        recordSample();
    }
    // Each call prints into a file of its own, so a test can look at the text, record more samples
    // and look again.
    std::string written() { return sectionsText(noSections()); }
};

TEST_F(LikelihoodFrequencyTest, NoSampleSpansZeroToOneTenThousandthWithEmptyBins) {
    const std::vector<std::string> bounds = {
        "0",     "5e-06",   "1e-05", "1.5e-05", "2e-05", "2.5e-05", "3e-05",
        "3.5e-05", "4e-05", "4.5e-05", "5e-05", "5.5e-05", "6e-05", "6.5e-05",
        "7e-05", "7.5e-05", "8e-05", "8.5e-05", "9e-05", "9.5e-05", "0.0001"};
    // With nothing recorded both ranges run from 0 to 0.0001, which gives bins 5e-06 wide and no
    // division by a zero count or width.
    const std::vector<int> none(20, 0);
    EXPECT_EQ(acc().ringSize(), 0);
    EXPECT_EQ(written(), likelihoodFrequencies(binLines(bounds, none), binLines(bounds, none)));
}

TEST_F(LikelihoodFrequencyTest, OneSampleFallsInTheFirstBin) {
    useShape(1, 1, 1, 1);
    sample(-250.0, -1234.5);
    EXPECT_EQ(acc().ringSize(), 1);
    const std::string text = written();
    EXPECT_EQ(text, likelihoodFrequencies(binLines(-250.0, -250.0 + 0.0001, countsWith(1, 1)),
                                          binLines(-1234.5, -1234.5 + 0.0001, countsWith(1, 1))));
    // The bins are 5e-06 wide here, so the first one ends at -249.999995, which %g prints as -250
    // again.
    EXPECT_NE(text.find("Log likelihood of (M,t|m)\nOccurred between -250 and -250, 1 times\n"),
              std::string::npos);
    EXPECT_NE(text.find("Occurred between -1234.5 and -1234.5, 0 times\n\n"), std::string::npos);
}

TEST_F(LikelihoodFrequencyTest, EqualValuesAllFallInTheFirstBin) {
    useShape(1, 1, 1, 1);
    // The smallest value equals the largest, so each of the seven lies at offset 0 of the range
    // and none moves on to a later bin.
    for (int k = 0; k < 7; k++) sample(-3.0, -4.0);
    EXPECT_EQ(written(), likelihoodFrequencies(binLines(-3.0, -3.0 + 0.0001, countsWith(1, 7)),
                                               binLines(-4.0, -4.0 + 0.0001, countsWith(1, 7))));
}

TEST_F(LikelihoodFrequencyTest, SpreadValuesReachTheLastBin) {
    useShape(1, 1, 1, 1);
    // Range 0 to 20: bins about 1 wide, the smallest in bin 1, the largest in bin 20.
    const double values[] = {-20.0, -10.5, -10.5, -0.2, 0.0};
    for (double x : values) sample(x, 2 * x);
    // The width is 20.0001 / 20 = 1.000005. The value -10.5 lies 9.5 above the minimum, which is
    // bin 10; -0.2 and 0 lie 19.8 and 20 above it, both just under 20 widths and so in bin 20.
    // Doubling the values for the second histogram leaves the counts the same.
    std::vector<int> counts(20, 0);
    counts[0] = 1;
    counts[9] = 2;
    counts[19] = 2;
    EXPECT_EQ(written(), likelihoodFrequencies(binLines(-20.0, 0.0001, counts), binLines(-40.0, 0.0001, counts)));
}

TEST_F(LikelihoodFrequencyTest, AfterTheRingWrapsOnlyTheLastTwoThousandCount) {
    useShape(1, 1, 1, 1);
    sample(-1000.0, -1000.0);
    // These 1999 samples fill the ring to exactly 2000 with the first one still in it. For k from
    // 2 to 2000 the remainder 2 occurs 667 times, 1 and 0 occur 666 times each.
    for (int k = 2; k <= 2000; k++) sample(-10.0 - k % 3, -5.0);
    EXPECT_EQ(acc().ringSize(), 2000);
    // The lower bound -1000 shows that the oldest sample still counts; position 0 means that
    // nothing is printed before the heading.
    EXPECT_EQ(written().find(heading + "Log likelihood of (M,t|m)\nOccurred between -1000 and "), 0u);

    // The first sample (-1000) is overwritten: 667 of -12, 666 of -11, 667 of -10.
    sample(-10.0, -5.0);
    EXPECT_EQ(acc().ringSize(), 2000);
    // The width is 2.0001 / 20 = 0.100005, so -11 lies 1 / 0.100005 = 9.9995 widths above -12 and
    // stays in bin 10. Without the added 0.0001 it would sit on the edge of bin 11.
    std::vector<int> counts(20, 0);
    counts[0] = 667;
    counts[9] = 666;
    counts[19] = 667;
    EXPECT_EQ(written(), likelihoodFrequencies(binLines(-12.0, -10.0 + 0.0001, counts),
                                               binLines(-5.0, -5.0 + 0.0001, countsWith(1, 2000))));
}

TEST_F(LikelihoodFrequencyTest, ChangeCountsNameTheThreeMoves) {
    state().pchange = 12;
    state().Fchange = 0;
    state().mchange = 345;
    OutputSections sections = noSections();
    sections.changeCounts = 1;
    // Turning on one flag only appends its section: the likelihood part before it must stay
    // exactly as written() gives it.
    EXPECT_EQ(sectionsText(sections), written() +
                                          "************** NUMBER OF CHANGES **************\n"
                                          "P was changed 12 times.\n"
                                          "F was changed 0 times.\n"
                                          "m was changed 345 times.\n");
}

// Sections of a tiny run whose names differ from their numbers, so that the
// lines that name populations by number stand out.
class ResultsSectionTest : public ReportTest {
protected:
    // Replaces the base set-up, so no shape is planned and the data set comes from the text alone.
    // The text must be set before state() is called, because useText drops any state made earlier.
    void SetUp() override {
        // ind7 is sampled in south (its last record) with its genotype at Lx missing.
        useText("ind7 north Lx 152 148\n"
                "ind7 south Lx 0 0\n");
        ChainState& s = state();
        s.individuals[1] = {1, 2, 2};
        // Alleles are counted from 0 in the state: 1 stands for 148, the second allele in the
        // data. Both copies are set to it, hence "chosen 2 times" for 148 and 0 times for 152 in
        // the expected text.
        s.genotypes.at(1, 1)[0] = 1;
        s.genotypes.at(1, 1)[1] = 1;
        s.freq.at(1, 1)[0] = s.freq.at(2, 1)[0] = 0.25;
        s.freq.at(1, 1)[1] = s.freq.at(2, 1)[1] = 0.75;
        s.F[1] = 0.5;
        s.F[2] = -0.5;
        // The rates into each population sum to 1. The table is symmetric, so the expected text is
        // the same whichever index is the source.
        s.migration[1][1] = s.migration[2][2] = 0.8;
        s.migration[2][1] = s.migration[1][2] = 0.2;
    }

    OutputSections sections;  // every section but the population summaries and the histograms
};

TEST_F(ResultsSectionTest, PopulationNumbersOnlyInFMeanAndIndividualAssignmentLines) {
    recordSample();
    sections.populationAssignments = 1;
    std::string text = sectionsText(sections);
    // With a single sample every mean is the value from SetUp, every sd is 0 and every count of
    // assignments is 0 or 1. The pieces are matched byte for byte, blank lines included.
    const char* expected[] = {
        "************** ALLELE FREQUENCIES **************\nfor population north\nfor locus Lx\n"
        "mean for distribution of allele 152 is 0.25 and the sd is 0\n"
        "mean for distribution of allele 148 is 0.75 and the sd is 0\n\n\nfor population south\n",
        "************** F FREQUENCIES **************\nF values for population north: \n"
        "F mean value for population 1 is 0.5 and the sd is 0\n\n"
        "F values for population south: \nF mean value for population 2 is -0.5 and the sd is 0\n\n"
        "************** INDIVIDUAL ASSIGNMENTS **************\n",
        "results for individual ind7\n# of times assigned to pop 1 at time 2 is 1\n"
        "individual ind7 has missing data at locus Lx\n"
        "Allele 152 was chosen 0 times.\nAllele 148 was chosen 2 times.\n\n"
        "************** POPULATION ASSIGNMENT SUMMARIES **************\n"
        "Results for populaton north:\n",
        "Results for populaton south:\n# of times assigned to pop north at time 0 is 0\n"
        "# of times assigned to pop north at time 1 is 0\n"
        "# of times assigned to pop north at time 2 is 1\n"
        "# of times assigned to pop south at time 0 is 0\n",
        "************** MIGRATION RATES **************\n"
        "The migration rates into population north\n   From population north\n"
        "mean for this distribution is 0.8, with a standard deviation of 0\n"
        "   From population south\n"
        "mean for this distribution is 0.2, with a standard deviation of 0\n\n"
        "The migration rates into population south\n",
    };
    size_t at = 0;
    // Each search starts where the previous piece was found, which checks the order of the
    // sections as well as their text. A missing piece leaves the position unchanged, so the later
    // ones are still looked for and reported.
    for (const char* piece : expected) {
        size_t found = text.find(piece, at);
        EXPECT_NE(found, std::string::npos) << piece;
        if (found != std::string::npos) at = found;
    }
}

TEST_F(ResultsSectionTest, HistogramLinesPrecedeEachMeanLine) {
    sections.frequencyBins = 1;
    recordSample();
    std::string text = sectionsText(sections);
    EXPECT_NE(text.find("allele 152 occured between 0 and 0.05, 0 times\n"), std::string::npos);
    // A value on a bin's lower edge belongs to that bin: 0.25 counts in 0.25 to 0.3 and nowhere
    // else, as the following empty bin shows.
    EXPECT_NE(text.find("allele 152 occured between 0.25 and 0.3, 1 times\n"
                        "allele 152 occured between 0.3 and 0.35, 0 times\n"),
              std::string::npos);
    // The last bin and the mean are matched as one piece, so nothing may be printed between them.
    EXPECT_NE(text.find("allele 148 occured between 0.95 and 1, 0 times\n"
                        "mean for distribution of allele 148 is 0.75 and the sd is 0\n"),
              std::string::npos);
    // These bins start at -1 instead of 0, as the values may be negative; the width is still 0.05,
    // which puts -0.5 in the bin from -0.5 to -0.45.
    EXPECT_NE(text.find("F values for population south: \n"
                        "F occurred between -1 and -0.95, 0 times\n"),
              std::string::npos);
    EXPECT_NE(text.find("F occurred between -0.5 and -0.45, 1 times\n"), std::string::npos);
    EXPECT_NE(text.find("F occurred between 0.95 and 1, 0 times\n"
                        "F mean value for population 2 is -0.5 and the sd is 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("   From population south\n"
                        "This migration rate was between 0 and 0.05, 0 times\n"),
              std::string::npos);
    EXPECT_NE(text.find("This migration rate was between 0.8 and 0.85, 1 times\n"),
              std::string::npos);
}

}  // namespace
