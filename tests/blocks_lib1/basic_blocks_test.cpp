// Basic continuous blocks against closed forms and exact recurrences
// computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "blocks/basic_blocks.h"
#include "kernel/records.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {
constexpr double kDelt = 50e-6;
}  // namespace

TEST(LimitBlock, TestsTheInputAgainstBothBoundsInOrder) {
    struct Case {
        double lo, hi, x, want;
    };
    const std::vector<Case> cases = {
        {-1, 2, 0.5, 0.5}, {-1, 2, -3, -1}, {-1, 2, 5, 2}, {-1, 2, -1, -1}, {-1, 2, 2, 2},
        // LO > HI: LO for X <= HI, HI for X > HI (HI wins where both hold).
        {3, 1, 0.0, 3}, {3, 1, 1.0, 3}, {3, 1, 2.0, 1}, {3, 1, 5.0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(limit_(&c.lo, &c.hi, &c.x), c.want) << c.lo << ' ' << c.hi << ' ' << c.x;
    BlockHarness h(kDelt, Claim{});
    h.step([](int) {
        const double lo = 0, hi = 1, x = 0.5;
        return limit_(&lo, &hi, &x);
    });
    EXPECT_TRUE(h.faults().empty()) << h.report();
}
