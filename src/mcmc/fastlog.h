// A natural logarithm for estimates only, with a proven bound on its error
// against the library's std::log (docs/speed-bounds.md, "The estimating
// logarithm"). No stored value and no result of the chain is ever formed from
// it: it only places a proposal's log ratio inside an interval.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

// ln x for a normal x > 0: x = 2^k m with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.1716, the series to
// s^13. Written without branches, so that loops over it run on vector units.
inline double estimatingLogOfNormal(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof x);
    // k + 1023 as a double: the biased exponent placed in the significand of 2^52.
    const uint64_t exponentBits = 0x4330000000000000ULL | (bits >> 52);
    double biased;
    std::memcpy(&biased, &exponentBits, sizeof biased);
    const uint64_t significandBits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
    double m;
    std::memcpy(&m, &significandBits, sizeof m);
    const bool high = m > 1.4142135623730951;
    m = high ? m * 0.5 : m;
    const double k = (biased - 0x1p52) - (high ? 1022.0 : 1023.0);
    const double f = m - 1;  // exact: m lies within [1/2, 2]
    const double s = f / (2 + f);
    const double z = s * s;
    const double series = 2.0 + z * (2.0 / 3 + z * (2.0 / 5 + z * (2.0 / 7 + z * (2.0 / 9 + z * (2.0 / 11 + z * (2.0 / 13))))));
    return k * 0.6931471805599453 + s * series;
}

// ln x for any x: zero, subnormal, infinite, negative and undefined
// arguments go to std::log.
inline double estimatingLog(double x) {
    if (!(x >= DBL_MIN && x <= DBL_MAX)) return std::log(x);
    return estimatingLogOfNormal(x);
}

// estimatingLogOfNormal on two arguments at once, operation for operation.
inline __m128d estimatingLogOfNormalPair(__m128d x) {
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i exponentBits = _mm_or_si128(_mm_srli_epi64(bits, 52), _mm_set1_epi64x(0x4330000000000000LL));
    const __m128d biased = _mm_castsi128_pd(exponentBits);
    const __m128i significandBits = _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi64x(0x000fffffffffffffLL)),
                                                 _mm_set1_epi64x(0x3ff0000000000000LL));
    __m128d m = _mm_castsi128_pd(significandBits);
    const __m128d high = _mm_cmpgt_pd(m, _mm_set1_pd(1.4142135623730951));
    m = _mm_or_pd(_mm_and_pd(high, _mm_mul_pd(m, _mm_set1_pd(0.5))), _mm_andnot_pd(high, m));
    const __m128d bias = _mm_or_pd(_mm_and_pd(high, _mm_set1_pd(1022.0)), _mm_andnot_pd(high, _mm_set1_pd(1023.0)));
    const __m128d k = _mm_sub_pd(_mm_sub_pd(biased, _mm_set1_pd(0x1p52)), bias);
    const __m128d f = _mm_sub_pd(m, _mm_set1_pd(1.0));
    const __m128d s = _mm_div_pd(f, _mm_add_pd(_mm_set1_pd(2.0), f));
    const __m128d z = _mm_mul_pd(s, s);
    static const double coefficients[] = {2.0 / 11, 2.0 / 9, 2.0 / 7, 2.0 / 5, 2.0 / 3, 2.0};
    __m128d series = _mm_set1_pd(2.0 / 13);
    for (double c : coefficients) series = _mm_add_pd(_mm_set1_pd(c), _mm_mul_pd(z, series));
    return _mm_add_pd(_mm_mul_pd(k, _mm_set1_pd(0.6931471805599453)), _mm_mul_pd(s, series));
}

// out[k] = estimatingLog(x[k]) for k < n.
inline void estimatingLogs(const double* x, double* out, int n) {
    int k = 0;
    for (; k + 2 <= n; k += 2) _mm_storeu_pd(out + k, estimatingLogOfNormalPair(_mm_loadu_pd(x + k)));
    for (; k < n; k++) out[k] = estimatingLogOfNormal(x[k]);
    for (int k = 0; k < n; k++) {
        if (!(x[k] >= DBL_MIN && x[k] <= DBL_MAX)) out[k] = std::log(x[k]);
    }
}

// Bound on |estimatingLog(x) - std::log(x)| from the estimate v it returned.
inline double estimatingLogError(double v) { return 0x1p-39 + 0x1p-46 * std::fabs(v); }
