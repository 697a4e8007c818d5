#include <initializer_list>
#include <string>
#include <vector>

#include "data/lexicon.h"
#include "report/results.h"
#include "report_fixture.h"

namespace {

using LikelihoodFrequencyTest = ReportTest;

const std::string heading =
    "\n******************** LIKELIHOOD FREQUENCIES *********************\n";

// The 20 bin lines of one likelihood histogram, from the 21 printed bounds.
std::string binLines(const std::vector<std::string>& bounds, const std::vector<int>& counts) {
    std::string text;
    for (int b = 0; b < 20; b++) {
        text += "Occurred between " + bounds[b] + " and " + bounds[b + 1] + ", " +
                std::to_string(counts[b]) + " times\n";
    }
    return text;
}

std::vector<int> countsWith(int bin, int count) {
    std::vector<int> counts(20, 0);
    counts[bin - 1] = count;
    return counts;
}

void sample(double mt, double geno) {
    likmtold = mt;
    likgenold = geno;
    recordSample();
}

TEST_F(LikelihoodFrequencyTest, NoSampleSpansZeroToOneTenThousandthWithEmptyBins) {
    const std::vector<std::string> bounds = {
        "0",     "5e-06",   "1e-05", "1.5e-05", "2e-05", "2.5e-05", "3e-05",
        "3.5e-05", "4e-05", "4.5e-05", "5e-05", "5.5e-05", "6e-05", "6.5e-05",
        "7e-05", "7.5e-05", "8e-05", "8.5e-05", "9e-05", "9.5e-05", "0.0001"};
    const std::vector<int> none(20, 0);
    writeLikelihoodFrequencies(outfile);
    EXPECT_EQ(numpasses, 0);
    EXPECT_EQ(results(), heading + "Log likelihood of (M,t|m)\n" + binLines(bounds, none) +
                             "\nLog likelihood of (X|S;M,t,F,p)\n" + binLines(bounds, none) +
                             "\n");
}

TEST_F(LikelihoodFrequencyTest, OneSampleFallsInTheFirstBin) {
    useShape(1, 1, 1, 1);
    sample(-250.0, -1234.5);
    writeLikelihoodFrequencies(outfile);
    EXPECT_EQ(numpasses, 1);
    EXPECT_EQ(loglikmtmin, -250.0);
    EXPECT_EQ(loglikmtmax, -250.0 + 0.0001);
    EXPECT_EQ(loglikgenomin, -1234.5);
    EXPECT_EQ(std::vector<int>(likmthist + 1, likmthist + 21), countsWith(1, 1));
    EXPECT_EQ(std::vector<int>(likgenohist + 1, likgenohist + 21), countsWith(1, 1));
    std::string text = results();
    EXPECT_NE(text.find("Log likelihood of (M,t|m)\nOccurred between -250 and -250, 1 times\n"),
              std::string::npos);
    EXPECT_NE(text.find("Occurred between -1234.5 and -1234.5, 0 times\n\n"), std::string::npos);
}

TEST_F(LikelihoodFrequencyTest, EqualValuesAllFallInTheFirstBin) {
    useShape(1, 1, 1, 1);
    for (int k = 0; k < 7; k++) sample(-3.0, -4.0);
    writeLikelihoodFrequencies(outfile);
    EXPECT_EQ(std::vector<int>(likmthist + 1, likmthist + 21), countsWith(1, 7));
    EXPECT_EQ(std::vector<int>(likgenohist + 1, likgenohist + 21), countsWith(1, 7));
}

TEST_F(LikelihoodFrequencyTest, SpreadValuesReachTheLastBin) {
    useShape(1, 1, 1, 1);
    // Range 0 to 20: bins about 1 wide, the smallest in bin 1, the largest in bin 20.
    const double values[] = {-20.0, -10.5, -10.5, -0.2, 0.0};
    for (double x : values) sample(x, 2 * x);
    writeLikelihoodFrequencies(outfile);
    std::vector<int> mt(20, 0);
    mt[0] = 1;
    mt[9] = 2;
    mt[19] = 2;
    EXPECT_EQ(std::vector<int>(likmthist + 1, likmthist + 21), mt);
    EXPECT_EQ(std::vector<int>(likgenohist + 1, likgenohist + 21), mt);
    EXPECT_EQ(loglikgenomax, 0.0001);
}

TEST_F(LikelihoodFrequencyTest, AfterTheRingWrapsOnlyTheLastTwoThousandCount) {
    useShape(1, 1, 1, 1);
    sample(-1000.0, -1000.0);
    for (int k = 2; k <= 2000; k++) sample(-10.0 - k % 3, -5.0);
    writeLikelihoodFrequencies(outfile);
    EXPECT_EQ(numpasses, 2000);
    EXPECT_EQ(loglikmtmin, -1000.0);

    sample(-10.0, -5.0);
    writeLikelihoodFrequencies(outfile);
    EXPECT_EQ(numpasses, 2000);
    EXPECT_EQ(loglikmtmin, -12.0);
    EXPECT_EQ(loglikgenomin, -5.0);
    int total = 0;
    for (int b = 1; b <= 20; b++) total += likmthist[b];
    EXPECT_EQ(total, 2000);
    EXPECT_EQ(std::vector<int>(likgenohist + 1, likgenohist + 21), countsWith(1, 2000));
}

TEST_F(LikelihoodFrequencyTest, ChangeCountsNameTheThreeMoves) {
    pchange = 12;
    Fchange = 0;
    mchange = 345;
    writeChangeCounts(outfile);
    EXPECT_EQ(results(),
              "************** NUMBER OF CHANGES **************\n"
              "P was changed 12 times.\n"
              "F was changed 0 times.\n"
              "m was changed 345 times.\n");
}

// Sections of a tiny run whose names differ from their numbers, so that the
// lines that name populations by number stand out.
class ResultsSectionTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        useShape(2, 1, 2, 1);
        populationNames = namesOf({"north", "south"});
        individualNames = namesOf({"ind7"});
        locusNames = namesOf({"Lx"});
        alleleNames[1] = namesOf({"152", "148"});
        genosample[1].samppop = 2;
        genosample[1].ancpop = 1;
        genosample[1].age = 2;
        datagone[1][1] = 1;
        indmissing[1] = 1;
        genosample[1].geno[1][0] = 1;
        genosample[1].geno[1][1] = 1;
        pmat[1][1][0] = pmat[2][1][0] = 0.25;
        pmat[1][1][1] = pmat[2][1][1] = 0.75;
        Fvalue[1] = 0.5;
        Fvalue[2] = -0.5;
        migmat[1][1] = migmat[2][2] = 0.8;
        migmat[2][1] = migmat[1][2] = 0.2;
        allelepost = Fpost = assign = mdatapost = migpost = nchanges = 1;
        popassign = Fafinal = 0;
    }

    void TearDown() override {
        for (Lexicon** table : {&populationNames, &individualNames, &locusNames, &alleleNames[1]}) {
            freeLexicon(*table);
            *table = nullptr;
        }
        allelepost = Fpost = assign = mdatapost = migpost = nchanges = 1;
        popassign = Fafinal = 0;
        ReportTest::TearDown();
    }

    static Lexicon* namesOf(std::initializer_list<const char*> words) {
        Lexicon* table = initLexicon();
        for (const char* word : words) getLexWord(table, word);
        return table;
    }
};

TEST_F(ResultsSectionTest, PopulationNumbersOnlyInFMeanAndIndividualAssignmentLines) {
    recordSample();
    popassign = 1;
    writeResults();
    std::string text = results();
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
    for (const char* piece : expected) {
        size_t found = text.find(piece, at);
        EXPECT_NE(found, std::string::npos) << piece;
        if (found != std::string::npos) at = found;
    }
}

TEST_F(ResultsSectionTest, HistogramLinesPrecedeEachMeanLine) {
    Fafinal = 1;
    recordSample();
    writeResults();
    std::string text = results();
    EXPECT_NE(text.find("allele 152 occured between 0 and 0.05, 0 times\n"), std::string::npos);
    EXPECT_NE(text.find("allele 152 occured between 0.25 and 0.3, 1 times\n"
                        "allele 152 occured between 0.3 and 0.35, 0 times\n"),
              std::string::npos);
    EXPECT_NE(text.find("allele 148 occured between 0.95 and 1, 0 times\n"
                        "mean for distribution of allele 148 is 0.75 and the sd is 0\n"),
              std::string::npos);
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
