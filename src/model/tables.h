// The tables of the model, each sized from the data set: individuals,
// populations and loci numbered from 1 (slot 0 stays empty), alleles from 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// What the model knows of one individual's ancestry.
struct Individual {
    int32_t ancestry;    // population the individual's ancestry comes from
    int32_t generation;  // 0 resident, 2 second-generation migrant descendant
    int32_t sampled;     // population in which the individual was sampled
};

// A resident's genotype comes from its own population's frequencies and F.
inline bool isResident(const Individual& g) { return g.ancestry == g.sampled; }

// Allele pairs [individual][locus][copy].
class GenotypeTable {
public:
    GenotypeTable() = default;
    GenotypeTable(int numIndividuals, int numLoci)
        : numLoci_(numLoci), pairs_(2 * static_cast<size_t>(numIndividuals + 1) * (numLoci + 1), 0) {}
    int32_t* at(int ind, int locus) { return &pairs_[2 * (static_cast<size_t>(ind) * (numLoci_ + 1) + locus)]; }
    const int32_t* at(int ind, int locus) const {
        return &pairs_[2 * (static_cast<size_t>(ind) * (numLoci_ + 1) + locus)];
    }

private:
    int numLoci_ = 0;
    std::vector<int32_t> pairs_;
};

// One double per individual and locus: the genotype log-likelihood terms.
class CellTable {
public:
    CellTable() = default;
    CellTable(int numIndividuals, int numLoci)
        : numIndividuals_(numIndividuals), numLoci_(numLoci),
          cells_(static_cast<size_t>(numIndividuals + 1) * (numLoci + 1), 0.0) {}
    int numIndividuals() const { return numIndividuals_; }
    int numLoci() const { return numLoci_; }
    double* row(int ind) { return &cells_[static_cast<size_t>(ind) * (numLoci_ + 1)]; }
    const double* row(int ind) const { return &cells_[static_cast<size_t>(ind) * (numLoci_ + 1)]; }
    double& at(int ind, int locus) { return row(ind)[locus]; }
    double at(int ind, int locus) const { return row(ind)[locus]; }

private:
    int numIndividuals_ = 0;
    int numLoci_ = 0;
    std::vector<double> cells_;
};

// Where each locus's alleles start in a row of all the alleles of all loci.
class AlleleLayout {
public:
    AlleleLayout() = default;
    explicit AlleleLayout(const std::vector<int>& alleleCounts)  // [locus], slot 0 unused
        : offset_(alleleCounts.size() + 1, 0) {
        for (size_t l = 1; l < alleleCounts.size(); l++) offset_[l + 1] = offset_[l] + alleleCounts[l];
        if (alleleCounts.size() <= 1) offset_.assign(2, 0);
        total_ = offset_.back();
        largest_ = 0;
        for (size_t l = 1; l < alleleCounts.size(); l++)
            if (alleleCounts[l] > largest_) largest_ = alleleCounts[l];
    }
    int numLoci() const { return static_cast<int>(offset_.size()) - 2; }
    size_t offset(int locus) const { return offset_[locus]; }
    int count(int locus) const { return static_cast<int>(offset_[locus + 1] - offset_[locus]); }
    size_t total() const { return total_; }
    const size_t* offsets() const { return offset_.data(); }
    int largest() const { return largest_; }

private:
    std::vector<size_t> offset_;  // [locus] for loci 1 .. L, [L + 1] the total
    size_t total_ = 0;            // kept beside it: read at every lookup of the tables
    int largest_ = 0;
};

// A value per population, locus and allele: allele frequencies and their moments.
template <class T>
class AlleleTable {
public:
    AlleleTable() = default;
    AlleleTable(int numPopulations, const AlleleLayout& layout)
        : layout_(layout), values_(static_cast<size_t>(numPopulations + 1) * layout.total(), T()) {}
    T* at(int pop, int locus) { return &values_[pop * layout_.total() + layout_.offset(locus)]; }
    const T* at(int pop, int locus) const { return &values_[pop * layout_.total() + layout_.offset(locus)]; }
    void clear() { std::fill(values_.begin(), values_.end(), T()); }
    // Every allele of every locus of the population; locus l starts at layout.offset(l).
    T* population(int pop) { return &values_[pop * layout_.total()]; }
    const T* population(int pop) const { return &values_[pop * layout_.total()]; }

private:
    AlleleLayout layout_;
    std::vector<T> values_;
};

// A (K+1) x (K+1) table over pairs of populations, [row][column], stored
// column by column: the chain reads and writes the migration matrix a
// receiving population's column at a time, which then lies in a few cache
// lines rather than one line a row.
template <class T>
class PopulationMatrix {
public:
    // One row, its columns `side` apart.
    template <class U>
    class Row {
    public:
        Row(U* first, int side) : first_(first), side_(side) {}
        U& operator[](int column) const { return first_[static_cast<size_t>(column) * side_]; }

    private:
        U* first_;
        int side_;
    };

    PopulationMatrix() = default;
    explicit PopulationMatrix(int numPopulations)
        : side_(numPopulations + 1), values_(static_cast<size_t>(side_) * side_, T()) {}
    Row<T> operator[](int row) { return Row<T>(values_.data() + row, side_); }
    Row<const T> operator[](int row) const { return Row<const T>(values_.data() + row, side_); }

private:
    int side_ = 0;
    std::vector<T> values_;
};

// Counts of individuals by sampled population, ancestry population and
// generation (0 .. 2), stored generation by generation and then by sampled
// population: the migration move reads a sampled population's migrant
// descendants by source, which then lie side by side.
class ClassCounts {
public:
    ClassCounts() = default;
    explicit ClassCounts(int numPopulations)
        : side_(numPopulations + 1), counts_(static_cast<size_t>(side_) * side_ * 3, 0) {}
    int& operator()(int sampled, int ancestry, int generation) {
        return counts_[(static_cast<size_t>(generation) * side_ + sampled) * side_ + ancestry];
    }
    int operator()(int sampled, int ancestry, int generation) const {
        return counts_[(static_cast<size_t>(generation) * side_ + sampled) * side_ + ancestry];
    }
    void clear() { std::fill(counts_.begin(), counts_.end(), 0); }

private:
    int side_ = 0;
    std::vector<int> counts_;
};
