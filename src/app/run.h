// The run sequence: banner, menus, data input, chain, results, closing lines.
#pragma once

// Runs one whole run and returns the exit status.
int runProgram();
