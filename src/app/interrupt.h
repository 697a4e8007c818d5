// Interrupts (SIGINT, SIGTERM) during a run. While the chain runs, the first
// one asks it to stop at the end of the current iteration, so that the
// samples taken so far are written; a second one, or one at any other time
// the watch is installed, stops the program at once with exit status 130,
// removing the unfinished results file first.
#pragma once

#include <string>

class InterruptWatch {
public:
    // Installs the handlers; only one watch may exist at a time, since a
    // signal handler can reach nothing but the program-wide flags behind it.
    InterruptWatch();
    // Puts the earlier handlers back.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The file removed when the program stops at once (empty: none).
    void removeOnAbruptStop(const std::string& path);

    // Between these two, a first interrupt only asks the chain to stop.
    void chainStarts();
    void chainEnds();

    // True once an interrupt has asked the chain to stop.
    bool stopRequested() const;

    static constexpr int EXIT_STATUS = 130;
};
