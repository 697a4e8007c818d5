#include "data/genotypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Reads the text as the data file and fills the sample table.
void readText(const std::string& text) {
    resetGenotypeData();
    FILE* file = std::tmpfile();
    std::fputs(text.c_str(), file);
    std::rewind(file);
    readGenotypeFile(file);
    fillSampleTable();
}

std::string alleleAt(int locus, int number) {
    const char* name = lexWord(alleleNames[locus], number);
    return name != nullptr ? name : "(none)";
}

class ReaderTest : public ::testing::Test {
protected:
    void TearDown() override { resetGenotypeData(); }
};

TEST_F(ReaderTest, CommentsAndEmptyLinesOnly) {
    readText("% nothing here\n\n%\n \t \n");
    EXPECT_EQ(numinds, 0);
    EXPECT_EQ(numpops, 0);
    EXPECT_EQ(numloci, 0);
    EXPECT_EQ(missingdata, 0);
}

TEST_F(ReaderTest, NamesAreNumberedInOrderOfFirstAppearance) {
    readText("i2 south L1 152 148\n"
             "i1 north L1 152 150\n"
             "i1 north L2 7 7\n"
             "i2 south L2 9 7\n");
    EXPECT_EQ(numinds, 2);
    EXPECT_EQ(numpops, 2);
    EXPECT_EQ(numloci, 2);
    EXPECT_STREQ(lexWord(individualNames, 1), "i2");
    EXPECT_STREQ(lexWord(populationNames, 2), "north");
    EXPECT_STREQ(lexWord(locusNames, 2), "L2");
    EXPECT_EQ(numalleles[1], 3);
    EXPECT_EQ(firstPassAlleleCount(1), 3);
    EXPECT_EQ(alleleAt(1, 1), "152");
    EXPECT_EQ(alleleAt(1, 2), "148");
    EXPECT_EQ(alleleAt(1, 3), "150");
    EXPECT_EQ(numalleles[2], 2);
    // i1 holds 152 150 at L1: alleles 1 and 3.
    EXPECT_EQ(genosample[2].geno[1][0], 1);
    EXPECT_EQ(genosample[2].geno[1][1], 3);
    EXPECT_EQ(genosample[1].geno[2][0], 2);
    EXPECT_EQ(genosample[1].geno[2][1], 1);
    EXPECT_EQ(genosample[1].samppop, 1);
    EXPECT_EQ(genosample[2].samppop, 2);
    EXPECT_EQ(missingdata, 0);
}

// Each case: one record's alleles, then whether the genotype counts as missing and the
// stored allele numbers (counted from 1; a missing allele becomes 1).
struct MissingCase {
    const char* alleles;
    bool missing;
    int first, second;
};

TEST_F(ReaderTest, OnlyAMissingCodeAsFirstAlleleMakesAGenotypeMissing) {
    const MissingCase cases[] = {
        {"0 0", true, 1, 1},  {"00 00", true, 1, 1},  {"000 000", true, 1, 1}, {"0 6", true, 1, 2},
        {"6 0", false, 2, 1}, {"6 00", false, 2, 1}, {"0000 6", false, 3, 2}, {"-9 -9", false, 3, 3},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.alleles);
        // the first individual brings alleles 5 and 6, numbered 1 and 2
        readText(std::string("x p L1 5 6\ny p L1 ") + c.alleles + "\n");
        EXPECT_EQ(datagone[2][1], c.missing ? 1 : 0);
        EXPECT_EQ(indmissing[2], c.missing ? 1 : 0);
        EXPECT_EQ(missingdata, c.missing ? 1 : 0);
        EXPECT_EQ(genosample[2].geno[1][0], c.first);
        EXPECT_EQ(genosample[2].geno[1][1], c.second);
    }
}

TEST_F(ReaderTest, MissingCodesAreNotAlleles) {
    readText("x p L1 0 00\ny p L1 000 8\nz p L1 8 0000\n");
    EXPECT_EQ(numalleles[1], 2);
    EXPECT_EQ(alleleAt(1, 1), "8");
    EXPECT_EQ(alleleAt(1, 2), "0000");
}

TEST_F(ReaderTest, AllelesAreNumberedFirstFieldBeforeSecond) {
    readText("a p L 152 148\nb p L 152 150\n");
    EXPECT_EQ(alleleAt(1, 1), "152");
    EXPECT_EQ(alleleAt(1, 2), "148");
    EXPECT_EQ(alleleAt(1, 3), "150");
    EXPECT_EQ(numalleles[1], 3);
}

TEST_F(ReaderTest, SameAlleleNameAtTwoLociIsTwoAlleles) {
    readText("a p L1 1 2\na p L2 2 3\n");
    EXPECT_EQ(numalleles[1], 2);
    EXPECT_EQ(numalleles[2], 2);
    EXPECT_EQ(alleleAt(2, 1), "2");
}

TEST_F(ReaderTest, StarsInNamesDoNotMergeAlleles) {
    // Joined with "*", locus a*b with allele c and locus a with allele b*c would be one key.
    readText("i p a*b c c\ni p a b*c b*c\n");
    EXPECT_EQ(numalleles[1], 1);
    EXPECT_EQ(numalleles[2], 1);
    EXPECT_EQ(firstPassAlleleCount(2), 1);
}

TEST_F(ReaderTest, IndividualBelongsToThePopulationOfItsLastRecord) {
    readText("a p1 L1 1 1\nb p2 L1 1 1\na p2 L2 1 1\nc p1 L1 1 1\n");
    EXPECT_EQ(numpops, 2);
    EXPECT_EQ(individualPopulation(1), 2);
    EXPECT_EQ(genosample[1].samppop, 2);
    ASSERT_EQ(populationSize(1), 1);
    EXPECT_EQ(populationMembers(1)[0], 3);
    ASSERT_EQ(populationSize(2), 2);
    EXPECT_EQ(populationMembers(2)[0], 1);
    EXPECT_EQ(populationMembers(2)[1], 2);
}

TEST_F(ReaderTest, GenotypeWithoutARecordIsMissing) {
    readText("a p L1 1 2\na p L2 3 3\nb p L1 2 2\n");
    EXPECT_TRUE(genotypeRead(2, 1));
    EXPECT_FALSE(genotypeRead(2, 2));
    EXPECT_EQ(datagone[2][2], 1);
    EXPECT_EQ(indmissing[2], 1);
    EXPECT_EQ(datagone[1][2], 0);
    EXPECT_EQ(indmissing[1], 0);
    EXPECT_EQ(missingdata, 1);
    EXPECT_EQ(genosample[2].geno[2][0], 0);
    EXPECT_EQ(genosample[2].geno[2][1], 0);
}

TEST_F(ReaderTest, RepeatedRecordReplacesAllelesButKeepsTheMissingMark) {
    readText("a p L 0 0\na p L 0 0\nb p L 1 2\na p L 2 1\n");
    EXPECT_EQ(missingdata, 1);
    EXPECT_EQ(datagone[1][1], 1);
    EXPECT_EQ(genosample[1].geno[1][0], 2);
    EXPECT_EQ(genosample[1].geno[1][1], 1);
}

TEST_F(ReaderTest, LocusWithOnlyMissingCodesHasNoAllele) {
    readText("a p L1 0 0\na p L2 5 6\nb q L1 000 00\n");
    EXPECT_EQ(numalleles[1], 0);
    EXPECT_EQ(firstPassAlleleCount(1), 0);
    EXPECT_EQ(totalWords(alleleNames[1]), 0);
    EXPECT_EQ(missingdata, 3);  // b has no record at L2
}

TEST_F(ReaderTest, LineFormsThatAreSkippedOrRead) {
    const std::string longName(1000, 'n');
    readText("%comment a b c d e\n"
             "\n"
             " \t  \n"
             "  %x p L 1 1\n"  // a comment only when "%" is the first character
             "a\tp \t L  3   4  trailing words\n" +
             longName + " p L 4 4\n"
             "z");  // a last line of one character without a newline
    EXPECT_EQ(numinds, 3);
    EXPECT_STREQ(lexWord(individualNames, 1), "%x");
    EXPECT_STREQ(lexWord(individualNames, 3), longName.c_str());
    EXPECT_EQ(numalleles[1], 3);
    EXPECT_EQ(alleleAt(1, 3), "4");
}

TEST_F(ReaderTest, CarriageReturnsBeforeNewlinesAreDropped) {
    readText("% crlf\r\n\r\na p L 1 2\r\nb q L 2 1\r\n");
    EXPECT_EQ(numinds, 2);
    EXPECT_EQ(numalleles[1], 2);
    EXPECT_EQ(alleleAt(1, 2), "2");
}

TEST_F(ReaderTest, MissingMarksClearedForTheNextFile) {
    readText("a p L 0 0\n");
    EXPECT_EQ(datagone[1][1], 1);
    readText("a p L 1 1\n");
    EXPECT_EQ(datagone[1][1], 0);
    EXPECT_EQ(indmissing[1], 0);
}

struct RefusedFile {
    std::string text;
    const char* message;
};

std::string records(int count, const char* format) {
    std::string text;
    char line[128];
    for (int k = 0; k < count; k++) {
        std::snprintf(line, sizeof line, format, k, k, k);
        text += line;
    }
    return text;
}

TEST(ReaderDeathTest, FilesThatDoNotFitOrAreMalformedStopTheRun) {
    const RefusedFile cases[] = {
        {"% first\n\na p L 1 1\na p L\n", "Error: line 4 of the data file has fewer than five fields"},
        {"a\n", "Error: line 1 of the data file has fewer than five fields"},
        {"a p L 1\r\n", "Error: line 1 of the data file has fewer than five fields"},
        {records(6000, "i%d p L %d %d\n"), "Error: the data file has 6000 individuals; at most 5999 fit"},
        {records(20, "i%d p%d L 1 1\n"), "Error: the data file has 20 populations; at most 19 fit"},
        {records(40, "i p%d L%d 1 1\n"), "Error: the data file has 40 populations; at most 19 fit"},
        {records(40, "i%d p L%d 1 1\n"), "Error: the data file has 40 loci; at most 39 fit"},
        {"i p small 1 1\n" + records(21, "i p big a%d b%d\n"),
         "Error: the data file has 42 alleles at locus big; at most 40 fit"},
    };
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EXIT(readText(c.text), testing::ExitedWithCode(1), c.message);
    }
}

TEST(ReaderDeathTest, DataTheChainCannotUseStopsTheRun) {
    EXPECT_EXIT(
        {
            readText("a p L 1 1\nb p L 1 2\n");
            requireUsableData();
        },
        testing::ExitedWithCode(1), "Error: at least two populations are needed; the data file has 1");
    EXPECT_EXIT(
        {
            readText("a p L1 1 1\nb q L1 1 2\na p L2 0 0\n");
            requireUsableData();
        },
        testing::ExitedWithCode(1), "Error: locus L2 has no allele that is not a missing code");
}

TEST(ReaderLimits, DataAtEveryCapacityFits) {
    // 5999 individuals in 19 populations at 39 loci, with 40 alleles at the last locus
    std::string text;
    char line[128];
    for (int i = 0; i < 5999; i++) {
        for (int l = 0; l < 39; l++) {
            std::snprintf(line, sizeof line, "i%d p%d L%d a%d a%d\n", i, i % 19, l, l == 38 ? i % 40 : 1, 2);
            text += line;
        }
    }
    readText(text);
    EXPECT_EQ(numinds, 5999);
    EXPECT_EQ(numpops, 19);
    EXPECT_EQ(numloci, 39);
    EXPECT_EQ(numalleles[39], 40);
    resetGenotypeData();
}

}  // namespace
