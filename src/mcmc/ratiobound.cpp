#include "mcmc/ratiobound.h"

#include "mcmc/fastlog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// How far fl(S' - S) can lie from the estimate beyond the roundings of the
// two literal totals: the estimate's own roundings and error, and the
// subtraction.
__attribute__((always_inline)) static inline double estimateBound(const CellChange& change, double total) {
    const double steps = change.cells + 2;
    return steps * 0x1p-51 * (2 * std::fabs(total) + 2 * std::fabs(change.delta) + 2 * change.error) +
           2 * change.error + 0x1p-1000;
}

double changeBound(const CellChange& change, double numcells, double total, int cellsOutsideBound) {
    if (!boundHolds(change, total, cellsOutsideBound)) return INFINITY;
    return numcells * 0x1p-51 * (2 * std::fabs(total) + 2 * std::fabs(change.delta) + 2 * change.error) +
           estimateBound(change, total);
}

double changeMagnitude(const CellChange& change, double total) {
    return (change.absolute + 2 * change.error) * (1 + 0x1p-40) +
           (change.cells + 4) * 0x1p-51 * (std::fabs(total) + std::fabs(change.delta) + change.error);
}

double prefixMassBound(const CellChange& change, double numcells, double total, double prefixMass,
                       int cellsOutsideBound) {
    if (!boundHolds(change, total, cellsOutsideBound) || !std::isfinite(prefixMass)) return INFINITY;
    return 0x1p-53 * (2 * prefixMass + numcells * changeMagnitude(change, total)) * (1 + 0x1p-18) +
           estimateBound(change, total);
}

double steppedChangeBound(const CellChange& change, double total, double differingSteps, int cellsOutsideBound) {
    if (!boundHolds(change, total, cellsOutsideBound) || !std::isfinite(differingSteps)) return INFINITY;
    return differingSteps + estimateBound(change, total);
}

double changeSlack(const CellChange& change, double total) { return estimateBound(change, total); }

double adjustedBound(double bound, const CellChange& change, double adjustment) {
    return bound + 0x1p-49 * (std::fabs(change.delta) + std::fabs(adjustment));
}

double ancestryBound(double bound, const CellChange& change, double total, double likmtnew,
                     double likmtold, double adjustment) {
    return bound + 0x1p-49 * (std::fabs(likmtnew) + std::fabs(likmtold) + 2 * std::fabs(total) +
                              2 * std::fabs(change.delta) + std::fabs(adjustment));
}

// ln u lies within EstimatingLog::error(lu) of lu, the library's exp(d)
// within a relative 2^-52 of e^d, so u < exp(d) once ln u < d - 2^-51, and
// u > exp(d) once ln u > d + 2^-51; the margin covers these, the roundings
// of the two sides of each comparison, and d within bound of estimate.
DeviateVerdict compareDeviate(double logDeviate, double estimate, double bound) {
    const double margin = EstimatingLog::error(logDeviate) +
                          0x1p-50 * (1 + std::fabs(logDeviate) + std::fabs(estimate) + bound);
    if (logDeviate + margin < estimate - bound) return DeviateVerdict::Below;
    if (logDeviate - margin > estimate + bound) return DeviateVerdict::Above;
    return DeviateVerdict::Open;
}

// Each sum of n additions lies within gamma = n u / (1 - n u) times the
// exact sum of its terms' magnitudes of its exact value, and a magnitude
// formed in doubles within gamma of its own: so T' - T lies within
// gamma (A + A') (1 + 2 gamma) + estimateError of the estimate, and the
// subtraction adds u |T' - T|.
double termSumChangeBound(double estimate, double estimateError, double magnitude, double proposedMagnitude,
                          double additions) {
    if (!std::isfinite(estimate) || !std::isfinite(estimateError) || !std::isfinite(magnitude) ||
        !std::isfinite(proposedMagnitude) || !(additions < 0x1p40))
        return INFINITY;
    const double gamma = (additions + 2) * 0x1p-53 * (1 + 0x1p-12);
    const double sums = gamma * (magnitude + proposedMagnitude) * (1 + 2 * gamma) + estimateError;
    const double bound = 2 * (sums + 0x1p-53 * (std::fabs(estimate) + sums)) * (1 + 0x1p-40) + 0x1p-1000;
    return std::isfinite(bound) ? bound : INFINITY;
}

// In the binade (-2^(e+1), -2^e) the doubles are the multiples of u = 2^(e-52).
// A prefix sum X there plus a cell t whose sum stays there rounds to
// X + u round(t / u) unless t / u is half an odd integer: X drops out, so two
// cells with the same nearest multiple of u (neither at a midpoint) give the
// same sum whatever X is. t / u and t / u - 0.5 are exact below 2^51.
bool prefixRoundsAlike(double low, double high, double current, double proposed) {
    // The spacing of high's binade is at most 2^-52 |high|: cells at least that far apart round apart.
    if (!(std::fabs(proposed - current) < 0x1p-52 * std::fabs(high))) return false;
    if (!(low <= high && high < 0.0) || !(current <= 0.0) || !(proposed <= 0.0) || !std::isfinite(low) ||
        !std::isfinite(current) || !std::isfinite(proposed))
        return false;
    int exponent = 0;
    std::frexp(high, &exponent);  // |high| in [2^(exponent-1), 2^exponent)
    const int e = exponent - 1;
    if (e < -960 || e > 960) return false;
    if (!(high < -std::ldexp(1.0, e) && low > -std::ldexp(1.0, e + 1))) return false;
    const double grid = std::ldexp(1.0, e - 52);
    const double a = current / grid;
    const double b = proposed / grid;
    if (!(a > -0x1p51 && b > -0x1p51)) return false;
    const double belowA = a - 0.5;
    const double belowB = b - 0.5;
    const double floorA = std::floor(belowA);
    const double floorB = std::floor(belowB);
    return floorA == floorB && belowA != floorA && belowB != floorB;
}
