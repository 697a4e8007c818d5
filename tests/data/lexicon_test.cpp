#include "data/lexicon.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the work on a thread of its own with a stack of the given size.
void runOnSmallStack(size_t stackBytes, void (*work)()) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread;
    auto start = [](void* arg) -> void* {
        reinterpret_cast<void (*)()>(arg)();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, start, reinterpret_cast<void*>(work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

class LexiconTest : public ::testing::Test {
protected:
    void add(std::initializer_list<const char*> words) {
        for (const char* w : words) lex.add(w);
    }

    Lexicon lex;
};

std::string printed(const Lexicon& lex) {
    testing::internal::CaptureStdout();
    lex.print();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string written(const Lexicon& lex) {
    char path[] = "/tmp/lexicon_test_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_NE(fd, -1);
    lex.writeToFile(path);
    std::string text;
    FILE* f = std::fopen(path, "r");
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
    std::fclose(f);
    std::remove(path);
    return text;
}

TEST_F(LexiconTest, NumbersWordsInOrderOfFirstAdditionAndPrintsThemSorted) {
    EXPECT_EQ(lex.add("b"), 1);
    EXPECT_EQ(lex.add("a"), 2);
    EXPECT_EQ(lex.add("c"), 3);
    EXPECT_EQ(lex.add("a"), 2);
    EXPECT_EQ(lex.totalWords(), 3);
    EXPECT_EQ(lex.activeWords(), 3);
    EXPECT_EQ(printed(lex), "a\nb\nc\n");
    EXPECT_EQ(written(lex), "a\nb\nc\n");
    EXPECT_STREQ(lex.word(1), "b");
    EXPECT_STREQ(lex.word(3), "c");
}

TEST_F(LexiconTest, AddFindRemovePrintAndListTogether) {
    EXPECT_EQ(lex.add("b"), 1);
    EXPECT_EQ(lex.add("a"), 2);
    EXPECT_EQ(lex.find("a"), 2);
    EXPECT_STREQ(lex.word(1), "b");
    EXPECT_EQ(lex.totalWords(), 2);
    EXPECT_EQ(lex.activeWords(), 2);
    EXPECT_EQ(lex.remove("a"), -2);
    EXPECT_EQ(lex.activeWords(), 1);
    testing::internal::CaptureStdout();
    lex.print();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "b\n");
    EXPECT_EQ(lex.list(), std::vector<const char*>{lex.word(1)});
}

TEST_F(LexiconTest, EmptyTable) {
    EXPECT_EQ(lex.find("x"), 0);
    EXPECT_EQ(lex.word(1), nullptr);
    EXPECT_EQ(printed(lex), "");
    EXPECT_EQ(written(lex), "");
    EXPECT_TRUE(lex.list().empty());
    EXPECT_EQ(lex.add("x"), 1);
}

TEST_F(LexiconTest, NumbersOutsideTheTableNameNothing) {
    add({"b", "a"});
    for (int n : {0, -1, -2, 3, 100}) EXPECT_EQ(lex.word(n), nullptr) << n;
}

TEST_F(LexiconTest, FindNeverAdds) {
    add({"m"});
    EXPECT_EQ(lex.find("z"), 0);
    EXPECT_EQ(lex.find("a"), 0);
    EXPECT_EQ(lex.totalWords(), 1);
    EXPECT_EQ(lex.find("m"), 1);
}

TEST_F(LexiconTest, CaseMattersAndTheEmptyWordIsAWord) {
    add({"Abc", "abc", ""});
    EXPECT_EQ(lex.find("Abc"), 1);
    EXPECT_EQ(lex.find("abc"), 2);
    EXPECT_EQ(lex.find(""), 3);
    EXPECT_STREQ(lex.word(3), "");
}

TEST_F(LexiconTest, WordsAreComparedByteByByteAsStrcmpDoes) {
    // Bytes above 127 sort after ASCII (unsigned comparison); a prefix sorts first.
    add({"\xe9t\xe9", "ab", "a", "Z", "abc", "\x01"});
    EXPECT_EQ(printed(lex), "\x01\nZ\na\nab\nabc\n\xe9t\xe9\n");
    EXPECT_EQ(lex.find("ab"), 2);
    EXPECT_EQ(lex.find(std::string_view("abc", 2)), 2);  // a view of part of a text
}

TEST_F(LexiconTest, RemovedWordIsHiddenAndComesBackWithItsNumber) {
    add({"b", "a", "c"});
    EXPECT_EQ(lex.remove("a"), -2);
    EXPECT_EQ(lex.find("a"), 0);
    EXPECT_EQ(lex.word(2), nullptr);
    EXPECT_EQ(lex.activeWords(), 2);
    EXPECT_EQ(lex.totalWords(), 3);
    EXPECT_EQ(printed(lex), "b\nc\n");
    EXPECT_EQ(written(lex), "b\nc\n");
    EXPECT_EQ(lex.add("a"), 2);
    EXPECT_EQ(lex.activeWords(), 3);
    EXPECT_EQ(lex.add("d"), 4);
}

TEST_F(LexiconTest, RemovingAnAbsentOrRemovedWordChangesNothing) {
    add({"b", "a"});
    EXPECT_EQ(lex.remove("zz"), 0);
    EXPECT_EQ(lex.remove("a"), -2);
    EXPECT_EQ(lex.remove("a"), 0);
    EXPECT_EQ(lex.activeWords(), 1);
    EXPECT_EQ(lex.find("a"), 0);
    EXPECT_EQ(lex.word(2), nullptr);
}

TEST_F(LexiconTest, RemovedWordDoesNotHideOthersByNumber) {
    add({"m", "c", "x", "a", "d"});
    lex.remove("c");
    EXPECT_STREQ(lex.word(4), "a");
    EXPECT_STREQ(lex.word(5), "d");
}

TEST_F(LexiconTest, ListIsSortedWithoutRegardToCaseAndLeavesRemovedWordsOut) {
    add({"delta", "Bravo", "alpha", "Charlie", "echo"});
    lex.remove("echo");
    std::vector<const char*> words = lex.list();
    std::vector<std::string> got(words.begin(), words.end());
    EXPECT_EQ(got, (std::vector<std::string>{"alpha", "Bravo", "Charlie", "delta"}));
    EXPECT_EQ(words.size(), static_cast<size_t>(lex.activeWords()));
}

TEST_F(LexiconTest, ListIsTheQsortOfTheWordsInNumberOrder) {
    // The same unstable sort of the same array as before: words equal but for case
    // come in the order that qsort gives that array.
    add({"b", "B", "a", "A", "c", "b2", "B2"});
    std::vector<const char*> expected;
    for (int n = 1; n <= lex.totalWords(); n++) expected.push_back(lex.word(n));
    std::qsort(expected.data(), expected.size(), sizeof(const char*), caseInsensitiveCompare);
    EXPECT_EQ(lex.list(), expected);
}

TEST_F(LexiconTest, KeepsItsOwnCopyOfEveryWord) {
    char buffer[8];
    std::strcpy(buffer, "one");
    lex.add(buffer);
    std::strcpy(buffer, "two");
    lex.add(buffer);
    EXPECT_STREQ(lex.word(1), "one");
    EXPECT_STREQ(lex.word(2), "two");
}

TEST_F(LexiconTest, CopiesAndMovesAreWholeTables) {
    add({"b", "a", "c"});
    lex.remove("a");
    Lexicon copy(lex);
    lex.add("z");  // the copy does not change with the original
    EXPECT_EQ(copy.totalWords(), 3);
    EXPECT_EQ(copy.activeWords(), 2);
    EXPECT_STREQ(copy.word(1), "b");
    EXPECT_EQ(copy.word(2), nullptr);
    EXPECT_STREQ(copy.word(3), "c");
    EXPECT_EQ(copy.add("a"), 2);

    Lexicon moved(std::move(copy));
    EXPECT_EQ(copy.totalWords(), 0);  // a moved-from table is empty and usable
    EXPECT_EQ(copy.word(1), nullptr);
    EXPECT_EQ(copy.add("q"), 1);
    EXPECT_STREQ(moved.word(2), "a");
    EXPECT_EQ(moved.find("c"), 3);

    Lexicon assigned;
    assigned = moved;
    EXPECT_EQ(printed(assigned), "a\nb\nc\n");
    assigned = std::move(lex);
    EXPECT_EQ(assigned.find("z"), 4);
    EXPECT_STREQ(assigned.word(4), "z");

    std::vector<Lexicon> tables(3);  // tables in a vector survive its growth
    tables[1].add("x");
    tables.resize(100);
    EXPECT_STREQ(tables[1].word(1), "x");
}

// A data file names the same word on consecutive lines, or words in the
// order they were first added: the last word looked up and the next one are
// tried first, and must give what any other lookup gives.
TEST_F(LexiconTest, RepeatedAndNextWordsAreFoundAsAnyOther) {
    add({"loc1", "loc2", "loc3", "loc10"});
    for (int pass = 0; pass < 2; pass++) {
        EXPECT_EQ(lex.find("loc1"), 1);
        EXPECT_EQ(lex.find("loc1"), 1);
        EXPECT_EQ(lex.find("loc2"), 2);
        EXPECT_EQ(lex.find("loc3"), 3);
        EXPECT_EQ(lex.find("loc10"), 4);
    }
    EXPECT_EQ(lex.find("loc1"), 1);
    EXPECT_EQ(lex.find("loc"), 0);       // a prefix of the next word
    EXPECT_EQ(lex.find("loc20"), 0);     // the next word's length, other text
    EXPECT_EQ(lex.remove("loc2"), -2);
    EXPECT_EQ(lex.find("loc1"), 1);
    EXPECT_EQ(lex.find("loc2"), 0);      // removed, though next
    EXPECT_EQ(lex.find("loc2"), 0);      // removed, though last
    EXPECT_EQ(lex.add("loc2"), 2);
    EXPECT_EQ(lex.find("loc2"), 2);
    EXPECT_EQ(lex.add("loc4"), 5);

    Lexicon other;
    other.add("x");
    other.add("y");
    other.add("loc3");
    EXPECT_EQ(lex.find("loc3"), 3);
    lex = std::move(other);  // a table that looked up its word 3 becomes one whose word 3 differs
    EXPECT_EQ(lex.find("loc3"), 3);
    EXPECT_EQ(lex.find("loc10"), 0);
    EXPECT_EQ(lex.find("y"), 2);
    EXPECT_EQ(other.find("x"), 0);
}

// A table of a few words is searched by number, a larger one through its
// hash index, which is built when the table outgrows the few and rebuilt as
// it fills: at every size every word is found with its number, in any order
// (not only the last or the next), absent words are not, and a copy finds
// the same.
TEST_F(LexiconTest, EveryWordIsFoundAtEverySizeAndInCopies) {
    std::vector<std::string> words;
    for (int n = 1; n <= 200; n++) {
        words.push_back("w" + std::to_string(n * 7919 % 1000));
        ASSERT_EQ(lex.add(words.back()), n);
        const Lexicon copy(lex);
        const Lexicon* const tables[] = {&lex, &copy};
        for (const Lexicon* table : tables) {
            for (int k = n; k >= 1; k -= 3) ASSERT_EQ(table->find(words[k - 1]), k) << n << " words";
            ASSERT_EQ(table->find("w" + std::to_string(1000 + n)), 0) << n << " words";
            ASSERT_EQ(table->find(""), 0);
        }
    }
    EXPECT_EQ(lex.remove(words[40]), -41);
    EXPECT_EQ(lex.find(words[40]), 0);
    EXPECT_EQ(lex.add(words[40]), 41);
    EXPECT_EQ(lex.add("w1000"), 201);
    EXPECT_EQ(lex.find(words[0]), 1);
}

TEST_F(LexiconTest, ThousandsOfWordsAddedInSortedOrder) {
    const int count = 6000;
    char word[16];
    for (int k = 0; k < count; k++) {
        std::snprintf(word, sizeof word, "w%06d", k);
        ASSERT_EQ(lex.add(word), k + 1);
    }
    std::snprintf(word, sizeof word, "w%06d", count - 1);
    EXPECT_EQ(lex.find(word), count);
    EXPECT_STREQ(lex.word(count), word);
    EXPECT_EQ(printed(lex).size(), static_cast<size_t>(count) * 8);
}

// 300,000 words in increasing and then decreasing order, with a stack of 256 KiB:
// no operation descends by recursion (a chain-shaped tree would need far more).
void addSortedWordsBothWays() {
    Lexicon lex;
    const int count = 300000;
    char word[16];
    for (int k = 0; k < count; k++) {
        std::snprintf(word, sizeof word, "n%07d", k);
        ASSERT_EQ(lex.add(word), k + 1);
    }
    for (int k = 0; k < count; k++) {
        std::snprintf(word, sizeof word, "m%07d", count - k);
        ASSERT_EQ(lex.add(word), count + k + 1);
    }
    std::snprintf(word, sizeof word, "n%07d", 123456);
    EXPECT_EQ(lex.find(word), 123457);
    EXPECT_STREQ(lex.word(2 * count), "m0000001");
    std::vector<const char*> words = lex.list();
    EXPECT_EQ(words.size(), static_cast<size_t>(2 * count));
    EXPECT_STREQ(words.front(), "m0000001");
    EXPECT_STREQ(words.back(), "n0299999");
    Lexicon copy(lex);
    EXPECT_EQ(copy.find(word), 123457);
}  // the tables are released here, on the small stack too

TEST(LexiconLarge, SortedWordsNeedNoDeepStack) { runOnSmallStack(256 * 1024, addSortedWordsBothWays); }

}  // namespace
