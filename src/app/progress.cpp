/*
 * Turns iteration counts and clock readings into a one-line status that is redrawn in place. Each
 * drawing passes the time since construction to progressText, pads the text over the previous one
 * and flushes it. The constructor draws the first line at zero elapsed time, so it shows only the
 * share.
 */
#include "app/progress.h"

#include <cmath>

std::string progressText(long long iterationsDone, long long totalIterations, double elapsedSeconds) {
    double share = totalIterations > 0 ? 100.0 * static_cast<double>(iterationsDone) / totalIterations : 100.0;
    char text[160];
    // Without elapsed time or a finished iteration there is no rate to divide by, so only the
    // share is given.
    if (elapsedSeconds <= 0 || iterationsDone <= 0) {
        std::snprintf(text, sizeof text, "%6.1f%% done", share);
        return text;
    }
    double rate = iterationsDone / elapsedSeconds;
    // The average rate so far is assumed to hold: 1000000 of 3000000 iterations in 100 s give
    // 10000 per second and 200 s left, shown as "3m 20s".
    long long left = std::llround((totalIterations - iterationsDone) / rate);
    if (left < 0) left = 0;
    long long hours = left / 3600, minutes = left / 60 % 60, seconds = left % 60;
    char remaining[64];
    if (hours > 0)
        std::snprintf(remaining, sizeof remaining, "%lldh %02lldm %02llds", hours, minutes, seconds);
    else if (minutes > 0)
        std::snprintf(remaining, sizeof remaining, "%lldm %02llds", minutes, seconds);
    else
        std::snprintf(remaining, sizeof remaining, "%llds", seconds);
    std::snprintf(text, sizeof text, "%6.1f%% done, %.0f iterations/s, %s left", share, rate, remaining);
    return text;
}

double ProgressLine::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressLine::ProgressLine(std::FILE* out, int totalIterations, Clock clock)
    : out_(out), totalIterations_(totalIterations), clock_(std::move(clock)) {
    start_ = clock_();
    lastDrawn_ = start_;
    draw(0, start_);
}

void ProgressLine::check(int iteration) {
    double now = clock_();
    if (now - lastDrawn_ < REDRAW_SECONDS) return;
    // Iterations count from 0, so the number done is one more; widening first keeps the addition
    // from overflowing int.
    draw(static_cast<long long>(iteration) + 1, now);
}

void ProgressLine::finish(int iterationsCompleted) {
    draw(iterationsCompleted, clock_());
    std::fputc('\n', out_);
    std::fflush(out_);
}

// "\r" goes back to the start of the line; spaces cover the rest of a longer
// earlier line.
void ProgressLine::draw(long long iterationsDone, double now) {
    std::string text = progressText(iterationsDone, totalIterations_, now - start_);
    std::size_t length = text.size();
    if (length < lastLength_) text.append(lastLength_ - length, ' ');
    // The length before padding is kept, since the padding has already blanked the rest.
    lastLength_ = length;
    std::fprintf(out_, "\r%s", text.c_str());
    std::fflush(out_);
    lastDrawn_ = now;
}
