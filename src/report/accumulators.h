// Posterior accumulators filled after burn-in by the sampling step.
#pragma once

#include "data/genotypes.h"

extern int counter;  // number of samples taken

extern int allfreqhis[MAXPOPS][MAXLOCI][MAXALLELES][200];
extern int Ffreqhis[MAXPOPS][200];  // bin b of population p at flat position 200*p + b
extern int mfreqhis[MAXPOPS][MAXPOPS][200];
extern double meannew[MAXPOPS][MAXLOCI][MAXALLELES], meanold[MAXPOPS][MAXLOCI][MAXALLELES];
extern double varnew[MAXPOPS][MAXLOCI][MAXALLELES], varold[MAXPOPS][MAXLOCI][MAXALLELES];
extern double meannewF[MAXPOPS], meanoldF[MAXPOPS], varnewF[MAXPOPS], varoldF[MAXPOPS];
extern double meannewm[MAXPOPS][MAXPOPS], meanoldm[MAXPOPS][MAXPOPS];
extern double varnewm[MAXPOPS][MAXPOPS], varoldm[MAXPOPS][MAXPOPS];
extern int anchist[MAXINDS][MAXPOPS][5];
extern int indallhist[MAXINDS][MAXLOCI][MAXALLELES];
extern double loglikmt4hist[2001], loglikgeno4hist[2001];
extern int counterliks;
extern int numpassthrough;
extern int pophist[MAXPOPS][MAXPOPS][5];
extern double bounda, boundb;

// Cell of bin b (1 - numdivsF .. numdivsF) of the F histogram of population p.
int& Ffreqbin(int p, int b);

// Adds the current chain state to the accumulators and writes range
// diagnostics into the results file.
void recordSample();

// Sums anchist over the individuals of each sampled population into pophist.
void formPophist();

// Puts every accumulator back to zero (for tests that run several chains).
void resetAccumulators();
