// The run sequence, in both modes: with no argument the menus and the data-file
// prompt set the run; with arguments the command line does.
#pragma once

// Runs one whole run and returns the exit status: 0 when the chain ran to its
// end, InterruptWatch::EXIT_STATUS when an interrupt stopped it. Errors that
// stop the run are thrown (FatalError, UsageError) and reported by main.
int runProgram(int argc, const char* const* argv);
