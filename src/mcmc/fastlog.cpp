#include "mcmc/fastlog.h"

#include <immintrin.h>

bool EstimatingLog::hasWideVectors() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// A group with an argument outside the normal range goes to the
// one-at-a-time logarithm.
__attribute__((target("avx2"))) int EstimatingLog::manyFourAtATime(const double* x, double* out, int n) const {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d v = _mm256_loadu_pd(x + k);
        if (!allNormal(v)) {
            for (int j = k; j < k + 4; j++) out[j] = (*this)(x[j]);
            continue;
        }
        _mm256_storeu_pd(out + k, fourNormal(v));
    }
    return k;
}
