// The saturable three-phase transformer called as case code calls it, one
// call per step with the storage pointer put back: its curve constants
// against the formulas written out here, the shape of its flux-current
// curve (probed through the flux slots), the voltage advance, the removal
// of zero-sequence parts, its injections, the argument clamps, the set-up
// and the refusals; tsat21b_ with its damping branches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "kernel/build.h"
#include "kernel/records.h"
#include "models/rc_branch.h"
#include "network/records.h"
#include "network/tsat21.h"
#include "support/abort_capture.h"
#include "support/network_records.h"

using namespace korva;
using korva::test::has_block;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDelt = 50e-6;

// Arguments of one call; the defaults are those of the first saturable
// transformer of the twelve-pulse rectifier case (delta windings on nodes
// 1, 2, 3).
struct Call {
    Int a1 = 1, a2 = 2, b1 = 2, b2 = 3, c1 = 3, c2 = 1, ss = 1;
    double s = 195.270333333, v = 207.115, xair = 0.2, vknee = 1.25, f = 50.0, tc = 1.0, imag = 0.01, nll = 0.0;
    Int enable = 1;
};

// Slot k of the call's storage (NEXC was 0 on entry).
double& slot(int k) { return s2_.STOR(k); }

void call(const Call& c) {
    s2_.NEXC = 0;
    tsat21_(&c.a1, &c.a2, &c.b1, &c.b2, &c.c1, &c.c2, &c.ss, &c.s, &c.v, &c.xair, &c.vknee, &c.f, &c.tc, &c.imag,
            &c.nll, &c.enable);
    EXPECT_EQ(s2_.NEXC, 21);
}

// The curve constants as the model's description gives them.
struct Constants {
    double al, cim, fym, fyk, aa;
};
Constants constants(const Call& c) {
    const double clo = std::max(std::fabs(c.xair), 0.002);
    const double az = c.v * c.v / (c.s * kTwoPi * c.f);
    Constants k{};
    k.al = clo * az;
    const double cmo = std::min(std::max(c.imag, 1e-5), 0.99);
    k.cim = cmo * c.s * std::sqrt(2.0) / c.v;
    k.fym = c.v * std::sqrt(2.0) / (kTwoPi * c.f);
    const double kv = std::fabs(c.vknee) < 1.01 ? 1.25 : std::fabs(c.vknee);
    k.fyk = kv * k.fym;
    const double z = k.al / (k.fyk * k.fyk);
    const double b = (k.al * k.cim - k.fym) / k.fyk;
    const double y = (k.al * k.cim - k.fym + k.fyk) * k.cim;
    k.aa = -(b + std::sqrt(b * b - 4.0 * z * y)) * 0.5 / z;
    return k;
}

class Tsat21 : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_network_records();
        test::use_console();
        int2_.NSS = 1;
        s0_.NBUS(1) = 6;
    }
    void TearDown() override { set_engine_build(EngineBuild::b20060608); }

    // Sets the node voltages of subsystem 1 (nodes 1..6).
    static void voltages(std::initializer_list<double> v) {
        Int n = 1;
        for (double x : v) s0_.VNODE(n++, 1) = x;
    }
    // A call after the set-up.
    static void later(const Call& c) {
        s1_.DATAINIT = kFalse;
        s1_.RUNINIT = kFalse;
        call(c);
    }
    // The current of winding A at flux `lambda`: the flux slot set, no
    // voltage and no decay, so the call keeps the flux.
    static double current_at(double lambda, Call c = {}) {
        slot(8) = 0.0;  // no decay
        voltages({0, 0, 0, 0, 0, 0});
        slot(11) = lambda;
        slot(12) = 0.0;
        slot(13) = slot(15) = 0.0;
        later(c);
        EXPECT_EQ(slot(11), lambda);
        return slot(17);
    }
};

}  // namespace

TEST_F(Tsat21, SetUpAndCurveConstantsOfTheTwelvePulseData) {
    for (const double v : {207.115, 119.577901003}) {
        SCOPED_TRACE(v);
        test::reset_network_records();
        int2_.NSS = 1;
        s0_.NBUS(1) = 6;
        Call c;
        c.v = v;
        call(c);
        const Constants k = constants(c);
        EXPECT_GT(k.aa, 0.0);
        EXPECT_DOUBLE_EQ(slot(2), k.aa * 4.0 * k.al);
        EXPECT_DOUBLE_EQ(slot(3), 0.5 / k.al);
        EXPECT_DOUBLE_EQ(slot(5), k.fyk);
        EXPECT_DOUBLE_EQ(slot(4), (-k.fyk + std::sqrt(k.fyk * k.fyk + slot(2))) * slot(3));
        EXPECT_DOUBLE_EQ(slot(9), 1.2 * k.cim);
        EXPECT_EQ(slot(10), v);
        EXPECT_EQ(slot(7), kDelt / 2.0);
        EXPECT_EQ(slot(8), 0.5);  // TC = 1 s
        const double a = kTwoPi * 50.0 * kDelt;
        EXPECT_DOUBLE_EQ(slot(20), 1.0 - a * a);
        EXPECT_DOUBLE_EQ(slot(21), a * 0.577350269189626);
        EXPECT_EQ(slot(1), 0.0);
        EXPECT_EQ(slot(6), 0.0);
        for (Int n = 1; n <= 3; ++n) EXPECT_TRUE(is_true(s0_.NORTF(n, 1))) << n;
        EXPECT_FALSE(is_true(s0_.NORTF(4, 1)));
    }
}

// i(0) = 0, i(-x) = -i(x), rising everywhere, slope 1/al far above the
// knee, and about the peak magnetising current at the rated peak flux.
TEST_F(Tsat21, TheCurveIsOddZeroAtZeroFluxAndEndsOnTheAirCoreSlope) {
    const Call c;
    call(c);
    const Constants k = constants(c);
    EXPECT_EQ(current_at(0.0), 0.0);
    double last = 0.0;
    for (double x = 0.05 * k.fym; x <= 3.0 * k.fym; x += 0.05 * k.fym) {
        const double i = current_at(x);
        EXPECT_EQ(current_at(-x), -i) << x;
        EXPECT_GT(i, last) << x;
        last = i;
    }
    const double far = 20.0 * k.fyk;
    const double slope = (current_at(far * 1.001) - current_at(far)) / (far * 0.001);
    EXPECT_NEAR(slope * k.al, 1.0, 1e-3);
    EXPECT_NEAR(current_at(k.fym) / k.cim, 1.0, 0.05);
    EXPECT_LT(current_at(0.5 * k.fym), 0.5 * current_at(k.fym));  // the curve bends upwards
}

// One step of the flux: u = v' - d lambda_old, lambda = (u + u_old) DELT/2
// + lambda_old, with v' the voltages advanced by the angle a.
TEST_F(Tsat21, FluxesFollowTheAdvancedVoltagesAndTheDecay) {
    Call c;
    c.tc = 0.1;  // d = 5
    call(c);
    voltages({30.0, -10.0, 5.0, 0, 0, 0});
    const double v[3] = {40.0, -15.0, -25.0};  // (1,2), (2,3), (3,1)
    const double lam[3] = {0.2, -0.1, 0.05};
    const double uold[3] = {1.0, 2.0, -3.0};
    for (int k = 0; k < 3; ++k) {
        slot(11 + 2 * k) = lam[k];
        slot(12 + 2 * k) = uold[k];
    }
    later(c);
    const double a = kTwoPi * 50.0 * kDelt;
    const double p = 1.0 - a * a, q = a * 0.577350269189626;
    const double w[3] = {(v[2] - v[1]) * q + p * v[0], (v[0] - v[2]) * q + p * v[1], (v[1] - v[0]) * q + p * v[2]};
    for (int k = 0; k < 3; ++k) {
        const double u = w[k] - lam[k] * 5.0;
        EXPECT_DOUBLE_EQ(slot(12 + 2 * k), u) << k;
        EXPECT_DOUBLE_EQ(slot(11 + 2 * k), (u + uold[k]) * kDelt / 2.0 + lam[k]) << k;
    }
}

// With an air-core reactance of at most 1e-6 and all three windings in use
// the zero-sequence voltage is removed before the integration and the mean
// current after it; with only two windings neither, and no advance either.
TEST_F(Tsat21, TinyAirCoreReactanceRemovesTheZeroSequence) {
    Call c;
    c.xair = 1e-7;
    c.a1 = 1, c.a2 = 0, c.b1 = 2, c.b2 = 0, c.c1 = 3, c.c2 = 0;
    call(c);
    voltages({50.0, 50.0, 50.0, 0, 0, 0});
    later(c);
    for (int k : {11, 13, 15, 17, 18, 19}) EXPECT_NEAR(slot(k), 0.0, 1e-15) << k;

    // Unequal fluxes, no voltage: the three currents lose their mean.
    const Constants kc = constants(c);
    voltages({0, 0, 0, 0, 0, 0});
    slot(11) = 1.5 * kc.fym;
    slot(13) = -0.2 * kc.fym;
    slot(15) = 0.9 * kc.fym;
    slot(12) = slot(14) = slot(16) = 0.0;
    slot(8) = 0.0;  // no decay
    later(c);
    EXPECT_NEAR(slot(17) + slot(18) + slot(19), 0.0, 1e-12 * std::fabs(slot(17)));
    EXPECT_GT(slot(17), 0.0);
    EXPECT_NEAR(s0_.CNORT(1, 1), -slot(17), 1e-18);  // the second node is ground: only the first takes it

    // The same with winding C not in use: no removal, no advance.
    test::reset_network_records();
    int2_.NSS = 1;
    s0_.NBUS(1) = 6;
    c.c1 = 0;
    c.tc = 1.0;
    call(c);
    EXPECT_EQ(slot(20), 1.0);
    EXPECT_EQ(slot(21), 0.0);
    voltages({50.0, 50.0, 50.0, 0, 0, 0});
    later(c);
    EXPECT_DOUBLE_EQ(slot(11), 50.0 * kDelt / 2.0);
    EXPECT_DOUBLE_EQ(slot(13), 50.0 * kDelt / 2.0);
    EXPECT_EQ(slot(15), 0.0);
    EXPECT_EQ(slot(19), 0.0);
}

TEST_F(Tsat21, InjectionsAndEnable) {
    Call c;
    call(c);
    const Constants k = constants(c);
    // Fluxes above the knee, decayed voltage 0, node voltages 0.
    auto set_fluxes = [&] {
        slot(11) = 1.6 * k.fym;
        slot(13) = -1.4 * k.fym;
        slot(15) = 0.3 * k.fym;
        slot(12) = slot(14) = slot(16) = 0.0;
    };
    slot(8) = 0.0;  // no decay
    set_fluxes();
    later(c);
    const double ia = slot(17), ib = slot(18), ic = slot(19);
    EXPECT_GT(ia, 0.0);
    EXPECT_LT(ib, 0.0);
    // Winding A from node 1 to 2, B from 2 to 3, C from 3 to 1: each
    // current leaves its first node and enters its second.
    EXPECT_DOUBLE_EQ(s0_.CNORT(1, 1), -ia + ic);
    EXPECT_DOUBLE_EQ(s0_.CNORT(2, 1), ia - ib);
    EXPECT_DOUBLE_EQ(s0_.CNORT(3, 1), ib - ic);

    // ENABLE 0: the fluxes still advance, nothing is injected and the
    // current slots read 0.
    for (Int n = 1; n <= 3; ++n) s0_.CNORT(n, 1) = 0.0;
    c.enable = 0;
    set_fluxes();
    voltages({10.0, 0, 0, 0, 0, 0});
    later(c);
    EXPECT_NE(slot(11), 1.6 * k.fym);
    EXPECT_EQ(slot(17), 0.0);
    EXPECT_EQ(slot(18), 0.0);
    EXPECT_EQ(slot(19), 0.0);
    for (Int n = 1; n <= 3; ++n) EXPECT_EQ(s0_.CNORT(n, 1), 0.0);
}

TEST_F(Tsat21, ArgumentClampsAndKnee) {
    struct Row {
        double tc, d;
    };
    for (const Row r : {Row{10.0, 0.1}, Row{5.0, 0.1}, Row{1.0, 0.5}, Row{0.01, 50.0}, Row{0.005, 0.0},
                        Row{-1e-9, 0.0}, Row{-0.005, 100.0}, Row{-1e-6, 0.5 / (kDelt / 4.0)}}) {
        Call c;
        c.tc = r.tc;
        call(c);
        EXPECT_DOUBLE_EQ(slot(8), r.d) << r.tc;
    }
    // IMAG held to 1e-5 .. 0.99; XAIR at least 0.002 in magnitude.
    auto slots_for = [](const Call& c) {
        call(c);
        return std::vector<double>{slot(2), slot(3), slot(4), slot(5), slot(9)};
    };
    Call c;
    c.imag = 2.0;
    Call held = c;
    held.imag = 0.99;
    EXPECT_EQ(slots_for(c), slots_for(held));
    c.imag = 0.0;
    held.imag = 1e-5;
    EXPECT_EQ(slots_for(c), slots_for(held));
    c = Call{};
    c.xair = -0.0001;
    held = Call{};
    held.xair = 0.002;
    EXPECT_EQ(slots_for(c), slots_for(held));
    // VKNEE below 1.01 in magnitude: knee at 1.25 rated peak flux.
    for (double vk : {0.5, -0.5, 1.0}) {
        c = Call{};
        c.vknee = vk;
        call(c);
        EXPECT_DOUBLE_EQ(slot(5), 1.25 * constants(Call{}).fym) << vk;
    }
    c = Call{};
    c.vknee = 1.4;
    call(c);
    EXPECT_DOUBLE_EQ(slot(5), 1.4 * constants(c).fym);
}

// A negative knee voltage holds the flux once the current reaches the
// limit 1.2 cim (the current of that call is still injected).
TEST_F(Tsat21, NegativeKneeHoldsTheFluxAtTheCurrentLimit) {
    Call c;
    c.vknee = -1.25;
    c.tc = 0.005;
    call(c);
    const Constants k = constants(c);
    const double high = 3.0 * k.fym;  // far beyond the limit
    slot(11) = high;
    slot(12) = 0.0;
    voltages({20.0, 0, 0, 0, 0, 0});
    later(c);
    EXPECT_EQ(slot(11), high);
    EXPECT_GE(slot(17), slot(9));
    // Below the limit it moves.
    slot(11) = 0.5 * k.fym;
    slot(12) = 0.0;
    later(c);
    EXPECT_GT(slot(11), 0.5 * k.fym);
}

// VKNEE = 0: the set-up still runs, nothing else; a changed V recomputes
// the constants at once.
TEST_F(Tsat21, ZeroKneeDoesNothingAndAChangedVoltageRecomputes) {
    Call c;
    c.vknee = 0.0;
    call(c);
    EXPECT_EQ(slot(7), kDelt / 2.0);
    voltages({50.0, 0, 0, 0, 0, 0});
    later(c);
    EXPECT_EQ(slot(11), 0.0);
    EXPECT_EQ(slot(17), 0.0);
    EXPECT_EQ(s0_.CNORT(1, 1), 0.0);

    Call d;
    call(d);
    const double al_before = 0.5 / slot(3);
    d.v = 230.0;
    later(d);
    EXPECT_EQ(slot(10), 230.0);
    EXPECT_DOUBLE_EQ(slot(5), constants(d).fyk);
    EXPECT_NE(0.5 / slot(3), al_before);
    EXPECT_EQ(slot(7), kDelt / 2.0);  // set-up slots keep their values
}

TEST_F(Tsat21, NoLoadLossesOnlyWarnOnTheSetUpCall) {
    Call c;
    c.nll = 0.5;
    const test::Ended e = test::run_capturing([&] { call(c); });
    ASSERT_FALSE(e.aborted);
    EXPECT_TRUE(has_block(e.lines, {" Warning - The No Load Losses specified in the",
                                    " TSAT21 argument list are non-zero!",
                                    " This feature has been disabled in TSAT21 because",
                                    " the losses should be placed across each winding,",
                                    " not to ground.  Update your NIVLO component to",
                                    " make the NLL argument 0.0 and then put", " resistors across each winding."}))
        << e.out;
    const test::Ended again = test::run_capturing([&] { later(c); });
    EXPECT_EQ(again.out, "");
}

TEST_F(Tsat21, DataWithoutACurveOrWithoutWindingsEndTheRun) {
    struct Row {
        const char* what;
        std::function<void(Call&)> change;
        std::string routine;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"rating 0", [](Call& c) { c.s = 0.0; }, "TSAT21", ""},
        {"negative voltage", [](Call& c) { c.v = -207.0; }, "TSAT21", ""},
        {"frequency 0", [](Call& c) { c.f = 0.0; }, "TSAT21", ""},
        {"air core and magnetising current both large", [](Call& c) {
             c.xair = 5.0;
             c.imag = 0.9;
         }, "TSAT21", ""},
        // Message 403 names the routine (not a text of zero bytes), after
        // the lines that show the winding nodes.
        {"no winding in use", [](Call& c) { c.a1 = c.a2 = c.b1 = c.b2 = c.c1 = c.c2 = 0; }, "OUTMSG",
         " PARAMETERS IN KORVA MAINLINE AND SUBROUTINE TSAT21!"},
        {"a subsystem without nodes (its page never read)", [](Call&) { s0_.NBUS(1) = 0; }, "OUTMSG",
         " winding nodes A 1 2, B 2 3, C 3 1; a winding needs two nodes of 0 to 0, not both 0."},
        {"a subsystem of no case", [](Call& c) { c.ss = 3; }, "TSAT21", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        test::reset_network_records();
        int2_.NSS = 1;
        s0_.NBUS(1) = 6;
        Call c;
        r.change(c);
        const test::Ended e = test::run_capturing([&] { call(c); });
        ASSERT_TRUE(e.aborted) << e.out;
        EXPECT_EQ(e.routine, r.routine);
        EXPECT_EQ(e.out.find('\0'), std::string::npos) << e.out;
        if (!r.line.empty()) {
            EXPECT_TRUE(has_block(e.lines, {r.line})) << e.out;
        }
    }
    // Both constants checks name the routine.
    Call c;
    c.xair = 5.0;
    c.imag = 0.9;
    const test::Ended e = test::run_capturing([&] { call(c); });
    EXPECT_NE(e.out.find("TSAT21: no saturation curve fits"), std::string::npos) << e.out;
}

// tsat21b_: windings from branches (first node IEF, second IET), BRB = 0
// leaves B out and still uses C, each given branch becomes R = 50 V^2/S in
// series with C such that R C = 5 DELT.
TEST_F(Tsat21, BranchFormSetsUpDampingBranches) {
    const Int b1 = test::add_rlc_branch(1, 1, 2, 1.0, 0.0, 0.0, kDelt);
    test::add_rlc_branch(1, 4, 0, 1.0, 0.0, 0.0, kDelt);
    const Int b3 = test::add_rlc_branch(1, 3, 0, 1.0, 0.0, 0.0, kDelt);
    const double gm12 = s0_.GM(1, 2, 1);
    const Int zero = 0, ss = 1, enable = 1;
    const double s = 100.0, v = 100.0, xair = 0.2, vknee = 1.25, f = 50.0, tc = 1.0, imag = 0.01;
    s2_.NEXC = 0;
    tsat21b_(&b1, &zero, &b3, &ss, &s, &v, &xair, &vknee, &f, &tc, &imag, &enable);
    EXPECT_EQ(s2_.NEXC, 21);
    const double r = v * 50.0 * v / s;
    const double rc = r / 10.0;  // DELT / (2 C) with R C = 5 DELT
    for (const Int b : {b1, b3}) {
        EXPECT_DOUBLE_EQ(branches_.GEQ(b, 1), 1.0 / (r + rc)) << b;
        EXPECT_TRUE(is_true(branches_.CAPACITR(b, 1)));
        EXPECT_TRUE(is_true(branches_.RESISTOR(b, 1)));
        EXPECT_DOUBLE_EQ(branches_.G2C(b, 1), 1.0 / rc);
        EXPECT_DOUBLE_EQ(branches_.RCG(b, 1), rc / (r + rc));
        EXPECT_DOUBLE_EQ(branches_.RSL(b, 1), rc * r / (r + rc));
    }
    EXPECT_EQ(branches_.GEQ(2, 1), 1.0);  // not named
    // The matrix holds the new conductances.
    EXPECT_NEAR(s0_.GM(1, 2, 1), gm12 - 1.0 + 1.0 / (r + rc), 1e-15);
    EXPECT_NEAR(s0_.GM(3, 3, 1), 1.0 / (r + rc), 1e-15);
    EXPECT_EQ(slot(21), 0.0);  // B not in use: no advance
    EXPECT_TRUE(is_true(s0_.NORTF(3, 1)));
    EXPECT_FALSE(is_true(s0_.NORTF(4, 1)));

    // Winding C works: a voltage on node 3 moves its flux.
    s1_.DATAINIT = kFalse;
    s0_.VNODE(3, 1) = 10.0;
    s2_.NEXC = 0;
    tsat21b_(&b1, &zero, &b3, &ss, &s, &v, &xair, &vknee, &f, &tc, &imag, &enable);
    EXPECT_GT(slot(15), 0.0);
    EXPECT_EQ(slot(13), 0.0);

    // A branch number outside the subsystem ends the run.
    const Int bad = 7;
    const test::Ended e = test::run_capturing([&] {
        s2_.NEXC = 0;
        tsat21b_(&b1, &bad, &b3, &ss, &s, &v, &xair, &vknee, &f, &tc, &imag, &enable);
    });
    ASSERT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "TSAT21B");
}
