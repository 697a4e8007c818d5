// What the run tells about the data before the chain: the data summary on the
// terminal and the first lines of the results file.
#pragma once

#include <cstdio>

// The notice and, when the settings flag is 1, the block of run parameters.
void writeResultsPreamble(FILE* out);

// The line printed on the terminal once the data file has been read.
void printReadDoneLine();

// When the pdata flag is 1: the loci and every individual's genotypes as read,
// population by population.
void writeGenotypeListing(FILE* out);

// The alleles of every locus, the run banner and the counts of individuals,
// loci, populations and alleles.
void printDataSummary();
