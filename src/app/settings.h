// Everything that decides a run: the run parameters and output sections that
// both the menus and the command line set, and what only the command line sets.
#pragma once

#include <string>

#include "mcmc/parameters.h"
#include "report/sections.h"

struct Settings {
    RunParameters run;
    OutputSections sections;
    std::string resultsFile = "output.txt";

    // Set only on the command line.
    std::string dataFile;      // the genotype data file (the dialogue asks for it instead)
    std::string traceFile;     // empty: no trace
    bool traceAlleles = false; // the trace also holds every allele frequency
    bool progress = false;     // a progress line on standard error while the chain runs
};

// The results file's sections by name, in the order of the output-options menu.
struct SectionName {
    const char* name;
    int OutputSections::*flag;
};

inline constexpr SectionName SECTION_NAMES[] = {
    {"settings", &OutputSections::settings},
    {"genotypes", &OutputSections::genotypes},
    {"allele-frequencies", &OutputSections::alleleFrequencies},
    {"inbreeding", &OutputSections::inbreeding},
    {"assignments", &OutputSections::assignments},
    {"missing-genotypes", &OutputSections::missingGenotypes},
    {"population-assignments", &OutputSections::populationAssignments},
    {"migration-rates", &OutputSections::migrationRates},
    {"changes", &OutputSections::changeCounts},
    {"frequency-bins", &OutputSections::frequencyBins},
};
inline constexpr int NUM_SECTIONS = sizeof SECTION_NAMES / sizeof SECTION_NAMES[0];
