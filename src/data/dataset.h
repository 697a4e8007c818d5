// The data set: what the reader found in the genotype data file. It is filled
// once by readDataSet and read-only afterwards; every table is sized from the
// file. Individuals, populations and loci are numbered from 1 in order of
// first appearance; alleles from 0 in the pairs, from 1 in the name tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/lexicon.h"

// One genotype that the chain imputes: its individual and locus.
struct MissingGenotype {
    int individual;
    int locus;
};

class DataSet {
public:
    int numIndividuals() const { return numIndividuals_; }
    int numPopulations() const { return numPopulations_; }
    int numLoci() const { return numLoci_; }

    // Distinct alleles of the locus that are not a missing code.
    int alleleCount(int locus) const { return alleleCount_[locus]; }
    // The same count as found by the first pass (listed in the data summary).
    int firstPassAlleleCount(int locus) const { return firstPassAlleleCount_[locus]; }

    // The population of the individual's last record.
    int sampledPopulation(int ind) const { return sampledPopulation_[ind]; }
    // The individuals counted in population p, in increasing number.
    int populationSize(int pop) const { return populationStart_[pop + 1] - populationStart_[pop]; }
    const int* populationMembers(int pop) const { return populationMembers_.data() + populationStart_[pop]; }

    // True when the file has a record of the individual at the locus.
    bool genotypeRead(int ind, int locus) const { return recordSeen_[cell(ind, locus)] != 0; }
    // The pair as read, alleles from 0; a missing allele reads as 0.
    const int32_t* readPair(int ind, int locus) const { return &readPairs_[2 * cell(ind, locus)]; }

    // True where the genotype is missing: no record, or a missing first allele.
    bool isMissing(int ind, int locus) const { return missing_[cell(ind, locus)] != 0; }
    // True when the individual has at least one missing genotype.
    bool hasMissing(int ind) const { return individualHasMissing_[ind] != 0; }
    // The missing genotypes in their numbering order: individual outer, locus inner.
    int numMissing() const { return static_cast<int>(missingGenotypes_.size()); }
    const std::vector<MissingGenotype>& missingGenotypes() const { return missingGenotypes_; }

    // Names; an empty text where the table has no such word.
    const char* individualName(int ind) const;
    const char* populationName(int pop) const;
    const char* locusName(int locus) const;
    const char* alleleName(int locus, int numberFrom1) const;

    // The name tables themselves.
    const Lexicon& individualNames() const { return individualNames_; }
    const Lexicon& populationNames() const { return populationNames_; }
    const Lexicon& locusNames() const { return locusNames_; }
    const Lexicon& alleleNames(int locus) const { return alleleNames_[locus]; }

private:
    friend class DataSetReader;
    int cell(int ind, int locus) const { return ind * (numLoci_ + 1) + locus; }

    int numIndividuals_ = 0;
    int numPopulations_ = 0;
    int numLoci_ = 0;
    std::vector<int> alleleCount_;           // [locus], slot 0 unused
    std::vector<int> firstPassAlleleCount_;  // [locus], slot 0 unused
    std::vector<int> sampledPopulation_;     // [ind], slot 0 unused
    std::vector<int> populationStart_;       // members of p: populationMembers_[start[p] .. start[p + 1])
    std::vector<int> populationMembers_;
    std::vector<char> recordSeen_;           // [cell]
    std::vector<int32_t> readPairs_;         // [2 * cell + copy]
    std::vector<char> missing_;              // [cell]
    std::vector<char> individualHasMissing_; // [ind]
    std::vector<MissingGenotype> missingGenotypes_;
    Lexicon individualNames_;
    Lexicon populationNames_;
    Lexicon locusNames_;
    std::vector<Lexicon> alleleNames_;       // [locus], slot 0 unused
};
