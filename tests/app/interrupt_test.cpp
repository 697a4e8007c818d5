#include "app/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

std::string makeFile() {
    char path[] = "/tmp/zaravevezo_interrupt_test_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    return path;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// While the chain runs, the first interrupt only asks it to stop, so that the
// samples taken so far can be written; the run goes on to do that.
TEST(InterruptWatch, FirstInterruptDuringTheChainAsksForAStop) {
    for (int sig : {SIGINT, SIGTERM}) {
        InterruptWatch watch;
        watch.chainStarts();
        EXPECT_FALSE(watch.stopRequested());
        std::raise(sig);
        EXPECT_TRUE(watch.stopRequested());
        watch.chainEnds();
    }
}

// Each case ends with an interrupt that stops the program at once: a second
// one during the chain, or one before the chain starts (reading the data) or
// after it ends (writing the results), when nothing waits for the end of an
// iteration. The unfinished results file goes with it; a committed one stays.
TEST(InterruptWatchDeathTest, InterruptThatStopsAtOnce) {
    struct Case {
        const char* when;
        void (*steps)(InterruptWatch&);
        bool fileRemoved;
    };
    const Case cases[] = {
        {"second during the chain",
         [](InterruptWatch& w) {
             w.chainStarts();
             std::raise(SIGINT);
             std::raise(SIGINT);
         },
         true},
        {"before the chain", [](InterruptWatch&) { std::raise(SIGTERM); }, true},
        {"after the chain",
         [](InterruptWatch& w) {
             w.chainStarts();
             w.chainEnds();
             std::raise(SIGINT);
         },
         true},
        {"after the commit",
         [](InterruptWatch& w) {
             w.removeOnAbruptStop("");
             std::raise(SIGINT);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        std::string file = makeFile();
        EXPECT_EXIT(
            {
                InterruptWatch watch;
                watch.removeOnAbruptStop(file);
                c.steps(watch);
                std::fprintf(stderr, "still running\n");
            },
            testing::ExitedWithCode(InterruptWatch::EXIT_STATUS), "^$");
        EXPECT_EQ(exists(file), !c.fileRemoved);
        std::remove(file.c_str());
    }
}

TEST(InterruptWatch, EarlierHandlersComeBackWhenTheWatchEnds) {
    std::signal(SIGINT, SIG_IGN);
    {
        InterruptWatch watch;
        watch.chainStarts();
        std::raise(SIGINT);
        EXPECT_TRUE(watch.stopRequested());
    }
    std::raise(SIGINT);  // ignored again, as before the watch
    InterruptWatch next;  // a new watch starts with no stop asked
    EXPECT_FALSE(next.stopRequested());
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace
