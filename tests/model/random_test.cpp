// The random stream, log-gamma and the rule by which one deviate picks one of n items.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "model/random.h"

namespace {

// The first n deviates of the stream started from the given state word.
std::vector<float> streamFrom(int state, int n) {
    RandomStream stream(state);
    std::vector<float> values;
    for (int k = 0; k < n; k++) values.push_back(stream.next());
    return values;
}

// The rule as its definition reads: the last i in 0 .. n-1 with i/n <= u.
int scannedChoice(double u, int n) {
    int choice = 0;
    for (int i = 0; i < n; i++) {
        if (static_cast<double>(i) / n <= u) choice = i;
    }
    return choice;
}

}  // namespace

TEST(RandomStream, DefaultSeedStartsWithTheKnownDeviates) {
    const std::vector<float> first = streamFrom(-10, 3);
    EXPECT_EQ(first[0], 0.668422401f);
    EXPECT_EQ(first[1], 0.834156513f);
    EXPECT_EQ(first[2], 0.345721096f);
}

TEST(RandomStream, SeedsOneZeroAndEveryNegativeSeedStartTheSameStream) {
    // The menu stores the seed negated, so seed 1 is the state -1 and a negative
    // seed a positive state; the smallest integer stays itself when negated.
    const std::vector<float> reference = streamFrom(-1, 50);
    for (int state : {0, 1, 7, 12345, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(streamFrom(state, 50), reference);
    }
    EXPECT_NE(streamFrom(-2, 50), reference);
}

TEST(RandomStream, CongruentialStateMatchesTheMinimalStandardCheckValue) {
    // The minimal standard generator reaches 1043618065 after 10000 steps from 1;
    // starting the stream takes 40 of them (8 thrown away, 32 into the table).
    RandomStream stream(-1);
    for (int k = 0; k < 10000 - 40; k++) stream.next();
    EXPECT_EQ(stream.stateWord(), 1043618065);
}

// The stream as the minimal standard generator's 32-bit recipe writes it:
// Schrage's factorisation of the state's step and the Bays-Durham shuffle.
class SchrageStream {
public:
    explicit SchrageStream(int state) : state_(state) {}
    float next() {
        if (state_ <= 0 || last_ == 0) {
            const int negated = negateWrapping(state_);
            state_ = negated < 1 ? 1 : negated;
            for (int j = 39; j >= 0; j--) {
                step();
                if (j < 32) table_[j] = state_;
            }
            last_ = table_[0];
        }
        step();
        const int j = last_ / 67108864;
        last_ = table_[j];
        table_[j] = state_;
        const float t = static_cast<float>(4.656612875245797e-10 * last_);
        return t > 0.99999988 ? static_cast<float>(0.99999988) : t;
    }
    int stateWord() const { return state_; }

private:
    void step() {
        const int k = state_ / 127773;
        state_ = 16807 * (state_ - k * 127773) - 2836 * k;
        if (state_ < 0) state_ += 2147483647;
    }
    int state_;
    int table_[32] = {};
    int last_ = 0;
};

TEST(RandomStream, StepsAsSchragesFactorisationDoes) {
    // Seeds across the range, and the one whose state is the modulus itself,
    // which steps to 0 and so starts the stream anew at every draw.
    for (int state : {-10, -1, -12345, -1000000007, -(INT_MAX - 1), -INT_MAX, 5}) {
        SCOPED_TRACE(state);
        RandomStream stream(state);
        SchrageStream reference(state);
        for (int k = 0; k < 200000; k++) {
            ASSERT_EQ(stream.next(), reference.next()) << k;
            ASSERT_EQ(stream.stateWord(), reference.stateWord()) << k;
        }
    }
}

TEST(RandomStream, StreamsShareNoStateAndANewOneStartsAfresh) {
    // A stream started while another is midway starts as the first did, and
    // neither moves the other: each owns its state word and shuffle table.
    const std::vector<float> reference = streamFrom(-10, 40);
    RandomStream first(-10);
    for (int k = 0; k < 17; k++) first.next();
    RandomStream second(-10);
    std::vector<float> fromFirst, fromSecond;
    for (int k = 0; k < 23; k++) {
        fromSecond.push_back(second.next());
        fromFirst.push_back(first.next());
    }
    EXPECT_EQ(fromSecond, std::vector<float>(reference.begin(), reference.begin() + 23));
    EXPECT_EQ(fromFirst, std::vector<float>(reference.begin() + 17, reference.end()));
    // A copy goes on as the original does.
    RandomStream copy = first;
    for (int k = 0; k < 5; k++) EXPECT_EQ(copy.next(), first.next());
}

TEST(RandomStream, DeviatesStayStrictlyInsideTheUnitInterval) {
    RandomStream stream(-10);
    for (int k = 0; k < 200000; k++) {
        const float u = stream.next();
        ASSERT_GT(u, 0.0f);
        ASSERT_LE(u, 0.99999988079071045f);
    }
}

TEST(Gammln, GivesLogFactorialsInSinglePrecision) {
    EXPECT_NEAR(gammln(1.0f), 0.0, 1e-6);
    EXPECT_NEAR(gammln(2.0f), 0.0, 1e-6);
    EXPECT_NEAR(gammln(11.0f), 15.104413, 1e-6);
    // Over the counts the chain meets, within a few single-precision steps of ln(n!).
    for (int n = 0; n <= 20000; n += 7) {
        const double exact = std::lgamma(n + 1.0);
        EXPECT_NEAR(gammln(static_cast<float>(n + 1.0)), exact, 4 * std::fabs(exact) * 1.2e-7 + 1e-6)
            << "n = " << n;
    }
}

TEST(Gammln, LargeResultsCarryOnlySinglePrecision) {
    const double ln1000 = gammln(1001.0f);
    const double ln6000 = gammln(6001.0f);
    EXPECT_EQ(ln1000 * 2048, std::floor(ln1000 * 2048));
    EXPECT_EQ(ln6000 * 256, std::floor(ln6000 * 256));
    EXPECT_NE(ln1000, std::lgamma(1001.0));
}

TEST(UniformChoice, BoundaryValues) {
    struct Case {
        double u;
        int n;
        int expected;
    };
    const Case cases[] = {
        {0.1, 4, 0},         {0.25, 4, 1},         {0.99999988f, 4, 3},
        {0.24999999f, 4, 0}, {0.5, 2, 1},          {0.99999988f, 1, 0},
        {4.656613e-10f, 7, 0}, {0.99999988f, 5999, 5998}, {0.99999988f, 250000, 249999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uniformChoice(c.u, c.n), c.expected) << "u = " << c.u << ", n = " << c.n;
    }
}

TEST(UniformChoice, AgreesWithTheScanOverEveryItem) {
    std::vector<float> deviates = streamFrom(-3, 300);
    std::vector<int> counts;
    for (int n = 1; n <= 120; n++) counts.push_back(n);
    for (int n : {127, 128, 255, 999, 1000, 1024, 3000, 4096, 5999, 7000, 65536, 100003}) counts.push_back(n);

    for (int n : counts) {
        std::vector<float> us = deviates;
        // Single-precision values at and next to every step i/n of the scan.
        for (int i = 1; i < n; i += (n > 200 ? 37 : 1) * (n > 10000 ? 11 : 1)) {
            const float step = static_cast<float>(static_cast<double>(i) / n);
            us.push_back(step);
            us.push_back(std::nextafter(step, 0.0f));
            us.push_back(std::nextafter(step, 1.0f));
        }
        for (float u : us) {
            ASSERT_EQ(uniformChoice(u, n), scannedChoice(u, n)) << "u = " << u << ", n = " << n;
        }
        // Deviates of double precision at and next to the steps, which the defining test corrects.
        for (int i = 1; i < n; i += (n > 200 ? 41 : 1) * (n > 10000 ? 11 : 1)) {
            const double step = static_cast<double>(i) / n;
            for (double u : {step, std::nextafter(step, 0.0), std::nextafter(step, 1.0)}) {
                ASSERT_EQ(uniformChoice(u, n), scannedChoice(u, n)) << "u = " << u << ", n = " << n;
            }
        }
    }
}
