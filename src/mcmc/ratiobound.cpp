#include "mcmc/ratiobound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

double changeBound(const CellChange& change, double numcells, double total, int cellsOutsideBound) {
    if (!std::isfinite(change.delta) || !(change.largest <= 0.0) || cellsOutsideBound > 0 ||
        !std::isfinite(total))
        return INFINITY;
    const double steps = numcells + change.cells + 2;
    return steps * 0x1p-51 * (2 * std::fabs(total) + 2 * std::fabs(change.delta) + 2 * change.error) +
           2 * change.error + 0x1p-1000;
}

double changeMagnitude(const CellChange& change, double total) {
    return (change.absolute + 2 * change.error) * (1 + 0x1p-40) +
           (change.cells + 4) * 0x1p-51 * (std::fabs(total) + std::fabs(change.delta) + change.error);
}

double prefixMassBound(const CellChange& change, double numcells, double total, double prefixMass,
                       int cellsOutsideBound) {
    if (!std::isfinite(change.delta) || !(change.largest <= 0.0) || cellsOutsideBound > 0 ||
        !std::isfinite(total) || !std::isfinite(prefixMass))
        return INFINITY;
    const double steps = change.cells + 2;
    return 0x1p-53 * (2 * prefixMass + numcells * changeMagnitude(change, total)) * (1 + 0x1p-18) +
           steps * 0x1p-51 * (2 * std::fabs(total) + 2 * std::fabs(change.delta) + 2 * change.error) +
           2 * change.error + 0x1p-1000;
}

double adjustedBound(double bound, const CellChange& change, double adjustment) {
    return bound + 0x1p-49 * (std::fabs(change.delta) + std::fabs(adjustment));
}

double ancestryBound(double bound, const CellChange& change, double total, double likmtnew,
                     double likmtold, double adjustment) {
    return bound + 0x1p-49 * (std::fabs(likmtnew) + std::fabs(likmtold) + 2 * std::fabs(total) +
                              2 * std::fabs(change.delta) + std::fabs(adjustment));
}
