// The progress line on standard error while the chain runs: share done,
// iterations per second and time left, redrawn in place.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

// The text of the line after iterationsDone of totalIterations in elapsedSeconds,
// for example "  42.0% done, 61234 iterations/s, 27m 15s left".
std::string progressText(long long iterationsDone, long long totalIterations, double elapsedSeconds);

class ProgressLine {
public:
    using Clock = std::function<double()>;  // seconds since some fixed moment

    // The clock is read only every CHECK_EVERY iterations, so that the line
    // costs nothing beside an iteration of the chain.
    static constexpr int CHECK_EVERY = 4096;
    static constexpr double REDRAW_SECONDS = 0.5;

    ProgressLine(std::FILE* out, int totalIterations, Clock clock = steadySeconds);

    // After iteration number `iteration` (from 0) has completed.
    void iterationDone(int iteration) {
        if (--untilCheck_ > 0) return;
        untilCheck_ = CHECK_EVERY;
        check(iteration);
    }

    // Draws the line for the iterations completed and ends it, so that what
    // follows on standard error starts on a line of its own.
    void finish(int iterationsCompleted);

    static double steadySeconds();

private:
    void check(int iteration);
    void draw(long long iterationsDone, double now);

    std::FILE* out_;
    int totalIterations_;
    Clock clock_;
    double start_;
    double lastDrawn_;
    int untilCheck_ = CHECK_EVERY;
    std::size_t lastLength_ = 0;
};
