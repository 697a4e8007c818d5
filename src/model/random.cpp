#include "model/random.h"

#include <cmath>

namespace {

constexpr int IA = 16807;
constexpr int IM = 2147483647;
constexpr double AM = 4.656612875245797e-10;  // 1 / IM
constexpr int IQ = 127773;
constexpr int IR = 2836;
constexpr int NDIV = 67108864;  // maps a state value to a shuffle-table slot
constexpr double RNMX = 0.99999988;

// One step of the multiplicative congruential generator, by Schrage's
// factorisation so that no intermediate overflows 32 bits.
inline void advanceState(int* state) {
    int k = *state / IQ;
    *state = IA * (*state - k * IQ) - IR * k;
    if (*state < 0) *state += IM;
}

const double cof[6] = {76.18009172947146,   -86.50532032941677,    24.01409824083091,
                       -1.231739572450155,  0.1208650973866179e-2, -0.5395239384953e-5};

}  // namespace

float RandomStream::next() {
    if (state_ <= 0 || last_ == 0) {
        // The negation wraps round in 32 bits, so the smallest integer also starts from 1.
        const int negated = negateWrapping(state_);
        state_ = negated < 1 ? 1 : negated;
        for (int j = tableSize + 7; j >= 0; j--) {
            advanceState(&state_);
            if (j < tableSize) table_[j] = state_;
        }
        last_ = table_[0];
    }
    advanceState(&state_);
    int j = last_ / NDIV;
    last_ = table_[j];
    table_[j] = state_;
    float t = static_cast<float>(AM * last_);
    if (t > RNMX) return static_cast<float>(RNMX);
    return t;
}

float gammln(float xx) {
    double x = xx;
    double y = x;
    double tmp = x + 5.5;
    tmp = tmp - (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    for (int j = 0; j <= 5; j++) {
        y = y + 1;
        ser = ser + cof[j] / y;
    }
    return static_cast<float>(std::log(2.5066282746310005 * ser / x) - tmp);
}
