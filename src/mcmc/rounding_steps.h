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
// multiple of u: the roundings are equal unless the step is a tie, and a
// tie needs the cell to be an odd multiple of u/2. So only three kinds of
// steps can differ: changed cells, steps near a power of two, and cells
// whose lowest set bit is that of half the spacing there. These are counted
// from row-wise intervals of the prefix sums and from a count of the cells
// by their lowest set bit.
#pragma once

#include <climits>
#include <vector>

// The exponent of a cell's lowest set bit (t is an odd multiple of 2^grain):
// INT_MIN for a zero, INT_MAX for a value that is not finite.
int cellGrain(double t);

// How many cells have each lowest set bit from a floor up, counted over a
// table and then as cells are written (an upper bound of the table's count
// for every bit: a cell overwritten is not taken away).
class CoarseCells {
public:
    // Binades below 2^lowestBinade are treated as crossings, so no lower
    // bit needs counting.
    static constexpr int lowestBinade = 10;
    explicit CoarseCells(int floorGrain = lowestBinade - 53);

    void clear();
    void add(double cell) { addMany(cell, 1); }
    void addMany(double cell, long long count);
    // The cells counted since the last clear (every one, coarse or not).
    long long added() const { return added_; }
    int floorGrain() const { return floor_; }
    // The sum over the counted cells whose lowest set bit is 2^(e - 53)
    // for a binade e in [lowBinade, highBinade], of 2^(e - 52), the spacing
    // of the doubles there: a bound on what their ties can add.
    double tieBound(int lowBinade, int highBinade) const;
    // Whether every bit's count is at least the other's (same floor).
    bool covers(const CoarseCells& other) const;

private:
    int floor_;
    std::vector<long long> bins_;  // [grain - floor_], the last bin for all grains above
    long long added_ = 0;
};

// An interval holding every prefix sum, of both totals, at the steps of a
// row and at its start.
struct RowSpan {
    double low;
    double high;
};

// Bound on |sum of e'_k - e_k| over the steps of the rows spans[0..rows-1]
// (each row of cellsPerRow steps), of which changedCells are changed:
// a step of a row whose span lies strictly inside one binade from
// 2^lowestBinade up adds nothing unless its cell is changed or a tie by
// `coarse`; every step of another row, and every changed cell, adds at most
// the spacing of the doubles at the largest magnitude it can reach. All
// cells, current and proposed, must be finite and at most 0, with `coarse`
// counting every current one.
double differingStepsBound(const RowSpan* spans, int rows, double cellsPerRow, double changedCells,
                           const CoarseCells& coarse);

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
    // The sum of the widths the changes have added to any row's interval.
    double spread() const { return spread_; }

private:
    void settle() const;
    int rows_;
    std::vector<double> lowStep_, highStep_;  // [rows + 2]: the differences from one row to the next
    mutable std::vector<double> low_, high_;  // [rows + 1], once settled
    double steps_ = 0.0;                      // the sum of the magnitudes of the differences
    double spread_ = 0.0;
    mutable bool settled_ = true;
};
