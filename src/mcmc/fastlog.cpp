#include "mcmc/fastlog.h"

#include <immintrin.h>

bool EstimatingLog::hasWideVectors() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// ofNormal on four lanes: the exponent and the interval's index from the
// bits, as doubles by placing them in the significand of 2^52 (exact for
// numbers below 2^52), then the same multiplications and additions in the
// same order, without fused ones. A group with an argument outside the
// normal range goes to the one-at-a-time logarithm.
__attribute__((target("avx2"))) int EstimatingLog::manyFourAtATime(const double* x, double* out, int n) const {
    const __m256d smallest = _mm256_set1_pd(DBL_MIN);
    const __m256d largest = _mm256_set1_pd(DBL_MAX);
    const __m256i twoTo52Bits = _mm256_set1_epi64x(0x4330000000000000LL);
    const __m256d twoTo52 = _mm256_set1_pd(0x1p52);
    const __m256i significandMask = _mm256_set1_epi64x(0x000fffffffffffffLL);
    const __m256i oneBits = _mm256_set1_epi64x(0x3ff0000000000000LL);
    const __m256i indexMask = _mm256_set1_epi64x(entries - 1);
    const __m256d bias = _mm256_set1_pd(1023.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d inverseCount = _mm256_set1_pd(1.0 / entries);  // a power of two: the same quotient
    const __m256d c2 = _mm256_set1_pd(-0.5);
    const __m256d c3 = _mm256_set1_pd(1.0 / 3);
    const __m256d c4 = _mm256_set1_pd(-0.25);
    const __m256d ln2 = _mm256_set1_pd(0.6931471805599453);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d v = _mm256_loadu_pd(x + k);
        const __m256d normal =
            _mm256_and_pd(_mm256_cmp_pd(v, smallest, _CMP_GE_OQ), _mm256_cmp_pd(v, largest, _CMP_LE_OQ));
        if (_mm256_movemask_pd(normal) != 0xF) {
            for (int j = k; j < k + 4; j++) out[j] = (*this)(x[j]);
            continue;
        }
        const __m256i bits = _mm256_castpd_si256(v);
        const __m256i exponentBits = _mm256_srli_epi64(bits, 52);
        const __m256d exponent =
            _mm256_sub_pd(_mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(exponentBits, twoTo52Bits)), twoTo52),
                          bias);
        const __m256i index = _mm256_and_si256(_mm256_srli_epi64(bits, 44), indexMask);
        const __m256d indexValue =
            _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(index, twoTo52Bits)), twoTo52);
        const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, significandMask), oneBits));
        const __m256d centre = _mm256_add_pd(one, _mm256_mul_pd(_mm256_add_pd(indexValue, half), inverseCount));
        alignas(32) int64_t lane[4];  // the processor's gathers are slower than four loads
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), index);
        const __m256d inverse = _mm256_set_pd(inverseCentre_[lane[3]], inverseCentre_[lane[2]],
                                              inverseCentre_[lane[1]], inverseCentre_[lane[0]]);
        const __m256d logCentre =
            _mm256_set_pd(logCentre_[lane[3]], logCentre_[lane[2]], logCentre_[lane[1]], logCentre_[lane[0]]);
        const __m256d r = _mm256_mul_pd(_mm256_sub_pd(m, centre), inverse);
        __m256d series = _mm256_add_pd(c3, _mm256_mul_pd(r, c4));
        series = _mm256_add_pd(c2, _mm256_mul_pd(r, series));
        series = _mm256_add_pd(one, _mm256_mul_pd(r, series));
        series = _mm256_mul_pd(r, series);
        _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_mul_pd(exponent, ln2), _mm256_add_pd(logCentre, series)));
    }
    return k;
}
