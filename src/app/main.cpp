#include <cstdio>
#include <new>

#include "app/command_line.h"
#include "app/run.h"
#include "data/fatal_error.h"

// Every error that stops the program is reported here, once: what the
// terminal has been shown comes first, then "Error: " and the message.
int main(int argc, char** argv) {
    try {
        return runProgram(argc, argv);
    } catch (const UsageError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n\n%s", error.what(), usageText().c_str());
        return 2;
    } catch (const FatalError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("Error: not enough memory\n", stderr);
        return 1;
    }
}
