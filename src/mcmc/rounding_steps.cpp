#include "mcmc/rounding_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

int cellGrain(double t) {
    if (t == 0.0) return INT_MIN;
    if (!std::isfinite(t)) return INT_MAX;
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof t);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff);
    uint64_t significand = bits & ((uint64_t{1} << 52) - 1);
    if (exponent == 0) return -1074 + __builtin_ctzll(significand);  // subnormal
    significand |= uint64_t{1} << 52;
    return exponent - 1075 + __builtin_ctzll(significand);
}

namespace {
constexpr int highestGrain = 1024;  // above every finite cell's
}

CoarseCells::CoarseCells(int floorGrain) : floor_(floorGrain), bins_(highestGrain - floorGrain + 1, 0) {}

void CoarseCells::clear() {
    std::fill(bins_.begin(), bins_.end(), 0);
    added_ = 0;
}

void CoarseCells::addMany(double cell, long long count) {
    added_ += count;
    const int grain = cellGrain(cell);
    if (grain < floor_) return;  // zeros too: a sum plus zero never rounds
    bins_[std::min(grain, highestGrain) - floor_] += count;
}

double CoarseCells::tieBound(int lowBinade, int highBinade) const {
    if (lowBinade - 53 < floor_) return INFINITY;
    double bound = 0.0;
    for (int e = lowBinade; e <= std::min(highBinade, 1023); e++) {
        const long long count = bins_[e - 53 - floor_];
        if (count != 0) bound += static_cast<double>(count) * std::ldexp(1.0, e - 52);
    }
    return bound * (1 + 0x1p-40);
}

bool CoarseCells::covers(const CoarseCells& other) const {
    if (other.floor_ != floor_) return false;
    for (size_t k = 0; k < bins_.size(); k++) {
        if (bins_[k] < other.bins_[k]) return false;
    }
    return true;
}

// A row whose span lies strictly inside one binade (-2^(e+1), -2^e): every
// prefix sum of both totals at its steps and at its start is a multiple of
// u = 2^(e-52), so each unchanged step rounds alike in both unless it is a
// tie (docs/speed-bounds.md, section 6c). Below 2^lowestBinade the cells
// are not counted by their lowest bits, and above 2^960 the spacing's
// halves leave the range.
static bool insideOneBinade(const RowSpan& span, int floorGrain, int& binade) {
    if (!(span.high < 0.0)) return false;
    const int e = std::ilogb(span.high);
    if (e < CoarseCells::lowestBinade || e - 53 < floorGrain || e > 960) return false;
    if (!(span.high < -std::ldexp(1.0, e))) return false;
    binade = e;
    return std::ilogb(span.low) == e;
}

double differingStepsBound(const RowSpan* spans, int rows, double cellsPerRow, double changedCells,
                           const CoarseCells& coarse) {
    double bound = 0.0;
    double largest = 0.0;
    int lowBinade = INT_MAX;
    int highBinade = INT_MIN;
    for (int r = 0; r < rows; r++) {
        const RowSpan& span = spans[r];
        if (!(span.low <= span.high) || !std::isfinite(span.low) || !std::isfinite(span.high)) return INFINITY;
        largest = std::max(largest, -span.low);
        int e = 0;
        if (insideOneBinade(span, coarse.floorGrain(), e)) {
            lowBinade = std::min(lowBinade, e);
            highBinade = std::max(highBinade, e);
        } else {
            // Each step rounds each total by at most half the spacing at its magnitude.
            bound += cellsPerRow * -span.low * 0x1p-52;
        }
    }
    bound += changedCells * largest * 0x1p-52;
    if (lowBinade <= highBinade) bound += coarse.tieBound(lowBinade, highBinade);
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
    spread_ = 0.0;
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
    spread_ += 2 * magnitude;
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
