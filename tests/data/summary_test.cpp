/*
 * Compares the exact text the summary printers write with expected strings, so every space, tab
 * and newline counts. Apart from the check of the read-done line, each test parses a small data
 * set from a string with readText, hands it to one or both printers along with a CapturedStream,
 * and compares all the captured output at once. Where both printers run they share one stream, so
 * the expected text depends on the summary being written before the listing.
 */
#include "data/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "reader_test_support.h"

namespace {

// Kept as a std::string so that + can join it to the string literals around it in the expected
// texts.
const std::string BANNER = "\n\n********************************************************************"
                           "\n********** Tarnwick+ Migration Rate Estimation version 1.10*********"
                           "\n********************************************************************\n\n";

// Two populations, two loci, with all three missing codes, a missing second
// allele alone, an individual without a record at L2, and 0000 and -9 as alleles.
const char* const TWO_POPS = "% two small populations\n"
                             "a1\tnorth\tL1\t152\t148\n"
                             "a1  north   L2 10 12 ignored\n"
                             "\n"
                             "a2 north L1 152 150\n"
                             "b1 south L1 148 148\n"
                             "b1 south L2 0 0\n"
                             "b2 south L1 000 150\n"
                             "b2 south L2 14 00\n"
                             "b3 south L1 00 00\n"
                             "b3 south L2 0000 -9\n";

TEST(Summary, ReadDoneLineIsTwoEmptyLines) {
    CapturedStream out;
    printReadDoneLine(out.file());
    EXPECT_EQ(out.text(), "\n\n");
}

// Alleles are told apart by their text: 0000 and -9 count as alleles 4 and 5 of L2, while 0, 00
// and 000 add none. The fifth field "ignored" leaves no trace, and a2 counts among the 5
// individuals although it has no L2 record.
TEST(Summary, DataSummaryListsAllelesInOrderOfFirstAppearance) {
    DataSet data = readText(TWO_POPS);
    CapturedStream out;
    printDataSummary(out.file(), data);
    EXPECT_EQ(out.text(), "locus 1 (L1) has 3  alleles:\n"
                          "allele 1: 152\nallele 2: 148\nallele 3: 150\n"
                          "locus 2 (L2) has 5  alleles:\n"
                          "allele 1: 10\nallele 2: 12\nallele 3: 14\nallele 4: 0000\nallele 5: -9\n" +
                              BANNER +
                              "\n\nAnalyses of data for 5 individuals and 2 loci.\n"
                              "There are 2 populations\n"
                              "locus 1, which is L1 has 3 alleles.\n"
                              "locus 2, which is L2 has 5 alleles.\n");
}

// Allele one is 152 at L1 and 10 at L2, so b2, read as 000 150 and 14 00, is listed as 152, 150
// and 14, 10. The filled-in 10, 10 of b1 looks just like a real homozygote. The row of a2 ends
// after L1 because it has no L2 record.
TEST(Summary, GenotypeListingShowsMissingAllelesAsAlleleOneAndLeavesUnreadLociOut) {
    DataSet data = readText(TWO_POPS);
    CapturedStream out;
    writeGenotypeListing(out.file(), data);
    EXPECT_EQ(out.text(), "Loci are:\nL1\tL2\t\n\n"
                          "Individual     sampled pop     allele11, allele12 etc.\n"
                          "a1\tnorth\t152, 148      10, 12      \n"
                          "a2\tnorth\t152, 150      \n"
                          "\n"
                          "b1\tsouth\t148, 148      10, 10      \n"
                          "b2\tsouth\t152, 150      14, 10      \n"
                          "b3\tsouth\t152, 152      0000, -9      \n"
                          "\n");
}

// A comment and a blank line create no individual, locus or population, yet the banner and the
// headings are still written.
TEST(Summary, EmptyDataFile) {
    DataSet data = readText("% nothing\n\n");
    CapturedStream out;
    printDataSummary(out.file(), data);
    writeGenotypeListing(out.file(), data);
    EXPECT_EQ(out.text(), BANNER +
                              "\n\nAnalyses of data for 0 individuals and 0 loci.\nThere are 0 populations\n"
                              "Loci are:\n\n\nIndividual     sampled pop     allele11, allele12 etc.\n");
}

// L2 has records but only missing codes, so there is no allele one to show and both names print
// empty around the comma. Individual c is read first in p3 and then in p1: it is counted once and
// listed under p1, while p3 stays among the 3 populations and gives only the last empty line.
TEST(Summary, LocusWithoutAllelesHasEmptyNamesAndAPopulationWithoutMembersAnEmptyLine) {
    DataSet data = readText("a p1 L1 1 2\na p1 L2 0 0\nb p2 L1 2 2\nb p2 L2 000 00\nc p3 L1 1 1\nc p1 L1 1 1\n");
    CapturedStream out;
    printDataSummary(out.file(), data);
    writeGenotypeListing(out.file(), data);
    EXPECT_EQ(out.text(), "locus 1 (L1) has 2  alleles:\nallele 1: 1\nallele 2: 2\n"
                          "locus 2 (L2) has 0  alleles:\n" +
                              BANNER +
                              "\n\nAnalyses of data for 3 individuals and 2 loci.\n"
                              "There are 3 populations\n"
                              "locus 1, which is L1 has 2 alleles.\n"
                              "locus 2, which is L2 has 0 alleles.\n"
                              "Loci are:\nL1\tL2\t\n\n"
                              "Individual     sampled pop     allele11, allele12 etc.\n"
                              "a\tp1\t1, 2      ,       \n"
                              "c\tp1\t1, 1      \n"
                              "\n"
                              "b\tp2\t2, 2      ,       \n"
                              "\n"
                              "\n");
}

}  // namespace
