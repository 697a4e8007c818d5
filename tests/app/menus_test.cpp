#include "app/menus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "app/settings.h"

namespace {

// Makes the text the whole of standard input.
void typeInput(const std::string& text) {
    char path[] = "/tmp/zaravevezo_menus_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    ASSERT_NE(std::freopen(path, "r", stdin), nullptr);
    std::remove(path);  // stdin keeps the open file
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        option1 = option2 = 0;
        done = false;
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        std::fflush(stdout);
        shown = testing::internal::GetCapturedStdout();
    }
    std::string shown;
};

TEST_F(MenuTest, NumberRepliesKeepTheValueWhenTheyHoldNoNumber) {
    struct Case {
        const char* reply;
        int expected;
    };
    const Case cases[] = {{"2500abc\n", 2500}, {"abc\n", 77}, {"\n", 77},       {"  -12 5\n", -12},
                          {"+3\n", 3},         {"- 3\n", 77}, {"7", 7} /* last line without a newline */};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        typeInput(c.reply);
        int value = 77;
        readIntReply(&value);
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(MenuTest, WordReplyTakesTheFirstWord) {
    char name[256] = "old.txt";
    typeInput("my results.txt\n\n");
    readWordReply(name);
    EXPECT_STREQ(name, "my");
    readWordReply(name);
    EXPECT_STREQ(name, "my");
}

TEST_F(MenuTest, ReplyOf99CharactersOrMoreIsSplit) {
    typeInput(std::string(98, 'a') + "\n" + std::string(99, 'b') + "\n" + std::string(99, 'c') + "42\n");
    readReply();
    EXPECT_EQ(std::string(line), std::string(98, 'a') + "\n");
    readReply();
    EXPECT_EQ(std::string(line), std::string(99, 'b'));
    readReply();
    EXPECT_EQ(std::string(line), "\n");
    readReply();
    EXPECT_EQ(std::string(line), std::string(99, 'c'));
    int value = 0;
    readIntReply(&value);
    EXPECT_EQ(value, 42);
}

TEST_F(MenuTest, RunParameterMenuChangesParametersUntilContinue) {
    typeInput("1\n5\n2\n0\n3\n0\n4\n-4\n5\n35\n6\n20\n7\n5\n8\nres.txt\n9\n11\n");
    runParameterMenu();
    EXPECT_EQ(idum, -5);
    EXPECT_EQ(numits, 0);
    EXPECT_EQ(sampfreq, 2000);  // 0 is refused
    EXPECT_EQ(burnin, -4);
    EXPECT_EQ(deltapinput, 35);
    EXPECT_EQ(deltaminput, 20);
    EXPECT_EQ(deltaFinput, 5);
    EXPECT_STREQ(ofile, "res.txt");
    EXPECT_TRUE(done);
    deriveStepSizes();
    EXPECT_EQ(deltap, 0.35);
    EXPECT_EQ(deltam, 0.2);
    EXPECT_EQ(deltaminit, 0.2);
    EXPECT_EQ(deltaF, 0.05);
}

TEST_F(MenuTest, SeedReplyWithoutNumberNegatesTheOldSeed) {
    typeInput("1\nnone\n11\n");
    runParameterMenu();
    EXPECT_EQ(idum, 10);
}

TEST_F(MenuTest, OutputMenuSetsFlagsToAnyInteger) {
    typeInput("1\n0\n7\n1\n10\n2\n\n-1\n11\n");  // the empty reply repeats choice 10
    outputOptionsMenu();
    EXPECT_EQ(settings, 0);
    EXPECT_EQ(popassign, 1);
    EXPECT_EQ(Fafinal, -1);
    EXPECT_EQ(pdata, 1);
    EXPECT_TRUE(done);
}

TEST(MenuDeathTest, EndOfInputStopsTheRun) {
    typeInput("");
    EXPECT_EXIT(readReply(), testing::ExitedWithCode(1), "Error: unexpected end of input");
    typeInput("2\n");
    EXPECT_EXIT(runParameterMenu(), testing::ExitedWithCode(1), "Error: unexpected end of input");
}

}  // namespace
