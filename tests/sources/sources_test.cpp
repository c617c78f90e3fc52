// Sources with a record in the model storage: the source voltage against its
// closed form over a run, the ramp, three phases 120 degrees apart, the
// record and its registration with the branch, evaluations at instants
// inside a step, a resumed run, the storage claims and the checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/sources.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;

namespace {

constexpr double kDelt = 50.0e-6;
constexpr double kPi = std::numbers::pi;

class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        test::use_console();
        storage_.STORI.fill(0);
        storage_.STORF.fill(0.0);
        storage_.STORL.fill(kFalse);
        branches_.EBR.fill(0.0);
        branches_.THISBR.fill(0);
        int2_.NSS = 2;
        int2_.NBR(1) = 6;
        int2_.NBR(2) = 3;
        s1_.DELT = kDelt;
        start_step(0);
    }

    // Step n of a run from data as the run loop and the reset before the
    // network side leave it: step 0 is the first, at TIME 0.
    static void start_step(int n) {
        ctrl_.NSTEP = n;
        s1_.TIME = n * kDelt;
        int1_.TSUB = (n - 1) * kDelt;
        s1_.DATAINIT = to_logical(n == 0);
        storage_.NSTORC = storage_.NSTORF = storage_.NSTORI = storage_.NSTORL = 1;
        storage_.ISTORX = 1;
        s2_.NEXC = 0;
    }

    static void source(Int ss, Int brn, double tramp, Logical iac, double mag, double freq, double phase) {
        korva_1pvsrc__(&ss, &brn, &tramp, &iac, &mag, &freq, &phase);
    }
    static void source3(Int ss, Int bra, Int brb, Int brc, double tramp, Logical iac, double mag, double freq,
                        double phase) {
        korva_3phvsrc__(&ss, &bra, &brb, &brc, &tramp, &iac, &mag, &freq, &phase);
    }
    // Another component claiming slots before the source, the same on every
    // step, so that the record does not start at slot 1.
    static void earlier_component() {
        claim_stori(3);
        claim_storf(5);
        claim_storl(2);
        claim_storc(6);
    }
};

struct WaveCase {
    const char* what;
    double tramp;
    Logical iac;
    double mag;
    double freq;
    double phase;
    std::function<double(double t)> want;  // EBR at TIME t
};

}  // namespace

TEST_F(Sources, SourceVoltageFollowsItsClosedFormOverARun) {
    const double w = 2.0 * kPi * 60.0;
    const double big = 15.0 / kDelt;  // 15 rad per step: more than two turns
    const std::vector<WaveCase> cases = {
        {"AC without ramp", 0.0, kTrue, 100.0, w, 0.3, [=](double t) { return 100.0 * std::sin(w * t + 0.3); }},
        {"AC with a ramp over 10 ms", 0.01, kTrue, 100.0, w, 0.3,
         [=](double t) { return 100.0 * std::min(t / 0.01, 1.0) * std::sin(w * t + 0.3); }},
        {"DC with a ramp over 10 ms", 0.01, kFalse, 500.0, w, 0.3,
         [](double t) { return 500.0 * std::min(t / 0.01, 1.0); }},
        {"DC without ramp ignores FREQ and PHASE", 0.0, kFalse, 500.0, w, 0.3, [](double) { return 500.0; }},
        {"ramp of one step: nothing at TIME 0, then MAG", kDelt, kTrue, 100.0, w, 1.0,
         [=](double t) { return t == 0.0 ? 0.0 : 100.0 * std::sin(w * t + 1.0); }},
        {"ramp of half a step: the same", 0.5 * kDelt, kFalse, 100.0, 0.0, 0.0,
         [](double t) { return t == 0.0 ? 0.0 : 100.0; }},
        {"negative ramp time: full MAG from the start", -1.0, kTrue, 100.0, w, 1.0,
         [=](double t) { return 100.0 * std::sin(w * t + 1.0); }},
        {"negative FREQ turns backwards", 0.0, kTrue, 50.0, -w, 0.2,
         [=](double t) { return 50.0 * std::sin(-w * t + 0.2); }},
        {"angle steps beyond one turn", 0.0, kTrue, 50.0, big, 0.2,
         [=](double t) { return 50.0 * std::sin(big * t + 0.2); }},
        {"AC flag other than 1 counts as AC", 0.0, 7, 100.0, w, 0.0,
         [=](double t) { return 100.0 * std::sin(w * t); }},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (int n = 0; n <= 400; ++n) {  // 20 ms: more than one 60 Hz cycle
            start_step(n);
            earlier_component();
            source(1, 4, c.tramp, c.iac, c.mag, c.freq, c.phase);
            ASSERT_NEAR(branches_.EBR(4, 1), c.want(n * kDelt), 1e-9 * c.mag) << "step " << n;
        }
    }
}

TEST_F(Sources, AngleIsWrappedOncePerEvaluation) {
    // 15 rad per step: one turn off per evaluation leaves the stored angle
    // above 2 pi, as it is; a backwards angle is brought up by one turn.
    const double big = 15.0 / kDelt;
    const double back = -2.0;
    double angle = 0.0;
    for (int n = 0; n <= 2; ++n) {
        start_step(n);
        source(1, 1, 0.0, kTrue, 1.0, big, 0.0);
    }
    angle = storage_.STORF(7);
    EXPECT_NEAR(angle, 30.0 - 2.0 * (2.0 * kPi), 1e-9);  // 15, then 15 + 15 - 2 pi - 2 pi
    EXPECT_GT(angle, 2.0 * kPi);

    SetUp();
    for (int n = 0; n <= 1; ++n) {
        start_step(n);
        source(1, 1, 0.0, kTrue, 1.0, back / kDelt, 0.0);
    }
    EXPECT_NEAR(storage_.STORF(7), 2.0 * kPi - 2.0, 1e-12);
}

TEST_F(Sources, RecordIsMadeOnTheFirstStepAndRegisteredWithItsBranch) {
    earlier_component();  // next free: STORI 4, STORF 6, STORL 3, STORC 7
    s2_.NEXC = 11;
    source(2, 3, 0.02, kTrue, 10.0, 314.0, 0.5);

    EXPECT_EQ(storage_.ISTORX, 4);
    EXPECT_EQ(branches_.THISBR(3, 2), 4);
    const std::vector<Int> header = {101, 3, 6, 7, 2, 3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(storage_.STORI(4 + k), header[k]) << "STORI slot " << k + 1;
    const std::vector<double> reals = {0.02, 50.0, 10.0, 314.0, 0.5, 0.0, 0.0, 0.0};
    for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(storage_.STORF(6 + k), reals[k]) << "STORF slot " << k + 1;
    EXPECT_EQ(storage_.STORL(3), kTrue);
    EXPECT_EQ(storage_.NSTORI, 10);
    EXPECT_EQ(storage_.NSTORF, 14);
    EXPECT_EQ(storage_.NSTORL, 4);
    EXPECT_EQ(storage_.NSTORC, 7);
    EXPECT_EQ(s2_.NEXC, 11);

    // Later steps rewrite only MAG, FREQ and PHASE, and the time and angle
    // of the evaluation; the header and the ramp data stay.
    start_step(1);
    earlier_component();
    source(2, 3, 0.5, kFalse, 20.0, 300.0, 0.25);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(storage_.STORI(4 + k), header[k]) << "STORI slot " << k + 1;
    EXPECT_DOUBLE_EQ(storage_.STORF(6), 0.02);
    EXPECT_DOUBLE_EQ(storage_.STORF(7), 50.0);
    EXPECT_DOUBLE_EQ(storage_.STORF(8), 20.0);
    EXPECT_DOUBLE_EQ(storage_.STORF(9), 300.0);
    EXPECT_DOUBLE_EQ(storage_.STORF(10), 0.25);
    EXPECT_DOUBLE_EQ(storage_.STORF(11), kDelt);
    EXPECT_NEAR(storage_.STORF(12), 300.0 * kDelt, 1e-15);
    EXPECT_EQ(storage_.STORL(3), kTrue);
    EXPECT_NEAR(branches_.EBR(3, 2), 20.0 * (kDelt / 0.02) * std::sin(300.0 * kDelt + 0.25), 1e-12);
}

TEST_F(Sources, DcRecordHasTypeZero) {
    source(1, 2, 0.0, kFalse, 5.0, 0.0, 0.0);
    EXPECT_EQ(storage_.STORI(1), 0);
    EXPECT_EQ(storage_.STORL(1), kFalse);
    EXPECT_EQ(branches_.THISBR(2, 1), 1);
    EXPECT_DOUBLE_EQ(branches_.EBR(2, 1), 5.0);
}

TEST_F(Sources, StorageClaimsAreTheSameOnEveryCall) {
    struct Claim {
        const char* what;
        std::function<void()> call;
        Int ints, reals, logicals;
    };
    const std::vector<Claim> cases = {
        {"single-phase AC", [] { source(1, 1, 0.01, kTrue, 1.0, 377.0, 0.0); }, 6, 8, 1},
        {"single-phase DC", [] { source(1, 1, 0.0, kFalse, 1.0, 0.0, 0.0); }, 6, 8, 1},
        {"three-phase", [] { source3(1, 1, 2, 3, 0.01, kTrue, 1.0, 377.0, 0.0); }, 18, 24, 3},
    };
    for (const Claim& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (int n = 0; n <= 3; ++n) {
            start_step(n);
            earlier_component();
            const Int nstori = storage_.NSTORI, nstorf = storage_.NSTORF, nstorl = storage_.NSTORL;
            const Int nstorc = storage_.NSTORC, nexc = s2_.NEXC;
            c.call();
            EXPECT_EQ(storage_.NSTORI - nstori, c.ints) << "step " << n;
            EXPECT_EQ(storage_.NSTORF - nstorf, c.reals) << "step " << n;
            EXPECT_EQ(storage_.NSTORL - nstorl, c.logicals) << "step " << n;
            EXPECT_EQ(storage_.NSTORC, nstorc) << "step " << n;
            EXPECT_EQ(s2_.NEXC, nexc) << "step " << n;
            // ISTORX names the (last) record made by the call.
            EXPECT_EQ(storage_.ISTORX, storage_.NSTORI - 6) << "step " << n;
        }
    }
}

TEST_F(Sources, ThreePhasesAre120DegreesApart) {
    const double w = 2.0 * kPi * 50.0;
    const double third = 2.0 * kPi / 3.0;
    for (int n = 0; n <= 300; ++n) {
        start_step(n);
        source3(1, 5, 2, 6, 0.005, kTrue, 80.0, w, 0.4);
        const double t = n * kDelt;
        const double v = 80.0 * std::min(t / 0.005, 1.0);
        ASSERT_NEAR(branches_.EBR(5, 1), v * std::sin(w * t + 0.4), 1e-9) << "step " << n;
        ASSERT_NEAR(branches_.EBR(2, 1), v * std::sin(w * t + 0.4 - third), 1e-9) << "step " << n;
        ASSERT_NEAR(branches_.EBR(6, 1), v * std::sin(w * t + 0.4 + third), 1e-9) << "step " << n;
        ASSERT_NEAR(branches_.EBR(5, 1) + branches_.EBR(2, 1) + branches_.EBR(6, 1), 0.0, 1e-9);
    }
    // One record per phase, in the order A, B, C.
    EXPECT_EQ(branches_.THISBR(5, 1), 1);
    EXPECT_EQ(branches_.THISBR(2, 1), 7);
    EXPECT_EQ(branches_.THISBR(6, 1), 13);
    EXPECT_NEAR(storage_.STORF(9 + 4), 0.4 - third, 1e-15);
    EXPECT_NEAR(storage_.STORF(17 + 4), 0.4 + third, 1e-15);
}

TEST_F(Sources, ThreePhaseDcGivesThreeEqualSources) {
    for (int n = 0; n <= 3; ++n) {
        start_step(n);
        source3(2, 1, 2, 3, 0.0, kFalse, 12.5, 377.0, 0.7);
        for (Int b = 1; b <= 3; ++b) EXPECT_DOUBLE_EQ(branches_.EBR(b, 2), 12.5) << "branch " << b;
    }
    for (Int rec : {1, 7, 13}) EXPECT_EQ(storage_.STORI(rec), 0);
}

TEST_F(Sources, EvaluationAtAnInstantInsideTheStepGivesTheClosedFormThere) {
    // The ramp follows TIME of the step; the sine the instant evaluated.
    const double w = 2.0 * kPi * 60.0;
    const double tramp = 0.002;
    const int n = 20;  // TIME 1 ms: still on the ramp
    for (int k = 0; k <= n; ++k) {
        start_step(k);
        source(1, 2, tramp, kTrue, 100.0, w, 0.6);
        source(1, 3, 0.0, kTrue, 40.0, 2.0 * w, 0.0);  // a second source, not touched below
    }
    const double v = 100.0 * (n * kDelt) / tramp;
    const double other = branches_.EBR(3, 1);
    const Int record = branches_.THISBR(2, 1);

    // Accepted instants inside the step, in order and out of order: each
    // evaluation is for the end of the interval starting at TSUB.
    for (double x : {0.3, 0.55, 0.9, 0.1}) {
        SCOPED_TRACE(x);
        int1_.TSUB = (n - 1 + x) * kDelt;
        storage_.ISTORX = record;
        korva_vsrc_dyn__();
        const double t = int1_.TSUB + kDelt;
        EXPECT_NEAR(branches_.EBR(2, 1), v * std::sin(w * t + 0.6), 1e-9);
        EXPECT_DOUBLE_EQ(storage_.STORF(record + 5), t);  // STORF slot 6 of a record at STORF 1
        EXPECT_DOUBLE_EQ(branches_.EBR(3, 1), other);
    }
    // The next step continues from the last evaluation.
    start_step(n + 1);
    source(1, 2, tramp, kTrue, 100.0, w, 0.6);
    const double t = (n + 1) * kDelt;
    EXPECT_NEAR(branches_.EBR(2, 1), 100.0 * t / tramp * std::sin(w * t + 0.6), 1e-9);
}

TEST_F(Sources, ResumedRunContinuesTheRestoredRecord) {
    // A record as a snapshot restores it: ramp 0.1 s, angle 1.0 rad at 0.5 s.
    const double t0 = 0.5;
    storage_.STORI(1) = 101;
    storage_.STORI(2) = 1;
    storage_.STORI(3) = 1;
    storage_.STORI(4) = 1;
    storage_.STORI(5) = 1;
    storage_.STORI(6) = 4;
    storage_.STORF(1) = 0.1;
    storage_.STORF(2) = 10.0;
    storage_.STORF(6) = t0;
    storage_.STORF(7) = 1.0;
    storage_.STORL(1) = kTrue;

    const int n = static_cast<int>(std::lround(t0 / kDelt)) + 3;
    start_step(n);
    ASSERT_FALSE(is_true(s1_.DATAINIT));
    // Arguments that would make another record are not looked at.
    source(1, 4, 99.0, kFalse, 30.0, 314.0, 0.25);
    const double t = n * kDelt;
    EXPECT_NEAR(branches_.EBR(4, 1), 30.0 * std::sin(1.0 + (t - t0) * 314.0 + 0.25), 1e-9);
    EXPECT_EQ(storage_.STORI(1), 101);
    EXPECT_DOUBLE_EQ(storage_.STORF(1), 0.1);
    EXPECT_DOUBLE_EQ(storage_.STORF(2), 10.0);
    EXPECT_EQ(storage_.STORL(1), kTrue);
    EXPECT_EQ(branches_.THISBR(4, 1), 0);  // registration is the snapshot's business
}

TEST_F(Sources, BranchChecksOnTheFirstStepEndTheRunUnderTheSourcesName) {
    struct Fault {
        const char* what;
        std::function<void()> call;
        std::string routine;
        std::string first_line;
    };
    const std::vector<Fault> cases = {
        {"zero branch", [] { source(1, 0, 0.0, kTrue, 1.0, 1.0, 0.0); }, "1PVSRC", " Zero Branch Number"},
        {"branch above NBR", [] { source(2, 4, 0.0, kTrue, 1.0, 1.0, 0.0); }, "1PVSRC",
         "Current Branch# (    4 ) > max Br#    3 in SS  2"},
        {"subsystem above NSS", [] { source(3, 1, 0.0, kTrue, 1.0, 1.0, 0.0); }, "1PVSRC",
         "Current SS# (  3 ) is greater than max SS#   2"},
        {"three-phase checks its branches first", [] { source3(1, 1, 2, 7, 0.0, kTrue, 1.0, 1.0, 0.0); }, "3PVSRC",
         "Current Branch# (    7 ) > max Br#    6 in SS  1"},
        {"three-phase negative branch", [] { source3(1, 1, -2, 3, 0.0, kTrue, 1.0, 1.0, 0.0); }, "3PVSRC",
         "Negative Branch #   -2 in SS  1"},
    };
    for (const Fault& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const test::Ended e = test::run_capturing(c.call);
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, c.routine);
        ASSERT_FALSE(e.lines.empty());
        EXPECT_EQ(e.lines.front(), c.first_line);
        EXPECT_EQ(storage_.NSTORI, 1);  // nothing claimed, nothing written
        EXPECT_EQ(storage_.STORI(1), 0);
    }
}

TEST_F(Sources, AnEvaluationWithoutAValidRecordEndsTheRun) {
    struct Fault {
        const char* what;
        std::function<void()> corrupt;
        std::string first_line;
    };
    const std::vector<Fault> cases = {
        {"nothing at ISTORX", [] { storage_.ISTORX = 50; }, " No source record at STORI index: 50"},
        {"ISTORX beyond STORI", [] { storage_.ISTORX = kModelStorSize; },
         " No source record at STORI index: 10000"},
        {"STORF index beyond STORF", [] { storage_.ISTORX = 1; storage_.STORI(3) = kModelStorSize - 2; },
         " No source record at STORI index: 1"},
        {"branch beyond NBR", [] { storage_.ISTORX = 1; storage_.STORI(6) = 9; },
         "Current Branch# (    9 ) > max Br#    6 in SS  1"},
    };
    for (const Fault& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        source(1, 2, 0.0, kTrue, 1.0, 377.0, 0.0);
        c.corrupt();
        const test::Ended e = test::run_capturing([] { korva_vsrc_dyn__(); });
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "VSRC_DYN");
        ASSERT_FALSE(e.lines.empty());
        EXPECT_EQ(e.lines.front(), c.first_line);
    }
}

TEST_F(Sources, ClaimsBeyondTheArraysCompleteTheFirstStep) {
    // The dimension check after the step reports the overflow; the step
    // itself must not write outside the arrays.
    struct Overflow {
        const char* what;
        Int nstori, nstorf, nstorl;
    };
    for (const Overflow& c : std::vector<Overflow>{{"STORI", kModelStorSize - 2, 1, 1},
                                                   {"STORF", 1, kModelStorSize - 3, 1},
                                                   {"STORL", 1, 1, kModelStorSize + 1},
                                                   {"all", kModelStorSize, kModelStorSize, kModelStorSize}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        storage_.NSTORI = c.nstori;
        storage_.NSTORF = c.nstorf;
        storage_.NSTORL = c.nstorl;
        source(1, 2, 0.0, kTrue, 10.0, 377.0, 0.5);
        EXPECT_NEAR(branches_.EBR(2, 1), 10.0 * std::sin(0.5), 1e-12);
        EXPECT_EQ(branches_.THISBR(2, 1), c.nstori);
        EXPECT_EQ(storage_.NSTORI, c.nstori + 6);
        EXPECT_EQ(storage_.NSTORF, c.nstorf + 8);
        EXPECT_EQ(storage_.NSTORL, c.nstorl + 1);
    }
}

TEST_F(Sources, RecordWalkForModelCode) {
    earlier_component();  // record at STORI 4, STORL 3, STORF 6, NSTORC 7
    source(1, 1, 0.0, kTrue, 1.0, 1.0, 0.0);
    storage_.NSTORI = 200;

    Int istorc = -1, istorl = -1, istori = -1, istorf = -1;
    storage_.ISTORX = 4;
    this_istorx__(&istorc, &istorl, &istori, &istorf);
    EXPECT_EQ(istori, 8);
    EXPECT_EQ(storage_.NSTORI, 8);
    EXPECT_EQ(istorl, 3);
    EXPECT_EQ(istorf, 6);
    EXPECT_EQ(istorc, 7);

    const Int before_c = storage_.NSTORC, before_f = storage_.NSTORF, before_l = storage_.NSTORL;
    const Int nc = 1, nf = 8, ni = 2, nl = 1;
    next_istorx__(&nc, &nf, &ni, &nl);
    EXPECT_EQ(storage_.NSTORC, before_c + 1);
    EXPECT_EQ(storage_.NSTORF, before_f + 8);
    EXPECT_EQ(storage_.NSTORI, 10);
    EXPECT_EQ(storage_.NSTORL, before_l + 1);
    EXPECT_EQ(storage_.ISTORX, 10);

    storage_.ISTORX = kModelStorSize - 2;
    const test::Ended e = test::run_capturing([&] { this_istorx__(&istorc, &istorl, &istori, &istorf); });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "THIS_ISTORX");
}
