/*
 * Feeds prepared replies to a Dialogue from one temporary stream, collects its prompts in a
 * second, and checks both the settings that result and the exact text printed. The tests start
 * with single replies (numbers, words, long lines) and go on to whole menu sessions, where the
 * script alternates option numbers and values and 11 leaves the menu. The fixture owns both
 * streams and a Dialogue only receives their pointers, so a dialogue is good only until the next
 * call of type() or clearTerminal(). Prompts from successive dialogues pile up in the same
 * terminal stream unless it is cleared.
 */
#include "app/menus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "data/fatal_error.h"

namespace {

// Replies typed in advance and the terminal the prompts go to, both in memory.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        replies = std::tmpfile();
        terminal = std::tmpfile();
        ASSERT_NE(replies, nullptr);
        ASSERT_NE(terminal, nullptr);
    }
    void TearDown() override {
        std::fclose(replies);
        std::fclose(terminal);
    }

    // Replaces the replies by the text.
    Dialogue type(const std::string& text) {
        std::fclose(replies);
        replies = std::tmpfile();
        std::fputs(text.c_str(), replies);
        std::rewind(replies);
        return Dialogue(replies, terminal);
    }

    // Must run before type(), because a Dialogue made earlier would still hold the pointer closed
    // here.
    void clearTerminal() {
        std::fclose(terminal);
        terminal = std::tmpfile();
    }

    // Gives everything printed since the terminal stream was created or last cleared. Reading runs
    // to the end of the file, so a second call returns the same text again.
    std::string shown() {
        std::fflush(terminal);
        std::string text;
        std::rewind(terminal);
        for (int c; (c = std::fgetc(terminal)) != EOF;) text += static_cast<char>(c);
        return text;
    }

    std::FILE* replies = nullptr;
    std::FILE* terminal = nullptr;
    Settings settings;
};

TEST_F(MenuTest, NumberRepliesKeepTheValueWhenTheyHoldNoNumber) {
    struct Case {
        const char* reply;
        int expected;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is not
    // a digit, so "  -12 5" gives -12. In "- 3" the blank parts the sign from the digit, and no
    // number is found. The lowest int is written as -2147483647 - 1 because 2147483648 alone does
    // not fit an int.
    const Case cases[] = {{"2500abc\n", 2500}, {"abc\n", 77},    {"\n", 77},  {"  -12 5\n", -12},
                          {"+3\n", 3},         {"- 3\n", 77},    {"-0\n", 0}, {"2147483647\n", 2147483647},
                          {"-2147483648\n", -2147483647 - 1}, {"7", 7} /* last line without a newline */};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Dialogue dialogue = type(c.reply);
        // A start value that no reply contains tells "kept" apart from a stored 0.
        int value = 77;
        dialogue.readIntReply(value);
        EXPECT_EQ(value, c.expected);
    }
    // The terminal is never cleared in the loop, so this one check covers every case: a reply
    // without a number is passed over in silence.
    EXPECT_EQ(shown(), "");
}

// "%d" would store a wrapped value (99999999999999999999 became -1).
TEST_F(MenuTest, NumberTooLargeForAnIntegerKeepsTheValueAndSaysSo) {
    // Two replies lie just one past either end of the int range. 4294967296 is 2 to the power 32,
    // which would wrap to a harmless-looking 0, and its leading blanks and trailing letters do not
    // hide the overflow.
    for (const char* reply : {"99999999999999999999\n", "2147483648\n", "-2147483649\n", "  4294967296xyz\n"}) {
        SCOPED_TRACE(reply);
        clearTerminal();
        Dialogue dialogue = type(reply);
        int value = 77;
        dialogue.readIntReply(value);
        EXPECT_EQ(value, 77);
        EXPECT_EQ(shown(), NUMBER_TOO_LARGE);
    }
}

TEST_F(MenuTest, WordReplyTakesTheFirstWord) {
    std::string name = "old.txt";
    // One read uses up a whole line: if " results.txt" stayed behind, the second read would return
    // it instead of keeping "my". The empty line and the line of blanks hold no word and leave the
    // name alone.
    Dialogue dialogue = type("my results.txt\n\n  \t\n");
    dialogue.readWordReply(name);
    EXPECT_EQ(name, "my");
    dialogue.readWordReply(name);
    EXPECT_EQ(name, "my");
    dialogue.readWordReply(name);
    EXPECT_EQ(name, "my");
}

TEST_F(MenuTest, ReplyOf99CharactersOrMoreIsSplit) {
    // One read takes at most 99 characters, the newline included. 98 letters and their newline
    // just fit; 99 letters fill the reply and leave the newline to be read as an empty reply of
    // its own; after the 99 c's the remaining "42" is taken as the next answer.
    Dialogue dialogue =
        type(std::string(98, 'a') + "\n" + std::string(99, 'b') + "\n" + std::string(99, 'c') + "42\n");
    dialogue.readReply();
    EXPECT_EQ(std::string(dialogue.reply()), std::string(98, 'a') + "\n");
    dialogue.readReply();
    EXPECT_EQ(std::string(dialogue.reply()), std::string(99, 'b'));
    dialogue.readReply();
    EXPECT_EQ(std::string(dialogue.reply()), "\n");
    dialogue.readReply();
    EXPECT_EQ(std::string(dialogue.reply()), std::string(99, 'c'));
    int value = 0;
    dialogue.readIntReply(value);
    EXPECT_EQ(value, 42);
}

TEST_F(MenuTest, RunParameterMenuChangesParametersUntilContinue) {
    // The script is option, value, option, value. Option 9 takes no value: if it did, it would
    // swallow the 11 and the input would end inside the menu with an error.
    Dialogue dialogue = type("1\n5\n2\n0\n3\n0\n4\n-4\n5\n35\n6\n20\n7\n5\n8\nres.txt\n9\n11\n");
    runParameterMenu(dialogue, settings);
    EXPECT_EQ(settings.run.seedWord, -5);
    EXPECT_EQ(settings.run.iterations, 0);
    EXPECT_EQ(settings.run.samplingInterval, 2000);  // 0 is refused
    EXPECT_EQ(settings.run.burnin, -4);
    EXPECT_EQ(settings.run.stepAlleleFrequency, 35);
    EXPECT_EQ(settings.run.stepMigration, 20);
    EXPECT_EQ(settings.run.stepInbreeding, 5);
    EXPECT_EQ(settings.resultsFile, "res.txt");
    // Steps are entered in hundredths, so 35 becomes 0.35. The comparisons are exact, so the
    // conversion has to give the very double that the literal denotes.
    StepSizes steps = StepSizes::from(settings.run);
    EXPECT_EQ(steps.alleleFrequency, 0.35);
    EXPECT_EQ(steps.migrationInitial, 0.2);
    EXPECT_EQ(steps.inbreeding, 0.05);
    EXPECT_NE(shown().find("The sampling frequency cannot be 0.\n"), std::string::npos);
}

// The reply goes into the state word, which is then negated whatever the reply.
TEST_F(MenuTest, SeedReplyIsStoredThenNegated) {
    struct Case {
        const char* replies;
        int seedWord;
    };
    // The state word starts at -10, which the menu displays as 10. "none" and 99999999999 store
    // nothing, yet the negation still happens and leaves 10; -7 is stored and becomes 7.
    const Case cases[] = {{"1\nnone\n11\n", 10},
                          {"1\n-7\n11\n", 7},
                          {"1\n-2147483648\n11\n", -2147483647 - 1},  // has no negative: wraps to itself
                          {"1\n99999999999\n11\n", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        // Each case needs new settings, since the negated word of one case would otherwise be the
        // starting word of the next.
        Settings fresh;
        Dialogue dialogue = type(c.replies);
        runParameterMenu(dialogue, fresh);
        EXPECT_EQ(fresh.run.seedWord, c.seedWord);
    }
}

TEST_F(MenuTest, RunParameterMenuTextsAndTheChainLengthWarning) {
    // A burn-in of 3000001 exceeds the 3000000 iterations, which brings up the warning. It comes
    // again after the seed reply, although that reply changes nothing about the lengths.
    Dialogue dialogue = type("4\n3000001\n1\n99999999999\n11\n");
    runParameterMenu(dialogue, settings);
    const std::string menu = "1) Seed is 10\n"
                             "2) Number of iterations is 3000000\n"
                             "3) Sampling frequency is 2000\n"
                             "4) Length of the burn-in is 999999\n"
                             "5) Delta value for allele frequency is 15\n"
                             "6) Delta value for migration rate is 15\n"
                             "7) Delta value for F is 15\n"
                             "8) Name of output file is output.txt\n"
                             "11) Continue\n\n"
                             "What option would you like?  ";
    const std::string warning =
        "\nThe number of iterations should be greater than both the sampling frequency and the burn-in "
        "length!!\n\n";
    // The later menus are derived from the first by replacing the one value that changed. The
    // unreadable seed still flips the sign of the word, so the menu goes from "Seed is 10" to
    // "Seed is -10".
    std::string afterBurnin = menu;
    afterBurnin.replace(afterBurnin.find("999999"), 6, "3000001");
    std::string afterSeed = afterBurnin;
    afterSeed.replace(afterSeed.find("Seed is 10"), 10, "Seed is -10");
    // The seed reply is followed by a newline that the burn-in reply does not get, hence the
    // additional "\n" after NUMBER_TOO_LARGE.
    EXPECT_EQ(shown(), "\n" + menu + "Input the desired length of the burn-in:  " + warning + "\n" + afterBurnin +
                           "Input a new seed (a positive integer):  " + NUMBER_TOO_LARGE + "\n" + warning + "\n" +
                           afterSeed);
}

TEST_F(MenuTest, OutputMenuSetsFlagsToAnyInteger) {
    // Option 10 is first set to 2; the empty reply keeps the choice at 10, so -1 then overwrites
    // the 2. Choices 0 and 12 are refused without asking for a value, and 11 leaves the menu.
    Dialogue dialogue = type("1\n0\n7\n1\n10\n2\n\n-1\n0\n12\n11\n");  // the empty reply repeats choice 10
    outputOptionsMenu(dialogue, settings);
    EXPECT_EQ(settings.sections.settings, 0);
    EXPECT_EQ(settings.sections.populationAssignments, 1);
    EXPECT_EQ(settings.sections.frequencyBins, -1);
    EXPECT_EQ(settings.sections.genotypes, 1);
    std::string text = shown();
    // A backward search limited to position 0 tests whether the text starts with this string.
    EXPECT_EQ(text.rfind("\n\nThe following statements allow you to set the types of information that will appear "
                         "in the output file output.txt.  Values set at 1 will be printed, and any other integer "
                         "will not be printed.  Input the number of the variable you would like to change.\n\n"
                         "1) User-defined settings is currently set at 1\n",
                         0),
              0u);
    // No newline separates the prompt from the redrawn menu, because the one the user types is not
    // echoed into the captured text.
    EXPECT_NE(text.find("Enter '1' to display the number of times each frequency falls within 0.05 intervals, any "
                        "other integer otherwise:  1) User-defined settings is currently set at 0\n"),
              std::string::npos);
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("Not a valid choice.  Please try again.\n"), 2u);  // 0 and 12
}

TEST_F(MenuTest, EndOfInputStopsTheRun) {
    // The input runs out at three different places: at the first choice, at the value option 2
    // asks for, and in the second menu after 11 has left the first. Without an error, a menu would
    // go on waiting for an 11 that cannot come.
    for (const char* text : {"", "2\n", "11\n"}) {
        SCOPED_TRACE(text);
        Dialogue dialogue = type(text);
        Settings fresh;
        try {
            runParameterMenu(dialogue, fresh);
            outputOptionsMenu(dialogue, fresh);
            // FAIL returns from the test and throws nothing, so the handler below cannot mistake
            // it for the expected error.
            FAIL() << "no error";
        } catch (const FatalError& error) {
            EXPECT_STREQ(error.what(), "unexpected end of input");
        }
    }
}

}  // namespace
