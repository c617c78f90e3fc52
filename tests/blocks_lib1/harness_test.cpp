// The block harness itself: it must see a claim that depends on the path
// and state kept outside the claimed slots, and step like the run loop.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;

namespace {

constexpr double kDelt = 0.1;  // not binary exact: n*DELT and a sum of DELTs differ

// Claims 2 STOR slots on the first step and 3 afterwards.
double path_dependent_claim() { return claim_stor(is_true(s1_.DATAINIT) ? 2 : 3)(1); }

// Counts its calls in a static variable instead of its slot.
double hidden_state(double x) {
    static double count = 0.0;
    StorView<double> s = claim_stor(1);
    if (is_true(s1_.DATAINIT)) count = 0.0;
    count += 1.0;
    s(1) += x;
    return s(1) + count;
}

// A sum kept in its claimed slots only.
double honest_sum(double x) {
    StorView<double> s = claim_stor(1);
    StorView<double> f = claim_storf(1);
    s(1) += x;
    f(1) = s(1) * 2.0;
    return f(1);
}

}  // namespace

TEST(BlockHarness, StepsLikeTheRunLoop) {
    BlockHarness h(kDelt, Claim{.stor = 1, .storf = 1});
    for (int n = 0; n < 40; ++n) {
        h.step([&](int step) {
            EXPECT_EQ(step, n);
            EXPECT_EQ(s1_.TIME, step * kDelt);  // never accumulated
            EXPECT_EQ(ctrl_.NSTEP, step);
            EXPECT_EQ(is_true(s1_.DATAINIT), step == 0);
            EXPECT_EQ(s2_.NEXC, BlockHarness::default_offset().stor);
            EXPECT_EQ(storage_.NSTORF, 1 + BlockHarness::default_offset().storf);
            return honest_sum(1.0);
        });
    }
    EXPECT_TRUE(h.faults().empty()) << h.report();
}

TEST(BlockHarness, ReportsAClaimThatDependsOnThePath) {
    BlockHarness h(kDelt, Claim{.stor = 2});
    h.run(3, [](int) { return path_dependent_claim(); });
    ASSERT_EQ(h.faults().size(), 2u);
    EXPECT_EQ(h.faults()[0], "step 1: advanced STOR 3, claims STOR 2");
}

TEST(BlockHarness, SnapshotEquivalenceHoldsForStateInTheSlots) {
    const auto r = korva::test::snapshot_equivalence(kDelt, Claim{.stor = 1, .storf = 1}, 10,
                                                     [](int n) { return honest_sum(0.5 * n); });
    EXPECT_TRUE(r.equal) << r.detail;
}

TEST(BlockHarness, SnapshotEquivalenceSeesHiddenState) {
    const auto r = korva::test::snapshot_equivalence(kDelt, Claim{.stor = 1}, 10,
                                                     [](int n) { return hidden_state(0.5 * n); });
    EXPECT_FALSE(r.equal);
}

TEST(BlockHarness, ResumeKeepsOnlyTheClaimedSlots) {
    BlockHarness h(kDelt, Claim{.stor = 1, .storf = 1});
    h.run(5, [](int) { return honest_sum(1.0); });
    const auto saved = h.save();
    ASSERT_EQ(saved.stor.size(), 1u);
    EXPECT_EQ(saved.stor[0], 5.0);
    h.resume(saved);
    EXPECT_TRUE(std::isnan(s2_.STOR(1)));  // an earlier instance's slot is spoiled
    h.step([](int step) {
        EXPECT_EQ(step, 5);
        EXPECT_FALSE(is_true(s1_.DATAINIT));
        EXPECT_TRUE(is_true(s1_.RUNINIT));
        return honest_sum(1.0);
    });
    EXPECT_EQ(s2_.STOR(BlockHarness::default_offset().stor + 1), 6.0);
}
