// TEMPORARY NOTE FOR DEVELOPERS (the lead removes it): before changing anything read /tmp/rules.md, the house rules, binding for everyone working in this tree now.
// The run sequence: banner, menus, data input, chain, results, closing lines.
#pragma once

// Runs one whole run and returns the exit status.
int runProgram();
