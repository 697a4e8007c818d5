// A natural logarithm for estimates only, with a proven bound on its error
// against the library's std::log (docs/speed-bounds.md, "The estimating
// logarithm"). No stored value and no result of the chain is ever formed from
// it: it only places a proposal's log ratio inside an interval.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

class EstimatingLog {
public:
    // The table: for each of the 256 intervals [1 + i/256, 1 + (i+1)/256) of
    // the significand, the library's logarithm of its centre and the
    // reciprocal of the centre.
    EstimatingLog() {
        for (int i = 0; i < entries; i++) {
            const double centre = 1 + (i + 0.5) / entries;
            logCentre_[i] = std::log(centre);
            inverseCentre_[i] = 1 / centre;
        }
        wide_ = hasWideVectors();
    }

    // ln x for a normal x > 0: x = 2^k m with m in [1, 2), c the centre of
    // m's interval, r = (m - c) / c with |r| <= 2^-9, and
    // ln x = k ln 2 + ln c + ln(1 + r), the last to the fourth power of r.
    double ofNormal(double x) const {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof x);
        const int k = static_cast<int>(bits >> 52) - 1023;
        const int i = static_cast<int>((bits >> 44) & (entries - 1));
        const uint64_t significandBits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
        double m;
        std::memcpy(&m, &significandBits, sizeof m);
        const double centre = 1 + (i + 0.5) / entries;  // exact
        const double r = (m - centre) * inverseCentre_[i];
        const double series = r * (1 + r * (-0.5 + r * (1.0 / 3 + r * -0.25)));
        return k * 0.6931471805599453 + (logCentre_[i] + series);
    }

    // ln x for any x: zero, subnormal, infinite, negative and undefined
    // arguments go to std::log.
    double operator()(double x) const {
        if (!(x >= DBL_MIN && x <= DBL_MAX)) return std::log(x);
        return ofNormal(x);
    }

    // out[k] = (*this)(x[k]) for k < n, bit for bit; four at a time where
    // the processor has 256-bit vectors, by the same operations in the same
    // order (x may be out).
    void many(const double* x, double* out, int n) const {
        int k = wide_ ? manyFourAtATime(x, out, n) : 0;
        for (; k < n; k++) out[k] = (*this)(x[k]);
    }

    // Bound on |estimate - std::log(x)| from the estimate v returned.
    static double error(double v) { return 0x1p-45 + 0x1p-48 * std::fabs(v); }

private:
    static bool hasWideVectors();
    // Fills out[k] for the first k of n in whole groups of four; returns that k.
    int manyFourAtATime(const double* x, double* out, int n) const;

    static constexpr int entries = 256;
    bool wide_ = false;
    double logCentre_[entries];
    double inverseCentre_[entries];
};
