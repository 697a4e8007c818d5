// The posterior sections of the results file, written after the chain.
#pragma once

#include <cstdio>

// Summary of the log-likelihood ring, formed by writeLikelihoodFrequencies.
extern int numpasses;                          // ring slots summarised
extern double loglikmtmin, loglikmtmax;        // range of the ancestry/migration ring (max + 0.0001)
extern double loglikgenomin, loglikgenomax;    // range of the genotype ring (max + 0.0001)
extern int likmthist[21], likgenohist[21];     // bins 1 .. 20

// Appends every section under its flag to the results file outfile.
void writeResults();

// The always-written likelihood-frequency section and the change-count section.
void writeLikelihoodFrequencies(FILE* out);
void writeChangeCounts(FILE* out);
