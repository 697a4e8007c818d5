#include "data/lexicon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class LexiconTest : public ::testing::Test {
protected:
    void TearDown() override { freeLexicon(lex); }

    void add(std::initializer_list<const char*> words) {
        for (const char* w : words) getLexWord(lex, w);
    }

    Lexicon* lex = initLexicon();
};

std::string printed(const Lexicon* lex) {
    testing::internal::CaptureStdout();
    printLexicon(lex);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string written(const Lexicon* lex) {
    char path[] = "/tmp/lexicon_test_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_NE(fd, -1);
    writeLexicon(lex, path);
    std::string text;
    FILE* f = std::fopen(path, "r");
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
    std::fclose(f);
    std::remove(path);
    return text;
}

TEST_F(LexiconTest, NumbersWordsInOrderOfFirstAdditionAndPrintsThemSorted) {
    EXPECT_EQ(getLexWord(lex, "b"), 1);
    EXPECT_EQ(getLexWord(lex, "a"), 2);
    EXPECT_EQ(getLexWord(lex, "c"), 3);
    EXPECT_EQ(getLexWord(lex, "a"), 2);
    EXPECT_EQ(totalWords(lex), 3);
    EXPECT_EQ(activeWords(lex), 3);
    EXPECT_EQ(printed(lex), "a\nb\nc\n");
    EXPECT_EQ(written(lex), "a\nb\nc\n");
    EXPECT_STREQ(lexWord(lex, 1), "b");
    EXPECT_STREQ(lexWord(lex, 3), "c");
}

TEST_F(LexiconTest, EmptyTable) {
    EXPECT_EQ(findLexWord(lex, "x"), 0);
    EXPECT_EQ(lexWord(lex, 1), nullptr);
    EXPECT_EQ(printed(lex), "");
    EXPECT_EQ(written(lex), "");
    EXPECT_EQ(getLexWord(lex, "x"), 1);
}

TEST_F(LexiconTest, NumbersOutsideTheTableNameNothing) {
    add({"b", "a"});
    for (int n : {0, -1, -2, 3, 100}) EXPECT_EQ(lexWord(lex, n), nullptr) << n;
}

TEST_F(LexiconTest, FindNeverAdds) {
    add({"m"});
    EXPECT_EQ(findLexWord(lex, "z"), 0);
    EXPECT_EQ(findLexWord(lex, "a"), 0);
    EXPECT_EQ(totalWords(lex), 1);
    EXPECT_EQ(findLexWord(lex, "m"), 1);
}

TEST_F(LexiconTest, CaseMattersAndTheEmptyWordIsAWord) {
    add({"Abc", "abc", ""});
    EXPECT_EQ(findLexWord(lex, "Abc"), 1);
    EXPECT_EQ(findLexWord(lex, "abc"), 2);
    EXPECT_EQ(findLexWord(lex, ""), 3);
    EXPECT_STREQ(lexWord(lex, 3), "");
}

TEST_F(LexiconTest, RemovedWordIsHiddenAndComesBackWithItsNumber) {
    add({"b", "a", "c"});
    EXPECT_EQ(removeLexWord(lex, "a"), -2);
    EXPECT_EQ(findLexWord(lex, "a"), 0);
    EXPECT_EQ(lexWord(lex, 2), nullptr);
    EXPECT_EQ(activeWords(lex), 2);
    EXPECT_EQ(totalWords(lex), 3);
    EXPECT_EQ(printed(lex), "b\nc\n");
    EXPECT_EQ(written(lex), "b\nc\n");
    EXPECT_EQ(getLexWord(lex, "a"), 2);
    EXPECT_EQ(activeWords(lex), 3);
    EXPECT_EQ(getLexWord(lex, "d"), 4);
}

TEST_F(LexiconTest, RemovingAnAbsentOrRemovedWordChangesNothing) {
    add({"b", "a"});
    EXPECT_EQ(removeLexWord(lex, "zz"), 0);
    EXPECT_EQ(removeLexWord(lex, "a"), -2);
    EXPECT_EQ(removeLexWord(lex, "a"), 0);
    EXPECT_EQ(activeWords(lex), 1);
    EXPECT_EQ(findLexWord(lex, "a"), 0);
    EXPECT_EQ(lexWord(lex, 2), nullptr);
}

TEST_F(LexiconTest, RemovedWordDoesNotHideOthersByNumber) {
    add({"m", "c", "x", "a", "d"});
    removeLexWord(lex, "c");  // the subtree below c still holds a and d
    EXPECT_STREQ(lexWord(lex, 4), "a");
    EXPECT_STREQ(lexWord(lex, 5), "d");
}

TEST_F(LexiconTest, ListIsSortedWithoutRegardToCaseAndLeavesRemovedWordsOut) {
    add({"delta", "Bravo", "alpha", "Charlie", "echo"});
    removeLexWord(lex, "echo");
    const char** words = listLexicon(lex);
    std::vector<std::string> got(words, words + activeWords(lex));
    std::free(words);
    EXPECT_EQ(got, (std::vector<std::string>{"alpha", "Bravo", "Charlie", "delta"}));
}

TEST_F(LexiconTest, KeepsItsOwnCopyOfEveryWord) {
    char buffer[8];
    std::strcpy(buffer, "one");
    getLexWord(lex, buffer);
    std::strcpy(buffer, "two");
    getLexWord(lex, buffer);
    EXPECT_STREQ(lexWord(lex, 1), "one");
    EXPECT_STREQ(lexWord(lex, 2), "two");
}

TEST_F(LexiconTest, ThousandsOfWordsAddedInSortedOrder) {
    const int count = 6000;
    char word[16];
    for (int k = 0; k < count; k++) {
        std::snprintf(word, sizeof word, "w%06d", k);
        ASSERT_EQ(getLexWord(lex, word), k + 1);
    }
    std::snprintf(word, sizeof word, "w%06d", count - 1);
    EXPECT_EQ(findLexWord(lex, word), count);
    EXPECT_STREQ(lexWord(lex, count), word);
    EXPECT_EQ(printed(lex).size(), static_cast<size_t>(count) * 8);
}

}  // namespace
