#include "app/interrupt.h"

#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

// What the handler sees. A signal handler can reach only such flags (of type
// volatile sig_atomic_t) and fixed buffers; the InterruptWatch that installs
// the handler is their one owner.
volatile std::sig_atomic_t chainRunning = 0;
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t haveFileToRemove = 0;
char fileToRemove[PATH_MAX + 1];

struct sigaction earlierInterrupt, earlierTerminate;

void onInterrupt(int) {
    if (chainRunning && !stopAsked) {
        stopAsked = 1;
        return;
    }
    if (haveFileToRemove) unlink(fileToRemove);
    _exit(InterruptWatch::EXIT_STATUS);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    chainRunning = 0;
    stopAsked = 0;
    haveFileToRemove = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESTART;  // a write cut by the first interrupt goes on
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &earlierInterrupt);
    sigaction(SIGTERM, &action, &earlierTerminate);
}

InterruptWatch::~InterruptWatch() {
    sigaction(SIGINT, &earlierInterrupt, nullptr);
    sigaction(SIGTERM, &earlierTerminate, nullptr);
    haveFileToRemove = 0;
    chainRunning = 0;
}

void InterruptWatch::removeOnAbruptStop(const std::string& path) {
    haveFileToRemove = 0;  // the handler never reads a half-copied name
    if (path.empty() || path.size() > PATH_MAX) return;
    std::memcpy(fileToRemove, path.c_str(), path.size() + 1);
    haveFileToRemove = 1;
}

void InterruptWatch::chainStarts() { chainRunning = 1; }

void InterruptWatch::chainEnds() { chainRunning = 0; }

bool InterruptWatch::stopRequested() const { return stopAsked != 0; }
