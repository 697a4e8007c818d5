// Run parameters, derived step sizes, output flags and the results file:
// program-wide values that live for the whole run.
#pragma once

#include <cstdio>

#include "model/random.h"

// Run parameters (changed by the run-parameter menu).
extern int idum;          // state word of ran1; before the chain it holds the seed negated
extern int numits;        // number of iterations of the chain
extern int sampfreq;      // sampling interval
extern int burnin;        // burn-in length
extern int deltapinput;   // allele-frequency step size in hundredths
extern int deltaminput;   // migration-rate step size in hundredths
extern int deltaFinput;   // inbreeding step size in hundredths
extern char ofile[256];   // name of the results file

// Step sizes derived once the run-parameter menu ends.
extern double deltap;
extern double deltaminit;
extern double deltam;
extern double deltaF;

// Output flags: a part of the results file is written only when its flag is exactly 1.
extern int settings;
extern int pdata;
extern int allelepost;
extern int Fpost;
extern int assign;
extern int mdatapost;
extern int popassign;
extern int migpost;
extern int nchanges;
extern int Fafinal;

// The results file, open from just after the data file opens until the end.
extern FILE* outfile;

// Puts every run parameter and flag back to its start-up default.
void resetSettings();

// Derives deltap, deltaminit, deltam and deltaF from the entered integers.
void deriveStepSizes();


// Stops the run: "Error: " and the formatted message on standard error, exit status 1.
// Standard output is flushed first so that the transcript ends before the message.
[[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
