/*
 * Checks the progress text for given counts and times, then the line that draws it on a stream.
 * The line gets a clock function instead of real time; the test moves a local variable that the
 * function returns, so the draws are the same on each run. The expected lines are built with
 * progressText itself, whose wording the first test pins down.
 */
#include "app/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(ProgressText, ShareRateAndTimeLeft) {
    struct Case {
        long long done, total;
        double seconds;
        const char* text;
    };
    // 1260000 iterations in 20 s make 63000 per second, and the 1740000 left need 27.6 s, shown as
    // 28s. In the fourth case 2999000 left at 100 per second are 29990 s, or 8h 19m 50s. With
    // nothing done there is no rate to estimate from, so rate and time are left out; a total of 0
    // counts as finished.
    const Case cases[] = {
        {0, 3000000, 0.0, "   0.0% done"},
        {1260000, 3000000, 20.0, "  42.0% done, 63000 iterations/s, 28s left"},
        {300000, 3000000, 30.0, "  10.0% done, 10000 iterations/s, 4m 30s left"},
        {1000, 3000000, 10.0, "   0.0% done, 100 iterations/s, 8h 19m 50s left"},
        {3000000, 3000000, 60.0, " 100.0% done, 50000 iterations/s, 0s left"},
        {0, 0, 1.0, " 100.0% done"},
    };
    for (const Case& c : cases) EXPECT_EQ(progressText(c.done, c.total, c.seconds), c.text);
}

// Leaves the file open, and the caller closes it.
std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// The clock is read once every CHECK_EVERY iterations only, and the line is
// redrawn in place at most every REDRAW_SECONDS.
TEST(ProgressLine, ReadsTheClockRarelyAndRedrawsInPlace) {
    std::FILE* out = std::tmpfile();
    double now = 100.0;
    int readings = 0;
    const int total = 10 * ProgressLine::CHECK_EVERY;
    // The clock captures by reference, so raising now moves time for the line and readings counts
    // each look at it.
    ProgressLine line(out, total, [&] {
        readings++;
        return now;
    });
    // The one reading on construction fixes the start time.
    EXPECT_EQ(readings, 1);
    for (int i = 0; i < 3 * ProgressLine::CHECK_EVERY; i++) {
        now += 0.001;
        line.iterationDone(i);
    }
    // One reading at the start and one for each of the three full blocks of CHECK_EVERY
    // iterations. This is checked before finish, so a reading made there would not count.
    EXPECT_EQ(readings, 4);
    line.finish(3 * ProgressLine::CHECK_EVERY);
    std::string text = contents(out);
    std::fclose(out);
    std::string first = "\r" + progressText(0, total, 0);
    EXPECT_EQ(text.rfind(first, 0), 0u);
    // 4.096 s at the first check: redrawn; 8.192 s and 12.288 s: redrawn; then finish.
    std::size_t draws = 0;
    // Each draw starts with one carriage return, so counting them counts draws: the first line,
    // three redraws and the finish.
    for (char c : text) draws += c == '\r';
    EXPECT_EQ(draws, 5u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ProgressLine, ShorterLineCoversTheLongerOne) {
    std::FILE* out = std::tmpfile();
    double now = 0.0;
    ProgressLine line(out, 1000000, [&] { return now; });
    now = 1.0;
    line.finish(10);  // "0.0% done, 10 iterations/s, ..." after the short first line
    std::string text = contents(out);
    std::fclose(out);
    std::string first = progressText(0, 1000000, 0);
    std::string second = progressText(10, 1000000, 1.0);
    // The expected text below has no blanks after the second line, which is right only while that
    // line is long enough to cover the first by itself. This assertion holds that condition.
    ASSERT_GT(second.size(), first.size());
    EXPECT_EQ(text, "\r" + first + "\r" + second + "\n");
}

}  // namespace
