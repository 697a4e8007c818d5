#include "model/random.h"

#include <cmath>

#include "app/settings.h"

namespace {

constexpr int IA = 16807;
constexpr int IM = 2147483647;
constexpr double AM = 4.656612875245797e-10;  // 1 / IM
constexpr int IQ = 127773;
constexpr int IR = 2836;
constexpr int NTAB = 32;
constexpr int NDIV = 67108864;  // maps a state value to a shuffle-table slot
constexpr double RNMX = 0.99999988;

int iv[NTAB];
int iy = 0;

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

float ran1(int* state) {
    if (*state <= 0 || iy == 0) {
        // The negation wraps round in 32 bits, so the smallest integer also starts from 1.
        const int negated = negateWrapping(*state);
        if (negated < 1) {
            *state = 1;
        } else {
            *state = negated;
        }
        for (int j = NTAB + 7; j >= 0; j--) {
            advanceState(state);
            if (j < NTAB) iv[j] = *state;
        }
        iy = iv[0];
    }
    advanceState(state);
    int j = iy / NDIV;
    iy = iv[j];
    iv[j] = *state;
    float t = static_cast<float>(AM * iy);
    if (t > RNMX) return static_cast<float>(RNMX);
    return t;
}

void resetRan1() {
    for (int& v : iv) v = 0;
    iy = 0;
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

float drawFromRan1() { return ran1(&idum); }

float (*drawDeviate)() = drawFromRan1;
