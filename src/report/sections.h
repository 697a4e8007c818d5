// The sections of the results file: a section is written when its flag is exactly 1.
#pragma once

struct OutputSections {
    int settings = 1;               // the run parameters
    int genotypes = 1;              // the loci and genotypes as read
    int alleleFrequencies = 1;      // mean and sd of every allele frequency
    int inbreeding = 1;             // mean and sd of every F
    int assignments = 1;            // each individual's ancestry counts
    int missingGenotypes = 1;       // the alleles imputed for missing genotypes
    int populationAssignments = 0;  // ancestry counts summed over populations
    int migrationRates = 1;         // mean and sd of every migration rate
    int changeCounts = 1;           // accepted changes of the three moves
    int frequencyBins = 0;          // histograms in 0.05 intervals
};
