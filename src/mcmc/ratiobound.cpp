#include "mcmc/ratiobound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
