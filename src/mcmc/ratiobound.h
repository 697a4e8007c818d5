// A proven bound on the genotype part of a move's log acceptance ratio,
// from the changes of the proposed cells alone.
//
// A move's decision depends on the log ratio d that the literal totals give:
// S and S', the left-to-right sums (from +0, individuals outer, loci inner) of
// the current and of the proposed cells. While every cell is finite and at
// most 0, each total lies within (n - 1) u |s| of the exact sum s of its n
// cells (u = 2^-53), and the change of the exact sums is the sum of the
// changes of the m proposed cells, formed here to within (m + 1) u (|s| +
// |s'|). So d differs from the estimate formed from those changes by less
// than the bounds below, which carry a margin of more than four.
#pragma once

#include "mcmc/acceptance.h"
#include "mcmc/fastlog.h"
#include "model/likelihood.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The change of the genotype total from the cells of a proposal: the sum of
// (proposed - current) over them, their count, the largest proposed cell and
// whether every proposed cell equals the current one bit for bit. An infinite
// or undefined cell, or a difference beyond the range of doubles, leaves the
// sum not finite.
//
// A change estimated from classes of cells rather than summed cell by cell
// carries, in error, a bound on how far its estimate may lie from the sum of
// the changes of its cells beyond what `cells` roundings of that sum cover.
// absolute is the sum of the magnitudes of the terms of the estimate: with
// error, it bounds the sum of the magnitudes of the cells' changes.
struct CellChange {
    double delta = 0.0;
    double largest = -1.0 / 0.0;
    int cells = 0;
    bool identical = true;
    double error = 0.0;
    double absolute = 0.0;
    int firstRow = 1;  // no cell of an earlier individual changes
    int lastRow = 0;   // no cell of a later individual changes (0: any may)
    double changedCells = -1.0;  // how many cells change, where counted (below 0: not)
};

inline void addChange(CellChange& change, double proposed, double current) {
    change.delta += proposed - current;
    change.absolute += std::fabs(proposed - current);
    change.largest = std::max(change.largest, proposed);
    change.cells++;
    change.identical = change.identical && sameBits(proposed, current);
}

// Every bound needs finite cells at most 0, current and proposed, and a
// finite total: an estimate and a table for which this is false have none.
inline bool boundHolds(const CellChange& change, double total, int cellsOutsideBound) {
    return std::isfinite(change.delta) && change.largest <= 0.0 && cellsOutsideBound <= 0 && std::isfinite(total);
}

// Bound on |fl(S' - S) - change.delta| for a table of numcells cells whose
// current total is about total (to a relative 2^-20) and of which
// cellsOutsideBound are NaN, +inf or above 0; infinite when no bound holds.
inline double changeBound(const CellChange& change, double numcells, double total, int cellsOutsideBound);

// The same from prefixMass, a bound on the sum over k of |S_k|, the literal
// prefix sums of the current cells: tighter on large tables, whose prefix
// sums grow along the table.
double prefixMassBound(const CellChange& change, double numcells, double total, double prefixMass,
                       int cellsOutsideBound);

// The same from differingSteps, a bound on how far the literal totals of the
// current and the proposed cells round apart (mcmc/rounding_steps.h).
double steppedChangeBound(const CellChange& change, double total, double differingSteps, int cellsOutsideBound);

// A bound on how far the exact change of an accepted proposal's cells lies
// from its estimate change.delta.
inline double changeSlack(const CellChange& change, double total);

// A bound on the sum of the magnitudes of the cells' changes of a proposal.
inline double changeMagnitude(const CellChange& change, double total);

// Whether a proposal that changes one cell from current to proposed leaves
// every prefix sum of the literal total as it is, bit for bit, given that the
// prefix sums on both sides of that cell lie in [low, high] (both cells
// finite and at most 0): when the interval lies inside one binade, both sums
// are added on the same grid, and both cells round to the same point of it.
bool prefixRoundsAlike(double low, double high, double current, double proposed);

// Bound on |fl(fl(S' - S) + adjustment) - fl(change.delta + adjustment)|,
// the missing-genotype ratio, from the bound of the change.
inline double adjustedBound(double bound, const CellChange& change, double adjustment);

// Bound on |((L' + S') - L - S) + adjustment - (((L' - L) + delta) + adjustment)|,
// the ancestry ratio with the ancestry log-likelihoods L and L', from the
// bound of the change.
inline double ancestryBound(double bound, const CellChange& change, double total, double likmtnew,
                            double likmtold, double adjustment);

// How a deviate u compares with the library's exp(d) for every d within
// bound of estimate, from lu = EstimatingLog(u) (mcmc/fastlog.h): below it
// for all of them (every boundary accepts), above it for all (every one
// rejects), or open.
enum class DeviateVerdict { Below, Above, Open };
inline DeviateVerdict compareDeviate(double logDeviate, double estimate, double bound);

// Bound on |fl(T' - T) - estimate| for two left-to-right sums T and T' (the
// ancestry log-likelihood before and after a proposal), when the exact change
// of their terms lies within estimateError of estimate: each sum adds at most
// `additions` terms, and magnitude and proposedMagnitude are the sums of the
// magnitudes of their terms (the first term included) as formed left to
// right in doubles, over at most as many terms. With a margin of two;
// infinite when an input is not finite.
inline double termSumChangeBound(double estimate, double estimateError, double magnitude,
                                 double proposedMagnitude, double additions);

// The definitions of the bounds that every decision takes, inline: the
// moves take several of them for each proposal.

// How far fl(S' - S) can lie from the estimate beyond the roundings of the
// two literal totals: the estimate's own roundings and error, and the
// subtraction.
inline double estimateBound(const CellChange& change, double total) {
    const double steps = change.cells + 2;
    return steps * 0x1p-51 * (2 * std::fabs(total) + 2 * std::fabs(change.delta) + 2 * change.error) +
           2 * change.error + 0x1p-1000;
}

inline double changeBound(const CellChange& change, double numcells, double total, int cellsOutsideBound) {
    if (!boundHolds(change, total, cellsOutsideBound)) return INFINITY;
    return numcells * 0x1p-51 * (2 * std::fabs(total) + 2 * std::fabs(change.delta) + 2 * change.error) +
           estimateBound(change, total);
}

inline double changeMagnitude(const CellChange& change, double total) {
    return (change.absolute + 2 * change.error) * (1 + 0x1p-40) +
           (change.cells + 4) * 0x1p-51 * (std::fabs(total) + std::fabs(change.delta) + change.error);
}

inline double changeSlack(const CellChange& change, double total) { return estimateBound(change, total); }

inline double adjustedBound(double bound, const CellChange& change, double adjustment) {
    return bound + 0x1p-49 * (std::fabs(change.delta) + std::fabs(adjustment));
}

inline double ancestryBound(double bound, const CellChange& change, double total, double likmtnew,
                            double likmtold, double adjustment) {
    return bound + 0x1p-49 * (std::fabs(likmtnew) + std::fabs(likmtold) + 2 * std::fabs(total) +
                              2 * std::fabs(change.delta) + std::fabs(adjustment));
}

// ln u lies within EstimatingLog::error(lu) of lu, the library's exp(d)
// within a relative 2^-52 of e^d, so u < exp(d) once ln u < d - 2^-51, and
// u > exp(d) once ln u > d + 2^-51; the margin covers these, the roundings
// of the two sides of each comparison, and d within bound of estimate.
inline DeviateVerdict compareDeviate(double logDeviate, double estimate, double bound) {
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
inline double termSumChangeBound(double estimate, double estimateError, double magnitude, double proposedMagnitude,
                                 double additions) {
    if (!std::isfinite(estimate) || !std::isfinite(estimateError) || !std::isfinite(magnitude) ||
        !std::isfinite(proposedMagnitude) || !(additions < 0x1p40))
        return INFINITY;
    const double gamma = (additions + 2) * 0x1p-53 * (1 + 0x1p-12);
    const double sums = gamma * (magnitude + proposedMagnitude) * (1 + 2 * gamma) + estimateError;
    const double bound = 2 * (sums + 0x1p-53 * (std::fabs(estimate) + sums)) * (1 + 0x1p-40) + 0x1p-1000;
    return std::isfinite(bound) ? bound : INFINITY;
}
