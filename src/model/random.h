// The uniform random stream, log-gamma and the rule by which one deviate
// picks one of n items.
#pragma once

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
    float next() override;
    int stateWord() const { return state_; }

private:
    static constexpr int tableSize = 32;
    int state_;
    int table_[tableSize] = {};
    int last_ = 0;  // the latest output, which picks the next table slot; 0 before the first draw
};

// ln Gamma(xx) in single precision (six-term Lanczos approximation).
float gammln(float xx);

// The largest i in 0 .. n-1 with i/n <= u (i/n in double), for a deviate u
// in (0, 1); 0 when none qualifies. Starts from floor(u*n) and corrects it
// by the defining test, so the result is exactly that of scanning i = 0 .. n-1.
inline int uniformChoice(double u, int n) {
    int choice = static_cast<int>(u * n);
    if (choice > n - 1) choice = n - 1;
    if (choice < 0) choice = 0;
    while (choice > 0 && static_cast<double>(choice) / n > u) choice--;
    while (choice + 1 < n && static_cast<double>(choice + 1) / n <= u) choice++;
    return choice;
}
