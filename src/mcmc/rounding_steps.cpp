#include "mcmc/rounding_steps.h"

#include <algorithm>
#include <cmath>

// A row whose span lies strictly inside one binade (-2^(e+1), -2^e): every
// prefix sum of both totals at its steps and at its start is a multiple of
// u = 2^(e-52) (docs/speed-bounds.md, section 6c). The binade is kept well
// inside the normal range, where those multiples are the doubles there.
static bool insideOneBinade(const RowSpan& span) {
    if (!(span.high < 0.0)) return false;
    const int e = std::ilogb(span.high);
    if (e < -960 || e > 960) return false;
    return span.high < -std::ldexp(1.0, e) && std::ilogb(span.low) == e;
}

double differingStepsBound(const RowSpan* spans, int rows, double cellsPerRow, double changedCells,
                           int changedRows) {
    double bound = 0.0;
    double largest = 0.0;
    double largestChanged = 0.0;  // over the rows that hold the changed cells
    changedRows = std::max(1, std::min(changedRows, rows));
    double runs = 1.0;  // runs of unchanged steps inside one binade: each may hold one tie that counts
    for (int r = 0; r < rows; r++) {
        const RowSpan& span = spans[r];
        if (!(span.low <= span.high) || !std::isfinite(span.low) || !std::isfinite(span.high)) return INFINITY;
        largest = std::max(largest, -span.low);
        if (r < changedRows) largestChanged = largest;
        if (insideOneBinade(span)) continue;
        // Each step rounds each total by at most half the spacing at its magnitude.
        bound += cellsPerRow * -span.low * 0x1p-52;
        runs += 1.0;
    }
    // A changed cell rounds each total by at most half the spacing there, and starts a new run.
    bound += (2 * changedCells * largestChanged + runs * largest) * 0x1p-52;
    return bound * (1 + 0x1p-40) + 0x1p-1000;
}

PrefixDisplacement::PrefixDisplacement(int rows)
    : rows_(rows), lowStep_(rows + 2, 0.0), highStep_(rows + 2, 0.0), low_(rows + 1, 0.0), high_(rows + 1, 0.0) {}

void PrefixDisplacement::clear() {
    if (steps_ == 0.0 && settled_) return;
    std::fill(lowStep_.begin(), lowStep_.end(), 0.0);
    std::fill(highStep_.begin(), highStep_.end(), 0.0);
    std::fill(low_.begin(), low_.end(), 0.0);
    std::fill(high_.begin(), high_.end(), 0.0);
    steps_ = 0.0;
    settled_ = true;
}

// Before its first row a change moves nothing; within its rows a prefix sum
// moves by a partial sum of its cells' changes, at most the magnitude either
// way; after them by the exact change.
void PrefixDisplacement::add(int first, int last, double low, double high, double magnitude) {
    first = std::max(first, 1);
    last = std::min(std::max(last, first), rows_);
    lowStep_[first] -= magnitude;
    highStep_[first] += magnitude;
    lowStep_[last + 1] += magnitude + low;
    highStep_[last + 1] += high - magnitude;
    steps_ += 2 * magnitude + std::fabs(low) + std::fabs(high);
    settled_ = false;
}

void PrefixDisplacement::settle() const {
    if (settled_) return;
    // Each of these sums rounds by at most 2^-53 of the sum of the magnitudes of its terms, per addition.
    const double margin = (rows_ + 2) * 0x1p-52 * steps_ + 0x1p-1000;
    double low = 0.0;
    double high = 0.0;
    for (int r = 1; r <= rows_; r++) {
        low += lowStep_[r];
        high += highStep_[r];
        low_[r] = low - margin;
        high_[r] = high + margin;
    }
    settled_ = true;
}
