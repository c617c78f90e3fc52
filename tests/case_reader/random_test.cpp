// Random numbers against a reference written here from the generator's
// definition: the minimal-standard recurrence z' = 16807 z mod (2^31 - 1)
// computed directly in 64-bit arithmetic, the 32-entry shuffle table filled
// after eight warm-up steps, and the polar method for normal deviates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "casefiles/services.h"

using namespace korva;

namespace {

std::int64_t step(std::int64_t z) { return (16807 * z) % 2147483647; }

// The uniform generator restarted from `seed` (0 taken as 1, sign dropped).
class ReferenceUniform {
public:
    explicit ReferenceUniform(std::int64_t seed) {
        z_ = std::llabs(seed);
        if (z_ == 0) z_ = 1;
        for (int j = 40; j >= 1; --j) {
            z_ = step(z_);
            if (j <= 32) table_[j] = z_;
        }
        last_ = table_[1];
    }
    double next() {
        if (z_ > 2147400000) z_ -= 1100000000;
        z_ = step(z_);
        const std::int64_t j = last_ / 67108864 + 1;
        last_ = table_[j];
        table_[j] = z_;
        return static_cast<double>(last_) / 2147483647.0;
    }

private:
    std::int64_t z_;
    std::int64_t last_;
    std::int64_t table_[33] = {};
};

// Normal deviates limited to +-s and divided by s, from a fresh start.
std::vector<double> reference_normal(std::int64_t seed, double s, int count) {
    ReferenceUniform u(seed);
    std::vector<double> out;
    bool have = false;
    double kept = 0.0;
    while (static_cast<int>(out.size()) < count) {
        double x;
        do {
            if (have) {
                x = kept;
                have = false;
            } else {
                double a, b, r;
                do {
                    a = 2.0 * u.next() - 1.0;
                    b = 2.0 * u.next() - 1.0;
                    r = a * a + b * b;
                } while (r >= 1.0 || r == 0.0);
                const double f = std::sqrt(-2.0 * std::log(r) / r);
                kept = a * f;
                have = true;
                x = b * f;
            }
        } while (std::fabs(x) > s);
        out.push_back(x / s);
    }
    return out;
}

}  // namespace

TEST(Random, TheRecurrenceReachesTheKnownTenThousandthValue) {
    Int z = 1;
    for (int k = 0; k < 10000; ++k) ran1hf_(&z);
    EXPECT_EQ(z, 1043618065);
}

TEST(Random, UniformSequenceFollowsTheShuffledRecurrenceAndRestartsOnANonPositiveSeed) {
    for (const Int seed : {-1, 0, -12345, -2147483000}) {
        SCOPED_TRACE(seed);
        ReferenceUniform ref(seed);
        Int idum = seed;
        for (int k = 0; k < 200; ++k) {
            const double got = ran1_(&idum);
            ASSERT_DOUBLE_EQ(got, ref.next()) << "value " << k;
            ASSERT_GT(got, 0.0);
            ASSERT_LT(got, 1.0);
        }
        EXPECT_GT(idum, 0);
    }
}

TEST(Random, UniformDeviatesStayInsideTheOpenIntervalAndSpreadOverIt) {
    Int idum = -7;
    double sum = 0.0;
    int low = 0;
    const int n = 20000;
    for (int k = 0; k < n; ++k) {
        const double u = ran1_(&idum);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
        if (u < 0.1) ++low;
    }
    EXPECT_NEAR(sum / n, 0.5, 0.01);
    EXPECT_NEAR(low / static_cast<double>(n), 0.1, 0.01);
}

TEST(Random, NormalDeviatesFollowThePolarMethod) {
    // A deviate kept from an earlier call in this program may come first.
    for (const double limit : {3.0, 1.0}) {
        SCOPED_TRACE(limit);
        const std::vector<double> ref = reference_normal(-99, limit, 40);
        Int idum = -99;
        std::vector<double> got;
        for (int k = 0; k < 41; ++k) got.push_back(gasdev_(&idum, &limit));
        const bool from_first = std::equal(ref.begin(), ref.end(), got.begin());
        const bool from_second = std::equal(ref.begin(), ref.end(), got.begin() + 1);
        EXPECT_TRUE(from_first || from_second);
    }
}

TEST(Random, TheLimitIsTakenWithinOneToTen) {
    struct Case {
        double limit;
        double spread_low, spread_high;  // standard deviation of the results
    };
    // Limit 0.5 acts as 1: a normal deviate cut at +-1 (s.d. 0.54);
    // limit 20 acts as 10: practically uncut, divided by 10 (s.d. 0.1).
    for (const Case& c : {Case{0.5, 0.50, 0.58}, Case{20.0, 0.09, 0.11}}) {
        SCOPED_TRACE(c.limit);
        Int idum = -3;
        double sum2 = 0.0;
        const int n = 20000;
        for (int k = 0; k < n; ++k) {
            const double x = gasdev_(&idum, &c.limit);
            ASSERT_LE(std::fabs(x), 1.0);
            sum2 += x * x;
        }
        const double sd = std::sqrt(sum2 / n);
        EXPECT_GT(sd, c.spread_low);
        EXPECT_LT(sd, c.spread_high);
    }
}
