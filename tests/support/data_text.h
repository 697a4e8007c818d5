// Data sets for the tests, written as the text of a genotype data file and
// read by the program's reader, so that every table is sized as in a run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/genotypes.h"

// A data file of numbered names: individuals i1, i2, ..., populations p1 ..
// pK, loci L1 .. LL and at each locus alleles a0, a1, ... (allele k of the
// chain is the name ak). The first individual's first records name every
// population and every allele of every locus in order, so that the reader
// numbers them as here and counts every allele even when no genotype kept
// holds it; its last records, like everyone's, are its real genotypes.
class DataText {
public:
    DataText(int numPopulations, std::vector<int> alleleCounts)
        : numPopulations_(numPopulations), alleleCounts_(std::move(alleleCounts)) {}

    int numLoci() const { return static_cast<int>(alleleCounts_.size()); }

    // A new individual sampled in the population, with one pair per locus
    // (alleles from 0; pairs not given are (0, 0)). Returns its number.
    int add(int sampled, std::vector<std::pair<int, int>> pairs = {}) {
        pairs.resize(alleleCounts_.size(), {0, 0});
        individuals_.push_back({sampled, std::move(pairs), std::vector<bool>(alleleCounts_.size(), false)});
        return static_cast<int>(individuals_.size());
    }

    // The genotype is written with missing codes.
    void markMissing(int ind, int locus) { individuals_[ind - 1].missing[locus - 1] = true; }

    std::string text() const {
        std::string text;
        if (individuals_.empty()) return text;
        for (int p = 1; p <= numPopulations_; p++) text += "i1 p" + std::to_string(p) + " L1 a0 a0\n";
        for (int l = 1; l <= numLoci(); l++) {
            const int n = alleleCounts_[l - 1];
            for (int a = 0; a < n; a += 2) text += record(1, 1, l, allele(a), allele(a + 1 < n ? a + 1 : a));
        }
        for (size_t i = 0; i < individuals_.size(); i++) {
            const Planned& ind = individuals_[i];
            for (int l = 1; l <= numLoci(); l++) {
                const std::pair<int, int>& pair = ind.pairs[l - 1];
                const bool missing = ind.missing[l - 1];
                text += record(static_cast<int>(i) + 1, ind.sampled, l, missing ? "0" : allele(pair.first),
                               missing ? "0" : allele(pair.second));
            }
        }
        return text;
    }

    DataSet read() const { return readDataSet(text(), nullptr); }

private:
    struct Planned {
        int sampled;
        std::vector<std::pair<int, int>> pairs;
        std::vector<bool> missing;
    };

    static std::string allele(int a) { return "a" + std::to_string(a); }
    static std::string record(int ind, int pop, int locus, const std::string& first, const std::string& second) {
        return "i" + std::to_string(ind) + " p" + std::to_string(pop) + " L" + std::to_string(locus) + " " + first +
               " " + second + "\n";
    }

    int numPopulations_;
    std::vector<int> alleleCounts_;
    std::vector<Planned> individuals_;
};
