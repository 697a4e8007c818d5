#include <cmath>
#include <cstring>
#include <limits>

#include "report_fixture.h"

namespace {

using AccumulatorTest = ReportTest;

int sumOfBins(const int* row, int first, int last) {
    int sum = 0;
    for (int b = first; b <= last; b++) sum += row[b];
    return sum;
}

int sumOfFBins(int p) {
    int sum = 0;
    for (int b = -19; b <= 20; b++) sum += Ffreqbin(p, b);
    return sum;
}

TEST_F(AccumulatorTest, FirstSampleSetsMeansAndSecondGivesHalfSquaredDifference) {
    struct Pair {
        double first, second;
    };
    const Pair freq{0.3, 0.7}, f{-0.2, 0.45}, rate{0.1, 0.85};

    pmat[1][1][0] = freq.first;
    Fvalue[2] = f.first;
    migmat[2][1] = rate.first;
    recordSample();
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(meannew[1][1][0], freq.first);
    EXPECT_EQ(meannewF[2], f.first);
    EXPECT_EQ(meannewm[2][1], rate.first);
    EXPECT_EQ(varnew[1][1][0], 0.0);
    EXPECT_EQ(varnewF[2], 0.0);
    EXPECT_EQ(varnewm[2][1], 0.0);

    pmat[1][1][0] = freq.second;
    Fvalue[2] = f.second;
    migmat[2][1] = rate.second;
    recordSample();
    EXPECT_EQ(counter, 2);
    EXPECT_DOUBLE_EQ(meannew[1][1][0], (freq.first + freq.second) / 2);
    EXPECT_DOUBLE_EQ(meannewF[2], (f.first + f.second) / 2);
    EXPECT_DOUBLE_EQ(meannewm[2][1], (rate.first + rate.second) / 2);
    EXPECT_DOUBLE_EQ(varnew[1][1][0], std::pow(freq.first - freq.second, 2) / 2);
    EXPECT_DOUBLE_EQ(varnewF[2], std::pow(f.first - f.second, 2) / 2);
    EXPECT_DOUBLE_EQ(varnewm[2][1], std::pow(rate.first - rate.second, 2) / 2);
    EXPECT_EQ(meanold[1][1][0], meannew[1][1][0]);
    EXPECT_EQ(varoldm[2][1], varnewm[2][1]);
}

TEST_F(AccumulatorTest, ManySamplesGiveMeanAndSampleVariance) {
    const double values[] = {0.12, 0.5, 0.33, 0.91, 0.07};
    double sum = 0;
    for (double x : values) {
        migmat[1][1] = x;
        recordSample();
        sum += x;
    }
    double mean = sum / 5;
    double squares = 0;
    for (double x : values) squares += (x - mean) * (x - mean);
    EXPECT_NEAR(meannewm[1][1], mean, 1e-15);
    EXPECT_NEAR(varnewm[1][1], squares / 4, 1e-15);
}

TEST_F(AccumulatorTest, FrequencyAndRateBinsTakeBoundariesUpwardAndOneInTheLastBin) {
    struct Case {
        double x;
        int bin;
    };
    const Case cases[] = {{0.0, 1},   {0.0499, 1}, {0.05, 2},   {0.15, 4},
                          {0.5, 11},  {0.95, 20},  {0.999, 20}, {1.0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        resetAccumulators();
        pmat[2][1][1] = c.x;
        migmat[1][2] = c.x;
        recordSample();
        EXPECT_EQ(allfreqhis[2][1][1][c.bin], 1);
        EXPECT_EQ(sumOfBins(allfreqhis[2][1][1], 0, 199), 1);
        EXPECT_EQ(mfreqhis[1][2][c.bin], 1);
        EXPECT_EQ(sumOfBins(mfreqhis[1][2], 0, 199), 1);
    }
}

// The bin of x as a scan of the bins from the first one finds it.
int scannedBin(double x, int firstBin, int numdivs) {
    for (int b = firstBin; b <= numdivs; b++) {
        if (static_cast<double>(b - 1) / numdivs <= x && x < static_cast<double>(b) / numdivs) return b;
    }
    return x == 1.0 ? numdivs : 999;  // 999: no bin
}

TEST_F(AccumulatorTest, BinsAreThoseOfAScanAtEveryBoundAndItsNeighbours) {
    useShape(1, 1, 1, 0);
    std::vector<double> values = {-2.0, -1.0, 1.0, 2.0, 1e-300, -1e-300, NAN, INFINITY};
    for (int b = -25; b <= 25; b++) {
        const double bound = static_cast<double>(b) / 20;
        values.insert(values.end(), {bound, std::nextafter(bound, -10.0), std::nextafter(bound, 10.0)});
    }
    for (int k = 0; k < 2000; k++) values.push_back(-1.2 + 2.4 * k / 1999.0);
    for (double x : values) {
        SCOPED_TRACE(x);
        std::memset(allfreqhis[1][1][0], 0, sizeof allfreqhis[1][1][0]);
        std::memset(mfreqhis[1][1], 0, sizeof mfreqhis[1][1]);
        std::memset(Ffreqhis, 0, 2 * sizeof Ffreqhis[0]);
        pmat[1][1][0] = x;
        Fvalue[1] = x;
        migmat[1][1] = x;
        recordSample();
        const int rateBin = scannedBin(x, 1, 20);
        const int FBin = scannedBin(x, -19, 20);
        EXPECT_EQ(sumOfBins(allfreqhis[1][1][0], 0, 199), rateBin == 999 ? 0 : 1);
        if (rateBin != 999) {
            EXPECT_EQ(allfreqhis[1][1][0][rateBin], 1);
            EXPECT_EQ(mfreqhis[1][1][rateBin], 1);
        }
        EXPECT_EQ(sumOfFBins(1), FBin == 999 ? 0 : 1);
        if (FBin != 999) {
            EXPECT_EQ(Ffreqbin(1, FBin), 1);
        }
    }
}

TEST_F(AccumulatorTest, FBinsRunFromMinusNineteenToTwenty) {
    struct Case {
        double x;
        int bin;
    };
    const Case cases[] = {{-1.0, -19}, {-0.95, -18}, {-0.001, 0}, {0.0, 1},
                          {0.5, 11},   {0.9999, 20}, {1.0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        resetAccumulators();
        Fvalue[2] = c.x;
        recordSample();
        EXPECT_EQ(Ffreqbin(2, c.bin), 1);
        EXPECT_EQ(sumOfFBins(2), 1);
    }
    EXPECT_EQ(results(), "");
}

TEST_F(AccumulatorTest, FBinsAtOrBelowZeroLieAtTheEndOfThePreviousRow) {
    Fvalue[1] = -1.0;
    Fvalue[2] = -0.001;
    recordSample();
    EXPECT_EQ(Ffreqhis[0][200 - 19], 1);
    EXPECT_EQ(Ffreqhis[1][200 + 0], 1);
}

TEST_F(AccumulatorTest, AlleleFrequencyOutOfRangeIsReportedAndMovesOnlyTheMean) {
    for (double x : {-0.1, 1.2}) {
        SCOPED_TRACE(x);
        resetAccumulators();
        pmat[1][1][1] = x;
        recordSample();
        EXPECT_EQ(sumOfBins(allfreqhis[1][1][1], 0, 199), 0);
        EXPECT_EQ(meannew[1][1][1], x);
    }
    EXPECT_EQ(results(), "pmat is not bound between 0 and 1.\n"
                         "pmat is not bound between 0 and 1.\n");
}

TEST_F(AccumulatorTest, FOutOfRangeNamesThePopulationByNumberAndValue) {
    Fvalue[2] = -1.5;
    recordSample();
    EXPECT_EQ(sumOfFBins(2), 0);
    EXPECT_EQ(meannewF[2], -1.5);
    EXPECT_EQ(results(), "Fvalue is not bound between -1 and 1.\n"
                         "  population 2 has an Fvalue of -1.5\n");
}

TEST_F(AccumulatorTest, MigrationRateOutOfRangeListsTheWholeReceivingColumn) {
    migmat[1][2] = 1.25;
    migmat[2][2] = -0.25;
    recordSample();
    EXPECT_EQ(sumOfBins(mfreqhis[1][2], 0, 199), 0);
    EXPECT_EQ(sumOfBins(mfreqhis[2][2], 0, 199), 0);
    EXPECT_EQ(meannewm[1][2], 1.25);
    EXPECT_EQ(meannewm[2][2], -0.25);
    const std::string column =
        "migmat is not bound between 0 and 1.\n"
        "Values for the faulty migration rates:\n"
        "Migration into 2\n"
        "Rate from population 1 is 1.25\n"
        "Rate from population 2 is -0.25\n";
    EXPECT_EQ(results(), column + column);
}

TEST_F(AccumulatorTest, NotANumberIsNeitherReportedNorBinned) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    pmat[1][1][0] = nan;
    Fvalue[1] = nan;
    migmat[1][1] = nan;
    recordSample();
    EXPECT_EQ(sumOfBins(allfreqhis[1][1][0], 0, 199), 0);
    EXPECT_EQ(sumOfFBins(1), 0);
    EXPECT_EQ(sumOfBins(mfreqhis[1][1], 0, 199), 0);
    EXPECT_EQ(results(), "");
}

TEST_F(AccumulatorTest, LikelihoodRingWrapsAtTwoThousandSamples) {
    useShape(1, 1, 1, 1);
    auto sampleNumbered = [](int k) {
        likmtold = -k;
        likgenold = -10.0 * k;
        recordSample();
    };
    for (int k = 1; k <= 1999; k++) sampleNumbered(k);
    EXPECT_EQ(counterliks, 1999);
    EXPECT_EQ(numpassthrough, 0);
    EXPECT_EQ(loglikmt4hist[1998], -1999.0);

    sampleNumbered(2000);
    EXPECT_EQ(counterliks, 0);
    EXPECT_EQ(numpassthrough, 1);
    EXPECT_EQ(loglikmt4hist[1999], -2000.0);
    EXPECT_EQ(loglikmt4hist[2000], 0.0);
    EXPECT_EQ(loglikmt4hist[0], -1.0);

    sampleNumbered(2001);
    EXPECT_EQ(counterliks, 1);
    EXPECT_EQ(numpassthrough, 1);
    EXPECT_EQ(loglikmt4hist[0], -2001.0);
    EXPECT_EQ(loglikgeno4hist[0], -20010.0);
    EXPECT_EQ(loglikmt4hist[1], -2.0);
}

TEST_F(AccumulatorTest, ImputedAllelesAreCountedPerCopyAndOnlyAtMissingGenotypes) {
    useShape(2, 2, 3, 2);
    indmissing[1] = indmissing[2] = 1;  // as the reader marks an individual with a missing genotype
    datagone[1][2] = 1;
    genosample[1].geno[2][0] = 2;
    genosample[1].geno[2][1] = 2;
    genosample[1].geno[1][0] = 0;
    genosample[1].geno[1][1] = 1;
    datagone[2][1] = 1;
    genosample[2].geno[1][0] = 0;
    genosample[2].geno[1][1] = 1;
    recordSample();
    recordSample();
    EXPECT_EQ(indallhist[1][2][2], 4);
    EXPECT_EQ(indallhist[1][2][0] + indallhist[1][2][1], 0);
    EXPECT_EQ(indallhist[1][1][0] + indallhist[1][1][1], 0);
    EXPECT_EQ(indallhist[2][1][0], 2);
    EXPECT_EQ(indallhist[2][1][1], 2);
}

TEST_F(AccumulatorTest, EachIndividualAddsToOneAncestryCellPerSample) {
    useShape(2, 1, 2, 2);
    genosample[1].samppop = genosample[1].ancpop = 1;
    genosample[2].samppop = 1;
    genosample[2].ancpop = 2;
    genosample[2].age = 2;
    recordSample();
    genosample[2].ancpop = 1;
    genosample[2].age = 0;
    recordSample();
    recordSample();
    EXPECT_EQ(anchist[1][1][0], 3);
    EXPECT_EQ(anchist[2][2][2], 1);
    EXPECT_EQ(anchist[2][1][0], 2);
    int total = 0;
    for (int i = 1; i <= 2; i++)
        for (int j = 0; j < MAXPOPS; j++)
            for (int k = 0; k < 5; k++) total += anchist[i][j][k];
    EXPECT_EQ(total, 6);
}

TEST_F(AccumulatorTest, PophistSumsAncestryCountsOverEachSampledPopulation) {
    useShape(2, 1, 2, 3);
    genosample[1].samppop = 1;
    genosample[2].samppop = 2;
    genosample[3].samppop = 2;
    anchist[1][1][0] = 4;
    anchist[1][2][2] = 1;
    anchist[2][2][0] = 3;
    anchist[3][2][0] = 5;
    anchist[3][1][2] = 7;
    formPophist();
    EXPECT_EQ(pophist[1][1][0], 4);
    EXPECT_EQ(pophist[1][2][2], 1);
    EXPECT_EQ(pophist[2][2][0], 8);
    EXPECT_EQ(pophist[2][1][2], 7);
    EXPECT_EQ(pophist[2][1][0], 0);
}

}  // namespace
