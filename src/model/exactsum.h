// The genotype log-likelihood total kept as an exact running sum.
//
// The total is the strictly sequential sum of the per-individual, per-locus
// cells, individuals outer and loci inner, starting from +0. ExactSum keeps,
// for the current cells, the running total after every cell (cell order
// k = (i - 1) * numloci + (l - 1)) and the steps whose rounding was an exact
// tie. A proposal changes a few cells; from the first changed cell on, the
// proposed running total differs from the stored one by an offset d, and
// wherever both totals stay in one binade (power-of-two interval) without a
// tie step, adding the same cell to both rounds both alike, so d carries over
// without any addition. Only changed cells, tie steps and binade changes are
// added for real. The result is bit-identical to the literal sum of the
// modified table.
//
// The carry needs every stored running total to be non-increasing, so any
// NaN or positive cell (current or proposed) sends the proposal to the
// literal additions, from its first changed cell on (or from the bad cell),
// and counts a fallback. Once a proposed total reaches -inf with no NaN or
// positive cell left, the total is -inf. A NaN total is some NaN: the sign
// and payload a NaN sum carries depend on the compiler's operand order.
//
// One proposal is pending at a time. The arrays and tables a proposal reads
// its new values from must stay unchanged until accept() or reject(); a new
// proposal discards a pending one. accept() walks the same path again and
// stores what changed. All storage is allocated by the constructor for the
// largest table; build, propose, accept and reject allocate nothing. Not
// thread-safe: one per chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/genotypes.h"

struct ExactSumCounters {
    long long proposals = 0;
    long long fallbacks = 0;     // proposals summed by literal additions (NaN or positive cells)
    long long absorbed = 0;      // proposals settled as -inf once the running total reached it
    long long realSteps = 0;     // cells added for real while proposing
    long long carries = 0;       // runs of cells whose offset carried over without additions
    long long carriedCells = 0;  // cells covered by those runs
};

class ExactSum {
public:
    static constexpr int CAPACITY = (MAXINDS - 1) * (MAXLOCI - 1);

    ExactSum();

    // Takes table[i][l] for i = 1..numinds, l = 1..numloci as the current cells.
    void build(int numinds, int numloci, const double table[][MAXLOCI]);

    double total() const { return total_; }
    double cell(int i, int l) const { return cells_[cellIndex(i, l)]; }
    int cellIndex(int i, int l) const { return (i - 1) * numloci_ + (l - 1); }

    // Each returns the total of the current cells with the given ones replaced.
    // Cell indices, and individuals, strictly increasing.
    double proposeCells(int count, const int* cellIndices, const double* values);
    double proposeCell(int i, int l, double value);
    // Cells table[i][l] of locus l for the individuals inds[0..count-1].
    double proposeColumn(int l, int count, const int* inds, const double table[][MAXLOCI]);
    // Whole rows table[i][1..numloci] for the individuals inds[0..count-1].
    double proposeRows(int count, const int* inds, const double table[][MAXLOCI]);
    double proposeRow(int i, const double table[][MAXLOCI]);

    // The pending proposal becomes the current state, or is dropped.
    void accept();
    void reject();

    // Walks in, as accepted, the cells whose bits are set in marks (bit k of
    // word k / 64 for cell k), with their values in table[i][l]; returns the
    // new total.
    double commitMarked(const uint64_t* marks, const double table[][MAXLOCI]);

    // True while no current cell is NaN, positive or +inf.
    bool clean() const { return badCells_ == 0; }

    // Rebuilds everything from the cells and compares; on a mismatch returns
    // false and, when why is given, describes the first one.
    bool consistent(std::string* why = nullptr) const;

    const ExactSumCounters& counters() const { return counters_; }

private:
    enum class Source { None, Cells, Column, Rows };
    struct Pending {
        Source source = Source::None;
        int count = 0;
        const int* keys = nullptr;  // cell indices, or individuals
        const double* values = nullptr;
        const double (*table)[MAXLOCI] = nullptr;
        int locus = 0;
        double total = 0.0;
    };

    template <bool Write, class Changes> double walk(Changes changes);
    template <bool Write, class Changes> double addToEnd(int k, double sum, Changes changes);
    template <bool Write> void takeChange(int k, double value);
    template <class Changes> double startWalk(Changes changes, const Pending& pending);
    template <class Changes> static bool anyBad(Changes changes);
    static bool anyBadIn(const double* values, int count);

    static constexpr int BLOCK_SHIFT = 4;  // blocks of 16 cells share an offset
    static constexpr int BLOCK = 1 << BLOCK_SHIFT;
    double stored(int k) const { return base_[k] + blockOffset_[k >> BLOCK_SHIFT]; }
    int carryEnd(int k, int last, int key, double d) const;
    bool carryHolds(int j, double d, double edge) const;
    void writeReal(int k, double before, double value, double after, double current);
    double writeRun(int k, double sum, const double* values, int length);
    void writeCarry(int first, int last, double d, int key);
    void carryWithinBlock(int from, int to, double d, int key);
    void fillMinusInf(int first);
    void materialize(int block);

    int firstTieIn(int first, int last) const;
    void setTie(int k, bool tie);
    void setTieWord(int w, uint64_t marks);
    void clearTiesFrom(int first);

    int numloci_ = 0;
    int n_ = 0;
    int tieWords_ = 0;
    double total_ = 0.0;
    int badCells_ = 0;
    // Allocated for CAPACITY cells and left untouched beyond the table built.
    std::unique_ptr<double[]> cells_;
    // The running total after cell k is base_[k] + blockOffset_[k / BLOCK],
    // and that addition is exact. A block has a nonzero offset only while the
    // base and the total of each of its cells lie in one binade, so that a
    // carry over the whole block can move the offset alone, exactly.
    std::unique_ptr<double[]> base_;
    std::unique_ptr<double[]> blockOffset_;
    std::unique_ptr<uint64_t[]> ties_;        // bit k: step k rounded an exact tie
    std::unique_ptr<uint64_t[]> tieSummary_;  // bit w: word w of ties_ is nonzero
    Pending pending_;
    int singleKey_ = 0;
    double singleValue_ = 0.0;
    ExactSumCounters counters_;
};
