/*
 * Turns short texts into data sets and checks how names are numbered, which genotypes count as
 * missing and which lines are refused. Individuals, populations, loci and alleles are numbered
 * from 1 in order of first appearance, alleles separately at each locus, while readPair gives
 * allele numbers counted from 0. Reading and judging are separate steps: the reader accepts an
 * empty or one-population text, and requireUsableData then rejects it. Generated texts test large
 * sizes, and two real data files end the run.
 */
#include "data/genotypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reader_test_support.h"

namespace {

std::string alleleAt(const DataSet& data, int locus, int number) {
    const char* name = data.alleleNames(locus).word(number);
    // word returns null for a number without an allele, and building a string from null is
    // undefined, so a visible marker takes its place.
    return name != nullptr ? name : "(none)";
}

// The stored pair counted from 1, as the old sample table held it.
std::vector<int> pairFrom1(const DataSet& data, int ind, int locus) {
    const int32_t* pair = data.readPair(ind, locus);
    return {pair[0] + 1, pair[1] + 1};
}

// A text without records is no error for the reader; it gives a data set with all counts at 0.
TEST(Reader, CommentsAndEmptyLinesOnly) {
    DataSet data = readText("% nothing here\n\n%\n \t \n");
    EXPECT_EQ(data.numIndividuals(), 0);
    EXPECT_EQ(data.numPopulations(), 0);
    EXPECT_EQ(data.numLoci(), 0);
    EXPECT_EQ(data.numMissing(), 0);
}

TEST(Reader, EmptyText) {
    DataSet data = readText("");
    EXPECT_EQ(data.numIndividuals(), 0);
    EXPECT_EQ(data.numLoci(), 0);
    EXPECT_EQ(data.numPopulations(), 0);
}

TEST(Reader, NamesAreNumberedInOrderOfFirstAppearance) {
    DataSet data = readText("i2 south L1 152 148\n"
                            "i1 north L1 152 150\n"
                            "i1 north L2 7 7\n"
                            "i2 south L2 9 7\n");
    EXPECT_EQ(data.numIndividuals(), 2);
    EXPECT_EQ(data.numPopulations(), 2);
    EXPECT_EQ(data.numLoci(), 2);
    EXPECT_STREQ(data.individualName(1), "i2");
    EXPECT_STREQ(data.individualNames().word(1), "i2");
    EXPECT_STREQ(data.populationName(2), "north");
    EXPECT_STREQ(data.locusName(2), "L2");
    EXPECT_EQ(data.alleleCount(1), 3);
    EXPECT_EQ(data.firstPassAlleleCount(1), 3);
    EXPECT_EQ(alleleAt(data, 1, 1), "152");
    EXPECT_EQ(alleleAt(data, 1, 2), "148");
    EXPECT_EQ(alleleAt(data, 1, 3), "150");
    EXPECT_STREQ(data.alleleName(1, 3), "150");
    EXPECT_EQ(data.alleleCount(2), 2);
    // i1 holds 152 150 at L1: alleles 1 and 3.
    EXPECT_EQ(pairFrom1(data, 2, 1), (std::vector<int>{1, 3}));
    // L2 meets 7 first and 9 second, so the record "9 7" is stored as 2 and 1. The order within
    // the record is kept, not sorted.
    EXPECT_EQ(pairFrom1(data, 1, 2), (std::vector<int>{2, 1}));
    EXPECT_EQ(data.sampledPopulation(1), 1);
    EXPECT_EQ(data.sampledPopulation(2), 2);
    EXPECT_EQ(data.numMissing(), 0);
    EXPECT_FALSE(data.hasMissing(1));
}

// Number 0 and numbers past the last both give an empty text instead of null, also for an allele
// of a locus that does not exist.
TEST(Reader, NamesThatDoNotExistAreEmpty) {
    DataSet data = readText("a p L 1 2\n");
    EXPECT_STREQ(data.individualName(0), "");
    EXPECT_STREQ(data.individualName(2), "");
    EXPECT_STREQ(data.populationName(2), "");
    EXPECT_STREQ(data.locusName(2), "");
    EXPECT_STREQ(data.alleleName(1, 3), "");
    EXPECT_STREQ(data.alleleName(2, 1), "");
    EXPECT_STREQ(data.alleleName(0, 1), "");
}

// Each case: one record's alleles, then whether the genotype counts as missing and the
// stored allele numbers (counted from 1; a missing allele becomes 1).
struct MissingCase {
    const char* alleles;
    bool missing;
    int first, second;
};

TEST(Reader, OnlyAMissingCodeAsFirstAlleleMakesAGenotypeMissing) {
    // The codes are 0, 00 and 000. "0 6" is missing because its first allele is a code; "6 0" is
    // not, although its second allele is stored as 1 too. "0000" and "-9" are ordinary names, and
    // each becomes a new allele 3 after 5 and 6.
    const MissingCase cases[] = {
        {"0 0", true, 1, 1},  {"00 00", true, 1, 1},  {"000 000", true, 1, 1}, {"0 6", true, 1, 2},
        {"6 0", false, 2, 1}, {"6 00", false, 2, 1}, {"0000 6", false, 3, 2}, {"-9 -9", false, 3, 3},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.alleles);
        // the first individual brings alleles 5 and 6, numbered 1 and 2
        DataSet data = readText(std::string("x p L1 5 6\ny p L1 ") + c.alleles + "\n");
        EXPECT_EQ(data.isMissing(2, 1), c.missing);
        EXPECT_EQ(data.hasMissing(2), c.missing);
        EXPECT_EQ(data.numMissing(), c.missing ? 1 : 0);
        // A missing code still counts as a record that was read, unlike a genotype with no record
        // at all.
        EXPECT_TRUE(data.genotypeRead(2, 1));
        EXPECT_EQ(pairFrom1(data, 2, 1), (std::vector<int>{c.first, c.second}));
    }
}

TEST(Reader, MissingCodesAreNotAlleles) {
    // Of six allele fields four hold codes or a repeat, which leaves "8" as allele 1 and "0000",
    // one zero too long for a code, as allele 2.
    DataSet data = readText("x p L1 0 00\ny p L1 000 8\nz p L1 8 0000\n");
    EXPECT_EQ(data.alleleCount(1), 2);
    EXPECT_EQ(alleleAt(data, 1, 1), "8");
    EXPECT_EQ(alleleAt(data, 1, 2), "0000");
}

TEST(Reader, AllelesAreNumberedFirstFieldBeforeSecond) {
    // Within a record the first allele is numbered before the second: the first record gives 152
    // and 148 the numbers 1 and 2, and 150 follows as 3.
    DataSet data = readText("a p L 152 148\nb p L 152 150\n");
    EXPECT_EQ(alleleAt(data, 1, 1), "152");
    EXPECT_EQ(alleleAt(data, 1, 2), "148");
    EXPECT_EQ(alleleAt(data, 1, 3), "150");
    EXPECT_EQ(data.alleleCount(1), 3);
}

TEST(Reader, SameAlleleNameAtTwoLociIsTwoAlleles) {
    // The name "2" is allele 2 at L1 but allele 1 at L2, so an allele number means nothing without
    // its locus.
    DataSet data = readText("a p L1 1 2\na p L2 2 3\n");
    EXPECT_EQ(data.alleleCount(1), 2);
    EXPECT_EQ(data.alleleCount(2), 2);
    EXPECT_EQ(alleleAt(data, 2, 1), "2");
}

TEST(Reader, StarsInNamesDoNotMergeAlleles) {
    // Joined with "*", locus a*b with allele c and locus a with allele b*c would be one key.
    DataSet data = readText("i p a*b c c\ni p a b*c b*c\n");
    EXPECT_EQ(data.alleleCount(1), 1);
    EXPECT_EQ(data.alleleCount(2), 1);
    EXPECT_EQ(data.firstPassAlleleCount(2), 1);
}

TEST(Reader, IndividualBelongsToThePopulationOfItsLastRecord) {
    // The third record moves individual 1 from p1 to p2. Population 1 is left with individual 3
    // alone, and population 2 lists 1 and 2 in ascending order.
    DataSet data = readText("a p1 L1 1 1\nb p2 L1 1 1\na p2 L2 1 1\nc p1 L1 1 1\n");
    EXPECT_EQ(data.numPopulations(), 2);
    EXPECT_EQ(data.sampledPopulation(1), 2);
    ASSERT_EQ(data.populationSize(1), 1);
    EXPECT_EQ(data.populationMembers(1)[0], 3);
    ASSERT_EQ(data.populationSize(2), 2);
    EXPECT_EQ(data.populationMembers(2)[0], 1);
    EXPECT_EQ(data.populationMembers(2)[1], 2);
}

TEST(Reader, PopulationWithoutIndividualsHasNoMembers) {
    // p1 keeps its number after its only individual has moved to p2, so code that walks the
    // populations must expect a size of 0.
    DataSet data = readText("a p1 L1 1 1\na p2 L1 1 1\nb p3 L1 1 1\n");
    EXPECT_EQ(data.numPopulations(), 3);
    EXPECT_EQ(data.populationSize(1), 0);
    EXPECT_EQ(data.populationSize(2), 1);
    EXPECT_EQ(data.populationSize(3), 1);
    EXPECT_EQ(data.populationMembers(3)[0], 2);
}

TEST(Reader, GenotypeWithoutARecordIsMissing) {
    DataSet data = readText("a p L1 1 2\na p L2 3 3\nb p L1 2 2\n");
    EXPECT_TRUE(data.genotypeRead(2, 1));
    EXPECT_FALSE(data.genotypeRead(2, 2));
    EXPECT_TRUE(data.isMissing(2, 2));
    EXPECT_TRUE(data.hasMissing(2));
    EXPECT_FALSE(data.isMissing(1, 2));
    EXPECT_FALSE(data.hasMissing(1));
    EXPECT_EQ(data.numMissing(), 1);
    // A missing pair holds 0 and 0, which is also the number of the first allele. The pair alone
    // therefore cannot show that a genotype is missing; isMissing has to be asked.
    EXPECT_EQ(data.readPair(2, 2)[0], 0);
    EXPECT_EQ(data.readPair(2, 2)[1], 0);
}

TEST(Reader, MissingGenotypesAreListedIndividualOuterLocusInner) {
    // The list follows the numbering and not the file: c's record for L3 comes before its record
    // for L2, and a's missing L2 is read after b's missing L1, yet a's entry comes first.
    DataSet data = readText("a p L1 1 2\n"
                            "b p L1 0 0\n"  // b: L1 missing by code, L2 and L3 without record
                            "a p L2 0 1\n"
                            "a p L3 1 1\n"
                            "c p L3 000 1\n"
                            "c p L2 1 1\n");  // c: L1 without record, L3 missing by code
    // The loop below indexes six entries, so the test stops here if the list is shorter.
    ASSERT_EQ(data.numMissing(), 6);
    const std::vector<std::pair<int, int>> expected = {{1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 3}};
    for (size_t k = 0; k < expected.size(); k++) {
        EXPECT_EQ(data.missingGenotypes()[k].individual, expected[k].first) << k;
        EXPECT_EQ(data.missingGenotypes()[k].locus, expected[k].second) << k;
        EXPECT_TRUE(data.isMissing(expected[k].first, expected[k].second));
    }
}

TEST(Reader, RepeatedRecordReplacesAllelesButKeepsTheMissingMark) {
    // The second missing record for the same genotype does not raise the count again. The last
    // record stores alleles 2 and 1, numbered through b, but the genotype stays missing.
    DataSet data = readText("a p L 0 0\na p L 0 0\nb p L 1 2\na p L 2 1\n");
    EXPECT_EQ(data.numMissing(), 1);
    EXPECT_TRUE(data.isMissing(1, 1));
    EXPECT_EQ(pairFrom1(data, 1, 1), (std::vector<int>{2, 1}));
}

TEST(Reader, LocusWithOnlyMissingCodesHasNoAllele) {
    // Three genotypes are missing: L1 for both a and b by code, and L2 for b because it has no
    // record.
    DataSet data = readText("a p L1 0 0\na p L2 5 6\nb q L1 000 00\n");
    EXPECT_EQ(data.alleleCount(1), 0);
    EXPECT_EQ(data.firstPassAlleleCount(1), 0);
    EXPECT_EQ(data.alleleNames(1).totalWords(), 0);
    EXPECT_EQ(data.numMissing(), 3);  // b has no record at L2
}

TEST(Reader, LineFormsThatAreSkippedOrRead) {
    const std::string longName(1000, 'n');
    // Words after the fifth field are ignored, and a name of 1000 characters is kept whole. The
    // final "z" adds no individual and raises no error, whereas a single letter followed by a
    // newline is refused as a short line.
    DataSet data = readText("%comment a b c d e\n"
                            "\n"
                            " \t  \n"
                            "  %x p L 1 1\n"  // a comment only when "%" is the first character
                            "a\tp \t L  3   4  trailing words\n" +
                            longName + " p L 4 4\n"
                            "z");  // a last line of one character without a newline
    EXPECT_EQ(data.numIndividuals(), 3);
    EXPECT_STREQ(data.individualName(1), "%x");
    EXPECT_STREQ(data.individualName(3), longName.c_str());
    EXPECT_EQ(data.alleleCount(1), 3);
    EXPECT_EQ(alleleAt(data, 1, 3), "4");
}

TEST(Reader, LastRecordWithoutANewlineIsRead) {
    DataSet data = readText("a p L 1 2\nb q L 2 3");
    EXPECT_EQ(data.numIndividuals(), 2);
    EXPECT_EQ(alleleAt(data, 1, 3), "3");
}

TEST(Reader, ANulByteEndsTheLineAsBefore) {
    // The old reader split each line as a C string: a NUL ended it.
    const std::string text("a p L 1 2\nb q L 2 1\0 junk\n", 27);
    DataSet data = readText(text);
    EXPECT_EQ(data.numIndividuals(), 2);
    EXPECT_EQ(data.alleleCount(1), 2);
    // Only the three fields before the NUL count, so the line is too short even though two more
    // follow it.
    EXPECT_EQ(fatalMessage([] { readText(std::string("a p L\0 1 2\n", 11)); }),
              "line 1 of the data file has fewer than five fields");
    EXPECT_EQ(readText(std::string("\0 x y\n", 6)).numIndividuals(), 0);  // no field: skipped
}

TEST(Reader, CarriageReturnsBeforeNewlinesAreDropped) {
    // A carriage return left in the last field would make "2\r" an allele different from "2", and
    // the count would exceed 2. The second line must also count as empty and not as a record with
    // one field.
    DataSet data = readText("% crlf\r\n\r\na p L 1 2\r\nb q L 2 1\r\n");
    EXPECT_EQ(data.numIndividuals(), 2);
    EXPECT_EQ(data.alleleCount(1), 2);
    EXPECT_EQ(alleleAt(data, 1, 2), "2");
}

// Missing marks belong to the data set: reading a second text neither inherits nor clears those of
// the first.
TEST(Reader, EachDataSetIsItsOwn) {
    DataSet first = readText("a p L 0 0\n");
    DataSet second = readText("a p L 1 1\n");
    EXPECT_TRUE(first.isMissing(1, 1));
    EXPECT_FALSE(second.isMissing(1, 1));
    EXPECT_FALSE(second.hasMissing(1));
    DataSet copy = first;  // a copy is a whole data set
    EXPECT_TRUE(copy.isMissing(1, 1));
    EXPECT_STREQ(copy.individualName(1), "a");
}

TEST(ReaderErrors, MalformedLinesStopTheRunWithTheirNumber) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"% first\n\na p L 1 1\na p L\n", "line 4 of the data file has fewer than five fields"},
        {"a\n", "line 1 of the data file has fewer than five fields"},
        {"x\r\n", "line 1 of the data file has fewer than five fields"},
        {"a p L 1\r\n", "line 1 of the data file has fewer than five fields"},
        {"a b\n", "line 1 of the data file has fewer than five fields"},
        {"a p L 1 1\na b c\n", "line 2 of the data file has fewer than five fields"},
        {"a p L 1 1\n\n\na b c d", "line 4 of the data file has fewer than five fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // fatalMessage runs the function and returns the text of the error, or "(no error)" if
        // none came.
        EXPECT_EQ(fatalMessage([&] { readText(c.text); }), c.message);
    }
}

TEST(ReaderErrors, DataTheChainCannotUseStopsTheRun) {
    // The number of populations is checked on what was read, so both one population and none are
    // refused. A locus where each allele is a missing code is refused by name.
    EXPECT_EQ(fatalMessage([] { requireUsableData(readText("a p L 1 1\nb p L 1 2\n")); }),
              "at least two populations are needed; the data file has 1");
    EXPECT_EQ(fatalMessage([] { requireUsableData(readText("")); }),
              "at least two populations are needed; the data file has 0");
    EXPECT_EQ(fatalMessage([] { requireUsableData(readText("a p L1 1 1\nb q L1 1 2\na p L2 0 0\n")); }),
              "locus L2 has no allele that is not a missing code");
    EXPECT_EQ(fatalMessage([] { requireUsableData(readText("a p L1 1 1\nb q L1 1 2\n")); }), "(no error)");
}

// The format may use the counter up to three times; printf ignores the arguments left over when it
// has fewer placeholders.
std::string records(int count, const char* format) {
    std::string text;
    char line[128];
    for (int k = 0; k < count; k++) {
        std::snprintf(line, sizeof line, format, k, k, k);
        text += line;
    }
    return text;
}

// The old capacities (5999 individuals, 19 populations, 39 loci, 40 alleles at a
// locus) are gone: data beyond every one of them reads whole.
TEST(ReaderLarge, DataBeyondTheOldCapacitiesReads) {
    // Each record repeats one allele name, so 7000 records bring 7000 alleles. Names count from 0
    // and numbers from 1, which makes i6999 number 7000.
    DataSet individuals = readText(records(7000, "i%d p L a%d a%d\n"));
    EXPECT_EQ(individuals.numIndividuals(), 7000);
    EXPECT_EQ(individuals.alleleCount(1), 7000);
    EXPECT_STREQ(individuals.individualName(7000), "i6999");
    EXPECT_EQ(individuals.populationSize(1), 7000);

    DataSet populations = readText(records(60, "i%d p%d L 1 1\n"));
    EXPECT_EQ(populations.numPopulations(), 60);
    EXPECT_EQ(populations.populationSize(60), 1);
    EXPECT_EQ(populations.populationMembers(60)[0], 60);
    EXPECT_STREQ(populations.populationName(60), "p59");

    DataSet loci = readText(records(5000, "i p L%d a%d 1\n"));
    EXPECT_EQ(loci.numLoci(), 5000);
    EXPECT_STREQ(loci.locusName(5000), "L4999");
    EXPECT_EQ(loci.alleleCount(5000), 2);
    EXPECT_EQ(loci.numMissing(), 0);

    // The leading record makes "small" locus 1 and "big" locus 2. Alleles are numbered a0, b0, a1,
    // b1 and so on, so a49 is 99 and b49 is 100, or 98 and 99 counted from 0.
    DataSet alleles = readText("i p small 1 1\n" + records(50, "i%d p big a%d b%d\n"));
    EXPECT_EQ(alleles.alleleCount(2), 100);
    EXPECT_EQ(alleles.firstPassAlleleCount(2), 100);
    EXPECT_STREQ(alleles.alleleName(2, 100), "b49");
    EXPECT_EQ(alleles.readPair(51, 2)[0], 98);  // i49, after i, is individual 51
    EXPECT_EQ(alleles.readPair(51, 2)[1], 99);
}

TEST(ReaderLarge, SevenThousandIndividualsSixtyPopulationsAtManyLoci) {
    // 7000 individuals in 60 populations at 60 loci, with 100 alleles at the last locus.
    std::string text;
    char line[128];
    for (int i = 0; i < 7000; i++) {
        for (int l = 0; l < 60; l++) {
            // At the last locus the first allele runs through a0 to a99; the constant second
            // allele a2 is one of these, so the count stays 100. The other loci have only a1 and
            // a2.
            std::snprintf(line, sizeof line, "i%d p%d L%d a%d a%d\n", i, i % 60, l, l == 59 ? i % 100 : 1, 2);
            text += line;
        }
    }
    DataSet data = readText(text);
    EXPECT_EQ(data.numIndividuals(), 7000);
    EXPECT_EQ(data.numPopulations(), 60);
    EXPECT_EQ(data.numLoci(), 60);
    EXPECT_EQ(data.alleleCount(60), 100);
    EXPECT_EQ(data.alleleCount(1), 2);
    EXPECT_EQ(data.numMissing(), 0);
    int members = 0;
    // The sum equals the number of individuals only if no one is left out or listed in two
    // populations.
    for (int p = 1; p <= 60; p++) members += data.populationSize(p);
    EXPECT_EQ(members, 7000);
    EXPECT_EQ(data.sampledPopulation(7000), 40);  // i6999 is in p39, numbered 40
    EXPECT_STREQ(data.populationName(data.sampledPopulation(7000)), "p39");
}

TEST(ReaderLarge, DataAtEveryOldCapacityStillReads) {
    // 5999 individuals in 19 populations at 39 loci, with 40 alleles at the last locus
    std::string text;
    char line[128];
    for (int i = 0; i < 5999; i++) {
        for (int l = 0; l < 39; l++) {
            // The first allele at locus 39 runs through a0 to a39, and a2 is among them, so there
            // are exactly 40.
            std::snprintf(line, sizeof line, "i%d p%d L%d a%d a%d\n", i, i % 19, l, l == 38 ? i % 40 : 1, 2);
            text += line;
        }
    }
    DataSet data = readText(text);
    EXPECT_EQ(data.numIndividuals(), 5999);
    EXPECT_EQ(data.numPopulations(), 19);
    EXPECT_EQ(data.numLoci(), 39);
    EXPECT_EQ(data.alleleCount(39), 40);
}

TEST(ReaderRealData, ExampleAndNancycats) {
    for (const char* path : {EXAMPLES_DIR "/example.txt", SHARED_DATA_DIR "/nancycats.txt"}) {
        SCOPED_TRACE(path);
        // The three steps a run takes with a file: open it, read it whole, then parse the text.
        OpenedDataFile opened = openDataFile(path);
        DataSet data = readDataSet(readWholeFile(opened), nullptr);
        EXPECT_GE(data.numPopulations(), 2);
        EXPECT_EQ(fatalMessage([&] { requireUsableData(data); }), "(no error)");
        // Exact counts are pinned for this file only; the example file just has to be usable, so
        // its contents may change.
        if (std::string(path).find("nancycats") != std::string::npos) {
            EXPECT_EQ(data.numIndividuals(), 237);
            EXPECT_EQ(data.numLoci(), 9);
            EXPECT_EQ(data.numPopulations(), 17);
        }
    }
}

}  // namespace
