// The uniform random stream, log-gamma and the rule by which one deviate
// picks one of n items.
#pragma once

#include <cstdint>

// -value, wrapping round for the smallest integer, which has no negative (the
// seed is shown and stored negated, and any integer may be entered).
inline int negateWrapping(int value) { return static_cast<int>(0u - static_cast<unsigned>(value)); }

// Where the chain's deviates come from: the random stream in a run, a script in tests.
class DeviateSource {
public:
    virtual ~DeviateSource() = default;
    // A single-precision deviate strictly between 0 and 1.
    virtual float next() = 0;
};

// Minimal standard generator with a Bays-Durham shuffle. The state word
// starts as the seed negated; the shuffle table is filled at the first draw.
class RandomStream final : public DeviateSource {
public:
    explicit RandomStream(int stateWord) : state_(stateWord) {}
    float next() override { return draw(); }
    // The same deviate without the call through the interface, for the
    // chain's own loop.
    float draw() {
        if (state_ <= 0 || last_ == 0) fillTable();
        advanceState(&state_);
        const int j = static_cast<int>(static_cast<unsigned>(last_) / NDIV);  // the outputs are never below 0
        last_ = table_[j];
        table_[j] = state_;
        const float t = static_cast<float>(AM * last_);
        return t > RNMX ? static_cast<float>(RNMX) : t;
    }
    int stateWord() const { return state_; }

private:
    static constexpr int IA = 16807;
    static constexpr int IM = 2147483647;
    static constexpr double AM = 4.656612875245797e-10;  // 1 / IM
    static constexpr int NDIV = 67108864;  // maps a state value to a shuffle-table slot
    static constexpr double RNMX = 0.99999988;
    static constexpr int tableSize = 32;

    // One step of the multiplicative congruential generator, IA * state
    // modulo IM, for a state in 0 .. IM (the values it takes): the product,
    // below 2^46, in 64 bits, reduced by 2^31 = 1 (mod IM). The same value
    // as Schrage's factorisation in 32 bits (IQ and IR), with fewer steps.
    static void advanceState(int* state) {
        const int64_t product = static_cast<int64_t>(*state) * IA;
        int64_t reduced = (product & IM) + (product >> 31);
        if (reduced >= IM) reduced -= IM;
        *state = static_cast<int>(reduced);
    }
    void fillTable();

    int state_;
    int table_[tableSize] = {};
    int last_ = 0;  // the latest output, which picks the next table slot; 0 before the first draw
};

// ln Gamma(xx) in single precision (six-term Lanczos approximation).
float gammln(float xx);

// The largest i in 0 .. n-1 with i/n <= u (i/n in double), for a deviate u
// in (0, 1); 0 when none qualifies. Starts from floor(u*n) and corrects it
// by the defining test, so the result is exactly that of scanning i = 0 .. n-1.
//
// A deviate of single precision (as the stream's are) with n below 2^29
// needs no correction: u n is then exact, and i/n, rounded, lies above u
// exactly when i > u n (i/n - u is at least 2^-24 u / n when positive, more
// than the half spacing 2^-53 u of the doubles there), so the choice is
// floor(u n).
inline int uniformChoice(double u, int n) {
    if (u >= 0 && u < 1 && static_cast<double>(static_cast<float>(u)) == u && n >= 1 && n < (1 << 29))
        return static_cast<int>(u * n);
    int choice = static_cast<int>(u * n);
    if (choice > n - 1) choice = n - 1;
    if (choice < 0) choice = 0;
    while (choice > 0 && static_cast<double>(choice) / n > u) choice--;
    while (choice + 1 < n && static_cast<double>(choice + 1) / n <= u) choice++;
    return choice;
}
