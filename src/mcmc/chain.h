// The state of the Markov chain: current values, their proposal copies and
// the current and proposed log-likelihoods; initChain and runChain.
#pragma once

#include "data/genotypes.h"

extern gdata genochange[MAXINDS];  // proposal copy of genosample
extern int popsums[MAXPOPS];       // individuals sampled in each population
extern double gampopsum;           // sum over populations of gammln(popsums + 1)

extern double pmat[MAXPOPS][MAXLOCI][MAXALLELES];   // allele frequencies [pop][locus][allele]
extern double nextp[MAXPOPS][MAXLOCI][MAXALLELES];  // proposal copy
extern double Fvalue[MAXPOPS];
extern double Fnew[MAXPOPS];
extern double migmat[MAXPOPS][MAXPOPS];   // [source][receiving]; each column sums to 1
extern double cmigmat[MAXPOPS][MAXPOPS];  // proposal copy

extern double indllgenold[MAXINDS][MAXLOCI];
extern double indllgennew[MAXINDS][MAXLOCI];
extern double likgenold, likgennew;
extern double likmtold, likmtnew;

// Constants of the chain.
extern double minfreq;   // 0.0
extern double maxminit;  // 0.25
extern double Finit;     // 0.1
extern int anc;          // 3 generation classes
extern int numdivsp, numdivsm, numdivsF;  // 20 bins per unit each

// Choices and scratch values of the latest proposals.
extern double rvx;
extern int cpop, cloc, callele, cind, cpopb, cmissingdata, pop2change, mcounter;
extern double modp, sumallfreq, allelesizemin, modF, modm, summadj, adjconst, migsizemin;
extern float likdataadj;
extern int pophists[MAXPOPS][MAXPOPS][5];

// Accepted proposals of the allele-frequency, F and migration-rate moves.
extern int pchange, Fchange, mchange;

// Converts the sample table, imputes missing genotypes, draws the starting
// state, prints the two starting log-likelihoods and fills the likelihood tables.
void initChain();

// Runs iterations 0 .. numits-1 with the five moves and the sampling step.
void runChain();

// Puts the whole chain state back to zero (for tests that run several chains).
void resetChainState();
