// A bound on how far the literal totals of the current and of a proposed
// table can round apart, from the few additions where they can round
// differently at all (docs/speed-bounds.md, section 6c).
//
// With S_k = fl(S_(k-1) + t_k) from +0 over the current cells and S'_k over
// the proposed ones, and e_k = S_k - (S_(k-1) + t_k) the rounding of step k,
// S'_n - S_n is the exact change of the cells plus the sum of e'_k - e_k. At a
// step whose cell is unchanged, and at which both totals lie before and
// after it inside one binade (-2^(e+1), -2^e), both additions round on the
// same grid of multiples of u = 2^(e-52) from points that differ by a
// multiple of u: the roundings are equal unless the step is a tie and that
// multiple is odd. So only changed cells, steps near a power of two and one
// tie between two such steps can make the totals round apart. These steps
// are found from row-wise intervals of the prefix sums.
#pragma once

#include <vector>

// An interval holding every prefix sum, of both totals, at the steps of a
// row and at its start.
struct RowSpan {
    double low;
    double high;
};

// Bound on |sum of e'_k - e_k| over the steps of the rows spans[0..rows-1]
// (each row of cellsPerRow steps), of which changedCells are changed, all in
// the first changedRows rows. Along
// a run of unchanged steps in rows whose spans lie strictly inside one
// binade, the difference of the two totals is a multiple of u; a step
// adds nothing unless it is a tie while that multiple is odd, and such a
// tie leaves it even, so each run adds at most u. Every step of another
// row, and every changed cell, adds at most the spacing of the doubles at
// the largest magnitude it can reach. All cells, current and proposed,
// must be finite and at most 0.
double differingStepsBound(const RowSpan* spans, int rows, double cellsPerRow, double changedCells,
                           int changedRows);

// Bounds on how far the prefix sums at the steps of each row of a table
// have moved since they were last summed literally, from the accepted
// changes (each a range of rows, its change and the sum of the magnitudes
// of its cells' changes), as differences kept per row and summed when read.
class PrefixDisplacement {
public:
    explicit PrefixDisplacement(int rows);

    void clear();
    // A change of the rows first..last whose exact sum lies in [low, high]
    // and whose cells' changes have magnitudes summing to at most magnitude.
    void add(int first, int last, double low, double high, double magnitude);
    // The prefix sums at the steps of row r (1..rows) have moved by at least
    // lowest(r) and at most highest(r), the roundings of the sums apart.
    double lowest(int r) const { settle(); return low_[r]; }
    double highest(int r) const { settle(); return high_[r]; }

private:
    void settle() const;
    int rows_;
    std::vector<double> lowStep_, highStep_;  // [rows + 2]: the differences from one row to the next
    mutable std::vector<double> low_, high_;  // [rows + 1], once settled
    double steps_ = 0.0;                      // the sum of the magnitudes of the differences
    mutable bool settled_ = true;
};
