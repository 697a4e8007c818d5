// The genotype data file reader, the sample table and the name tables.
#pragma once

#include <cstdint>
#include <cstdio>

#include "data/lexicon.h"

// Capacities of the fixed tables. Individuals, populations and loci are
// numbered from 1 (slot 0 stays empty); alleles from 0 in the chain.
constexpr int MAXINDS = 6000;
constexpr int MAXPOPS = 20;
constexpr int MAXLOCI = 40;
constexpr int MAXALLELES = 40;

// One sampled individual: 83 signed 32-bit words.
struct gdata {
    int32_t geno[MAXLOCI][2];  // allele pair at each locus; slot 0 unused
    int32_t ancpop;            // population of the individual's ancestry
    int32_t age;               // migrant generation: 0 resident, 2 second-generation migrant
    int32_t samppop;           // population in which the individual was sampled
};
static_assert(sizeof(gdata) == 83 * sizeof(int32_t), "gdata is 83 words");

extern gdata genosample[MAXINDS];  // the sample table; record i is individual i

extern int numinds;
extern int numpops;
extern int numloci;
extern int numalleles[MAXLOCI];
extern int missingdata;                   // number of flagged datagone entries
extern int indmissing[MAXINDS];           // 1 when individual i has a missing genotype
extern int datagone[MAXINDS][MAXLOCI];    // 1 where the genotype of i at l is missing

// Name tables, kept to the end of the run.
extern Lexicon* individualNames;
extern Lexicon* populationNames;
extern Lexicon* locusNames;
extern Lexicon* alleleNames[MAXLOCI];

// The three missing-allele codes.
extern const char* missing1;
extern const char* missing2;
extern const char* missing3;

// Clears indmissing and datagone before a data file is read.
void clearMissingDataMarks();

// Asks for the data file ("Name of input file: ") until one opens; returns it open for reading.
FILE* promptDataFile();

// Reads the open data file in two passes and closes it: numbers the names, counts
// individuals, populations, loci and alleles, refuses a file beyond the capacities,
// and keeps each individual's population and genotypes in the reader's work tables.
// Sets numinds, numpops, numloci, numalleles, indmissing, datagone and missingdata.
void readGenotypeFile(FILE* file);

// Copies the reader's work tables into genosample: samppop, and at every locus with a
// record the two allele numbers counted from 1 (a missing allele becomes allele 1).
void fillSampleTable();

// Stops the run unless the chain can work on the data: at least two populations,
// and at every locus at least one allele that is not a missing code.
void requireUsableData();

// The reader's work tables, for the listings.
int firstPassAlleleCount(int locus);       // distinct alleles of the locus found in the first pass
int individualPopulation(int ind);         // population of the individual's last record
bool genotypeRead(int ind, int locus);     // the file has a record of the individual at the locus
const int* readAllelePair(int ind, int locus);  // the pair as read, allele numbers from 0
int populationSize(int pop);               // individuals counted in the population
const int* populationMembers(int pop);     // their numbers, increasing

// Releases the name tables and work tables and zeroes every table of the reader,
// so that another data file can be read (used by tests).
void resetGenotypeData();
