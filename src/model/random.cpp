#include "model/random.h"

#include <cmath>

namespace {

const double cof[6] = {76.18009172947146,   -86.50532032941677,    24.01409824083091,
                       -1.231739572450155,  0.1208650973866179e-2, -0.5395239384953e-5};

}  // namespace

// Fills the shuffle table at the first draw, or when the state word has
// been set to a value that is not above 0.
void RandomStream::fillTable() {
    // The negation wraps round in 32 bits, so the smallest integer also starts from 1.
    const int negated = negateWrapping(state_);
    state_ = negated < 1 ? 1 : negated;
    for (int j = tableSize + 7; j >= 0; j--) {
        advanceState(&state_);
        if (j < tableSize) table_[j] = state_;
    }
    last_ = table_[0];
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
