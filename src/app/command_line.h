// The command line of a run without menus: zaravevezo [OPTIONS] DATAFILE.
#pragma once

#include <stdexcept>
#include <string>

#include "app/settings.h"

inline constexpr const char* PROGRAM_VERSION = "2.0.0";

// A command line that cannot be used: the message names the option; the
// program prints it after "Error: ", then the usage, and exits with status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion };
    Action action = Action::Run;
    Settings settings;
};

// Reads the arguments after the program's name (argv[0] is skipped). Values
// not given keep the menus' defaults; the progress line is on by default when
// standard error is a terminal. Throws UsageError.
CommandLine parseCommandLine(int argc, const char* const* argv, bool stderrIsTerminal);

// The options and what they do, for --help and after a usage error.
std::string usageText();
