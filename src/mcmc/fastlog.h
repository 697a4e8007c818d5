// A natural logarithm for estimates only, with a proven bound on its error
// against the library's std::log (docs/speed-bounds.md, "The estimating
// logarithm"). No stored value and no result of the chain is ever formed from
// it: it only places a proposal's log ratio inside an interval.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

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
        // m - c = f - 2^-9, for f the part of m below its interval's start
        // 1 + i/256: 1 + f is m without the interval's bits, and the
        // difference is exact, so m - c without forming c.
        const uint64_t withinBits = (bits & withinInterval) | 0x3ff0000000000000ULL;
        double onePlusF;
        std::memcpy(&onePlusF, &withinBits, sizeof onePlusF);
        const double r = (onePlusF - intervalCentreOffset) * inverseCentre_[i];
        // In two halves that do not wait on each other, for a shorter chain
        // of steps than Horner's: the estimates are often on a move's path
        // to its decision.
        const double r2 = r * r;
        const double series = r + r2 * ((-0.5 + r * (1.0 / 3)) + r2 * -0.25);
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

    // Whether the processor has 256-bit vectors: then fourNormal may be called.
    bool wide() const { return wide_; }
    // Whether every lane of v is normal and finite, the range ofNormal takes.
    __attribute__((target("avx2"))) static bool allNormal(__m256d v) {
        const __m256d normal = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_set1_pd(DBL_MIN), _CMP_GE_OQ),
                                             _mm256_cmp_pd(v, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
        return _mm256_movemask_pd(normal) == 0xF;
    }
    // ofNormal on four lanes: the exponent from the bits, as a double by
    // placing it in the significand of 2^52 (exact for numbers below 2^52),
    // then the same multiplications and additions in the same order, without
    // fused ones; bit for bit ofNormal of each lane.
    __attribute__((target("avx2"))) __m256d fourNormal(__m256d v) const {
        const __m256i twoTo52Bits = _mm256_set1_epi64x(0x4330000000000000LL);
        const __m256d twoTo52 = _mm256_set1_pd(0x1p52);
        const __m256i bits = _mm256_castpd_si256(v);
        const __m256i exponentBits = _mm256_srli_epi64(bits, 52);
        const __m256d exponent =
            _mm256_sub_pd(_mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(exponentBits, twoTo52Bits)), twoTo52),
                          _mm256_set1_pd(1023.0));
        const __m256i index = _mm256_and_si256(_mm256_srli_epi64(bits, 44), _mm256_set1_epi64x(entries - 1));
        const __m256i within = _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(withinInterval)));
        const __m256d onePlusF =
            _mm256_castsi256_pd(_mm256_or_si256(within, _mm256_set1_epi64x(0x3ff0000000000000LL)));
        alignas(32) int64_t lane[4];  // the processor's gathers are slower than four loads
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), index);
        const __m256d inverse = _mm256_set_pd(inverseCentre_[lane[3]], inverseCentre_[lane[2]],
                                              inverseCentre_[lane[1]], inverseCentre_[lane[0]]);
        const __m256d logCentre =
            _mm256_set_pd(logCentre_[lane[3]], logCentre_[lane[2]], logCentre_[lane[1]], logCentre_[lane[0]]);
        const __m256d r = _mm256_mul_pd(_mm256_sub_pd(onePlusF, _mm256_set1_pd(intervalCentreOffset)), inverse);
        const __m256d r2 = _mm256_mul_pd(r, r);
        const __m256d inner = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(-0.5), _mm256_mul_pd(r, _mm256_set1_pd(1.0 / 3))),
                                            _mm256_mul_pd(r2, _mm256_set1_pd(-0.25)));
        const __m256d series = _mm256_add_pd(r, _mm256_mul_pd(r2, inner));
        return _mm256_add_pd(_mm256_mul_pd(exponent, _mm256_set1_pd(0.6931471805599453)),
                             _mm256_add_pd(logCentre, series));
    }

private:
    static bool hasWideVectors();
    // Fills out[k] for the first k of n in whole groups of four; returns that k.
    int manyFourAtATime(const double* x, double* out, int n) const;

    static constexpr int entries = 256;
    // The significand's bits below its top eight, which pick the interval,
    // and 1 + the offset of an interval's centre from its start.
    static constexpr uint64_t withinInterval = 0x00000fffffffffffULL;
    static constexpr double intervalCentreOffset = 1 + 0.5 / entries;
    bool wide_ = false;
    double logCentre_[entries];
    double inverseCentre_[entries];
};
