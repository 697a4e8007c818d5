// What the run tells about the data before the chain: the data summary on the
// terminal and the genotype listing of the results file.
#pragma once

#include <cstdio>

#include "data/dataset.h"

// The line printed on the terminal once the data file has been read.
void printReadDoneLine(std::FILE* terminal);

// The loci and every individual's genotypes as read, population by population.
void writeGenotypeListing(std::FILE* out, const DataSet& data);

// The alleles of every locus, the run banner and the counts of individuals,
// loci, populations and alleles.
void printDataSummary(std::FILE* terminal, const DataSet& data);
