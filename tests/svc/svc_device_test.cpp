// The static var compensator as a case uses it: on a bus fed through an
// impedance (a network read through the case reader and stepped by the
// kernel's time step), with its records in the page's data section.  The
// records as read and what is refused; the stage commands; the sub-step
// re-division; the interface with the reactor disabled; the claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "breaker_network.h"
#include "kernel/records.h"
#include "models/records.h"
#include "models/svc.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "svc_fixture.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kDelt = 50e-6;
constexpr double kTwoThirdsPi = 2.0943951023931953;
constexpr double kPi = 3.14159265358979323846;

// Slot k of the device record (the only claim of the step).
double slot(int k) { return s2_.STOR(k); }

void sources() {
    for (Int k = 1; k <= 3; ++k) source(k, kSourcePeak, -kTwoThirdsPi * (k - 1));
}

// Steps of the network with the compensator called as `c` leaves it; each
// step checks that the call claimed its 389 slots.
class Run {
public:
    explicit Run(const SvcData& d = {}, const std::string& extra = "") : net_(svc_page(d.records(), extra), kDelt) {}

    void step(SvcCall& c) {
        net_.step([&] {
            sources();
            const Int before = s2_.NEXC;
            as_page_module("p.dta", [&] { c.call(); });
            EXPECT_EQ(s2_.NEXC - before, svc::kClaim) << "step " << net_.next_step();
        });
    }
    void steps(SvcCall& c, int n) {
        for (int k = 0; k < n; ++k) step(c);
    }
    Int next_step() const { return net_.next_step(); }

private:
    BreakerNetwork net_;
};

Ended first_step(const std::string& records, SvcCall c = {}) {
    BreakerNetwork net(svc_page(records), kDelt);
    return run_capturing([&] {
        net.step([&] {
            sources();
            as_page_module("p.dta", [&] { c.call(); });
        });
    });
}

const std::vector<std::string> kTooManyStages = {
    " ***************************************************",
    " * WARNING   WARNING   WARNING   WARNING   WARNING *",
    " * ------------------------------------------------*",
    " * The maximum number of capacitor stages entered  *",
    " * in the eleventh line of SVC data in DATAFILE    *",
    " * cannot be greater then 10. Thus, NCAP=10 is set.*",
    " ***************************************************"};
const std::vector<std::string> kTooManyInitial = {
    " ***************************************************",
    " * WARNING   WARNING   WARNING   WARNING   WARNING *",
    " * ------------------------------------------------*",
    " * The initial number of capacitor stages entered  *",
    " * in the eleventh line of SVC data in DATAFILE    *",
    " * can not be greater then the number of capacitor *",
    " * stages NCAP, thus NC0=NCAP is set.              *",
    " ***************************************************"};

}  // namespace

// ---------------------------------------------------------------------------
// Records.

TEST(SvcRecords, DataFillTheDeviceRecord) {
    SvcData d;
    d.cap0 = 2.0;  // at most 5 % of cap: raised to 5 %
    SvcCall c;
    BreakerNetwork net(svc_page(d.records()), kDelt);
    const Ended e = run_capturing([&] {
        net.step([&] {
            sources();
            as_page_module("p.dta", [&] { c.call(); });
        });
    });
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(e.out.find("WARNING"), std::string::npos) << e.out;
    const double data[8] = {d.l, d.rs, d.css * 1e-6, d.ron, d.roff, d.cap * 1e-6, 0.05 * d.cap * 1e-6, d.r};
    for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(slot(58 + k), data[k]) << k;
    EXPECT_DOUBLE_EQ(slot(254), d.r * d.cap * 1e-6);
    EXPECT_EQ(slot(376), 3.0);
    EXPECT_EQ(slot(256), 1.0);
    EXPECT_EQ(c.nco, 1);
    EXPECT_EQ(c.iswo, 0);
    for (int g = 0; g < 6; ++g) {
        EXPECT_EQ(slot(257 + g), 1.0);
        EXPECT_DOUBLE_EQ(slot(263 + g), d.cap * 1e-6);
    }
    for (Int n = 1; n <= 3; ++n) EXPECT_TRUE(is_true(s0_.NORTF(n, 1)));

    // LTINV (row by row) inverts the winding matrix reduced by the ninth
    // winding's current, is9 = -is7 - is8.
    const auto lti = [&](int i, int j) {
        double v = d.winding(i, j);
        if (j >= 7) v -= d.winding(i, 9);
        if (i >= 7) v -= d.winding(9, j);
        if (i >= 7 && j >= 7) v += d.winding(9, 9);
        return v;
    };
    for (int i = 1; i <= 8; ++i) {
        for (int j = 1; j <= 8; ++j) {
            double s = 0.0;
            for (int k = 1; k <= 8; ++k) s += slot(66 + 8 * (i - 1) + k - 1) * lti(k, j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9) << i << ' ' << j;
        }
    }
    // The ninth winding's row, the last two less its self-inductance.
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(slot(366 + j), d.winding(9, j));
    EXPECT_DOUBLE_EQ(slot(373), d.winding(9, 7) - d.winding(9, 9));
    EXPECT_DOUBLE_EQ(slot(374), d.winding(9, 8) - d.winding(9, 9));

    // The registry: the primary's leakage inductance and the shunt resistance.
    ASSERT_EQ(harm_spec__.NHSPEC, 1);
    EXPECT_EQ(harm_spec__.HSKIND(1), 6);
    EXPECT_EQ(harm_spec__.HSSS(1), 1);
    EXPECT_EQ(harm_spec__.HSNODE(1, 1), 1);
    EXPECT_EQ(harm_spec__.HSNODE(1, 2), 2);
    EXPECT_EQ(harm_spec__.HSNODE(1, 3), 3);
    const double l11 = d.lm + d.ll;
    EXPECT_NEAR(harm_spec__.HSVAL(1, 1), 2.0 * l11 * (1.0 - d.lm / l11), 1e-12);
    EXPECT_NEAR(harm_spec__.HSVAL(1, 2), 1.0 / c.gsh, 1e-3);

    // The damping branch: 7 zbase in series with a capacitance of time
    // constant ten steps, as its trapezoidal companion.
    const double zbase = 13.8 * 13.8 / 100.0;
    EXPECT_NEAR(slot(384), 20.0 / (147.0 * zbase), 1e-15);
    EXPECT_NEAR(slot(386), 19.0 / 21.0, 1e-15);
}

TEST(SvcRecords, StageCountsAreTakenWithinTheirLimitsWithWarnings) {
    struct Row {
        int ncap, nc0;
        int want_ncap, want_nc0;
        bool box1, box2;
    };
    for (const Row& r : {Row{3, 1, 3, 1, false, false}, Row{12, 1, 10, 1, true, false},
                         Row{12, 12, 10, 10, true, true}, Row{3, 5, 3, 3, false, true},
                         Row{10, 10, 10, 10, false, false}, Row{-2, 0, 0, 0, false, false},
                         Row{3, -1, 3, 0, false, false}}) {
        SCOPED_TRACE("NCAP " + std::to_string(r.ncap) + ", nc0 " + std::to_string(r.nc0));
        SvcData d;
        d.ncap = r.ncap;
        d.nc0 = r.nc0;
        d.cap0 = 10.0;
        SvcCall c;
        const Ended e = first_step(d.records(), c);
        ASSERT_FALSE(e.aborted) << e.out;
        EXPECT_EQ(has_block(e.lines, kTooManyStages), r.box1) << e.out;
        EXPECT_EQ(has_block(e.lines, kTooManyInitial), r.box2) << e.out;
        EXPECT_EQ(slot(376), r.want_ncap);
        EXPECT_EQ(slot(256), r.want_nc0);
        for (int g = 0; g < 6; ++g) {
            EXPECT_EQ(slot(257 + g), r.want_nc0);
            EXPECT_DOUBLE_EQ(slot(263 + g), r.want_nc0 == 0 ? 10e-6 : r.want_nc0 * 100e-6);
        }
        if (r.ncap < 0) {
            EXPECT_NE(e.out.find("NCAP=0 is set"), std::string::npos);
        }
        if (r.nc0 < 0) {
            EXPECT_NE(e.out.find("NC0=0 is set"), std::string::npos);
        }
    }
}

TEST(SvcRecords, RefusedBeforeAnyDivisionByZero) {
    struct Row {
        const char* what;
        std::function<void(SvcData&, SvcCall&)> change;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"NSUB 0", [](SvcData&, SvcCall& c) { c.nsub = 0; }, "NSUB"},
        {"NITER 0", [](SvcData&, SvcCall& c) { c.niter = 0; }, "NITER"},
        {"VBASE 0", [](SvcData&, SvcCall& c) { c.vbase = 0.0; }, "VBASE"},
        {"SBASE negative", [](SvcData&, SvcCall& c) { c.sbase = -100.0; }, "SBASE"},
        {"FBASE 0", [](SvcData&, SvcCall& c) { c.fbase = 0.0; }, "FBASE"},
        {"XAIR 0", [](SvcData&, SvcCall& c) { c.xair = 0.0; }, "XAIR"},
        {"TFLUX 0", [](SvcData&, SvcCall& c) { c.tflux = 0.0; }, "TFLUX"},
        {"ground node", [](SvcData&, SvcCall& c) { c.nb = 0; }, "ground"},
        {"L 0", [](SvcData& d, SvcCall&) { d.l = 0.0; }, "L, the reactor"},
        {"css 0", [](SvcData& d, SvcCall&) { d.css = 0.0; }, "css"},
        {"R 0", [](SvcData& d, SvcCall&) { d.r = 0.0; }, "R, the discharge"},
        {"ron 0", [](SvcData& d, SvcCall&) { d.ron = 0.0; }, "ron"},
        {"roff negative", [](SvcData& d, SvcCall&) { d.roff = -1.0; }, "roff"},
        {"cap 0 with stages", [](SvcData& d, SvcCall&) { d.cap = 0.0; }, "cap, the stage"},
        {"cap0 0 with no stage in service", [](SvcData& d, SvcCall&) { d.nc0 = 0; }, "cap0"},
        {"singular windings", [](SvcData& d, SvcCall&) { d.ll = 0.0; }, "singular"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SvcData d;
        SvcCall c;
        r.change(d, c);
        const Ended e = first_step(d.records(), c);
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "SVC400") << e.out;
        EXPECT_NE(e.out.find(r.message), std::string::npos) << e.out;
    }
}

TEST(SvcRecords, DamagedRecordsEndTheRunWithTheRecordNamed) {
    const SvcData d;
    struct Row {
        std::string records;
        const char* message;
    };
    const std::string all = d.records();
    for (const Row& r : {Row{d.records_with(5, " 0.5 0.0 abc /"), "record 5 cannot be read"},
                         Row{d.records_with(11, " 100.0 1.0E4 3.5 1 0.0 /"), "record 11 cannot be read"},
                         Row{all.substr(0, all.rfind('\n', all.size() - 2) + 1), "record 11 is missing"}}) {
        SCOPED_TRACE(r.message);
        const Ended e = first_step(r.records);
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "SVC400") << e.out;
        EXPECT_NE(e.out.find(r.message), std::string::npos) << e.out;
    }
}

// ---------------------------------------------------------------------------
// Stage commands.  A command is taken when no switching is in progress and
// within 0..NCAP (moving NCO at once); each group then follows at its own
// crossing (insertion) or current zero (removal), and ISWO goes back to 0
// when all six have.  A command given meanwhile is dropped and ICSW reads
// 0 afterwards.

namespace {

struct StageTrace {
    std::vector<Int> nco, iswo, icsw_after;
    std::vector<std::array<double, 6>> ncog;
};

// Runs `steps` steps with the command `cmd(n)` given on step n.
StageTrace stage_run(const SvcData& d, const std::function<Int(int)>& cmd, int steps) {
    Run run(d);
    SvcCall c;
    StageTrace t;
    for (int n = 0; n < steps; ++n) {
        c.icsw = cmd(n);
        run.step(c);
        t.nco.push_back(c.nco);
        t.iswo.push_back(c.iswo);
        t.icsw_after.push_back(c.icsw);
        std::array<double, 6> g{};
        for (int k = 0; k < 6; ++k) g[k] = slot(257 + k);
        t.ncog.push_back(g);
    }
    return t;
}

}  // namespace

TEST(SvcStageCommands, AHeldCommandInsertsOneStageAfterAnotherUpToNcap) {
    SvcData d;
    d.ncap = 4;
    const StageTrace t = stage_run(d, [](int n) { return n >= 200 ? 5 : 0; }, 1400);
    EXPECT_EQ(t.nco[199], 1);
    EXPECT_EQ(t.nco[200], 2);  // taken at once, normalised to one stage
    EXPECT_EQ(t.iswo[200], 1);
    EXPECT_EQ(t.nco.back(), 4);
    EXPECT_EQ(t.iswo.back(), 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(t.ncog.back()[k], 4.0);
    // NCO moves one at a time, only after every group has followed.
    for (std::size_t n = 1; n < t.nco.size(); ++n) {
        EXPECT_LE(t.nco[n] - t.nco[n - 1], 1);
        if (t.nco[n] != t.nco[n - 1]) {
            for (int k = 0; k < 6; ++k) EXPECT_EQ(t.ncog[n - 1][k], t.nco[n - 1]) << "step " << n;
        }
        for (int k = 0; k < 6; ++k) {
            EXPECT_LE(t.ncog[n][k], t.nco[n]);
            EXPECT_GE(t.ncog[n][k], t.ncog[n - 1][k]);
        }
        if (t.iswo[n - 1] != 0) {
            EXPECT_EQ(t.icsw_after[n], 0) << "a command during a switching is dropped";
        }
    }
    // At NCAP the held command is dropped.
    EXPECT_EQ(t.icsw_after.back(), 0);
}

TEST(SvcStageCommands, RemovalFollowsCurrentZerosAndStopsAtTheLowerLimit) {
    for (double cap0 : {20.0, 0.0}) {
        SCOPED_TRACE("cap0 " + std::to_string(cap0));
        SvcData d;
        d.cap0 = cap0;
        d.nc0 = 2;
        const StageTrace t = stage_run(d, [](int n) { return n >= 100 ? -1 : 0; }, 1200);
        // With cap0 the groups may lose every stage; without it the last
        // stage stays (a group of no capacitance cannot be solved).
        const Int floor = cap0 > 0.0 ? 0 : 1;
        EXPECT_EQ(t.nco.back(), floor);
        EXPECT_EQ(t.iswo.back(), 0);
        EXPECT_EQ(t.icsw_after.back(), 0);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(t.ncog.back()[k], floor);
            EXPECT_DOUBLE_EQ(slot(263 + k), floor == 0 ? cap0 * 1e-6 : 100e-6);
        }
    }
}

// ---------------------------------------------------------------------------
// Sub-steps.  One pass per sub-step of DELT/NSUB; a sub-step in which a
// valve turns off is discarded and taken again in NITER parts up to the
// part in which the turn-off shows, the rest of the sub-step in one pass.
// Wherever the turn-off falls, also in the last part, the step ends having
// integrated exactly DELT, and the valve turns off at the end of the part
// (or, without re-division, of the sub-step) in which its current crossed
// zero.
//
// The state: the forward valve of reactor branch 1 conducting a small
// current il0 against a group voltage VC(1) = -V, terminals at zero, no
// pulses (IEXT set), large capacitor stages so that VC does not move
// within the step, and a snubber of 100 ohm and 10 uF, slow enough (about
// 1.4 ms^-1) for the passes to follow it closely after the turn-off.  With
// the valve of resistance rt and k = rt/(rs + rt) the branch follows
//   L dil/dt = -V - k rs il - k vcs,   css dvcs/dt = k il - vcs/(rs + rt),
// integrated here in fine steps, with rt = ron up to the turn-off instant
// and roff after it.  A turn-off that shows in the last part ends the
// sub-step there: no remainder is left, that part is not taken again, and
// these steps end.

namespace {

SvcData turn_off_data() {
    SvcData d;
    d.cap = 10000.0;
    d.rs = 100.0;
    d.css = 10.0;
    return d;
}

struct TurnOff {
    double il;
    double valve;
};

// With `insert`, one stage per group is also commanded in the crafted step,
// with groups 1-5 ready to take it at once (VDIFF 0, the stage's residual
// voltage 0).
// `d` and `vcs0` (the snubber voltage of branch 1) change the branch.
TurnOff turn_off_step(Int nsub, Int niter, double il0, bool insert = false, const SvcData& d = turn_off_data(),
                      double vcs0 = 0.0) {
    const double v = 5.0;
    BreakerNetwork net(svc_page(d.records()), kDelt);
    SvcCall c;
    c.nsub = nsub;
    c.niter = niter;
    c.iext = 1;
    const double k = d.ron / (d.rs + d.ron), css = d.css * 1e-6;
    const auto call = [&](bool craft) {
        net.step([&] {
            sources();
            if (craft) {
                for (Int n = 1; n <= 3; ++n) s0_.VNODE(n, 1) = 0.0;
                for (int j = 3; j <= 56; ++j) s2_.STOR(j) = 0.0;
                for (int j = 10; j <= 15; ++j) s2_.STOR(j) = s2_.STOR(40 + j - 10) = d.roff;
                s2_.STOR(10) = d.ron;
                s2_.STOR(25) = il0;
                s2_.STOR(28) = -v;
                s2_.STOR(22) = vcs0;
                // The branch's coefficients with its valve conducting.
                s2_.STOR(200) = k / css;
                s2_.STOR(206) = -1.0 / ((d.rs + d.ron) * css);
                s2_.STOR(218) = -k * d.rs / d.l;
                s2_.STOR(224) = -k / d.l;
                if (insert) {
                    c.icsw = 1;
                    for (int g = 0; g < 6; ++g) s2_.STOR(275 + g) = 0.0;  // VDIFF
                    for (int g = 0; g < 6; ++g) s2_.STOR(282 + 10 * g) = 0.0;  // VRES(g, 2)
                    // Group 6 waits for its crossing, so that the switching
                    // stays in progress and the command is not taken again.
                    s2_.STOR(332) = 1.0;
                    s2_.STOR(280) = -1.0;
                    const double vs[6] = {-v, 0.0, v, 0.0, 0.0, 0.0};
                    for (int j = 0; j < 6; ++j) s2_.STOR(361 + j) = vs[j];
                }
            }
            as_page_module("p.dta", [&] { c.call(); });
        });
    };
    call(false);
    call(true);
    return {slot(25), slot(10)};
}

// The branch from il0 with the valve turning off at t_off (s), at DELT.
double branch_oracle(double il0, double t_off) {
    const SvcData d = turn_off_data();
    const double v = 5.0, css = d.css * 1e-6;
    const int n = 20000;
    const double h = kDelt / n;
    double il = il0, vcs = 0.0;
    for (int j = 0; j < n; ++j) {
        const double rt = (j + 0.5) * h < t_off ? d.ron : d.roff;
        const double k = rt / (d.rs + rt);
        const auto f = [&](double i, double q, double& di, double& dq) {
            di = (-v - k * d.rs * i - k * q) / d.l;
            dq = (k * i - q / (d.rs + rt)) / css;
        };
        double a1, b1, a2, b2, a3, b3, a4, b4;
        f(il, vcs, a1, b1);
        f(il + 0.5 * h * a1, vcs + 0.5 * h * b1, a2, b2);
        f(il + 0.5 * h * a2, vcs + 0.5 * h * b2, a3, b3);
        f(il + h * a3, vcs + h * b3, a4, b4);
        il += h / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
        vcs += h / 6 * (b1 + 2 * b2 + 2 * b3 + b4);
    }
    return il;
}

}  // namespace

TEST(SvcSubSteps, ATurnOffInAnyPartOfTheSubStepEndsTheStep) {
    const SvcData d;
    const double slope = 5.0 / d.l;  // kA/s while conducting
    struct Row {
        const char* what;
        Int nsub, niter;
        double crossing;  // of DELT
        double off;       // of DELT: the end of the part or sub-step
    };
    for (const Row& r : {Row{"no re-division: off at the end of the step", 1, 1, 0.3, 1.0},
                         Row{"crossing in the first part", 1, 4, 0.1, 0.25},
                         Row{"crossing in the third part", 1, 4, 0.6, 0.75},
                         Row{"crossing in the last part", 1, 4, 0.9, 1.0},
                         Row{"last part of the first sub-step", 2, 4, 0.45, 0.5},
                         Row{"second part of the second sub-step", 2, 4, 0.7, 0.75},
                         Row{"last part of the second sub-step", 2, 4, 0.95, 1.0}}) {
        SCOPED_TRACE(r.what);
        const double il0 = r.crossing * kDelt * slope;
        const TurnOff got = turn_off_step(r.nsub, r.niter, il0);
        const double want = branch_oracle(il0, r.off * kDelt);
        // The passes are first order in their length (up to 3/4 of DELT
        // here): within 5 %, and nearer than a turn-off one part earlier or
        // later would leave it.
        EXPECT_NEAR(got.il, want, 0.05 * std::fabs(want));
        const double part = 1.0 / (r.nsub * r.niter);
        for (double other : {r.off - part, r.off + part}) {
            if (other <= r.crossing || other > 1.0) continue;
            EXPECT_LT(std::fabs(got.il - want), std::fabs(got.il - branch_oracle(il0, other * kDelt))) << other;
        }
        // A turn-off seen at the very end of the step takes effect at the
        // next pass, in the next step.
        EXPECT_EQ(got.valve, r.off < 1.0 ? d.roff : d.ron);
    }
}

// ---------------------------------------------------------------------------
// The network interface.  Per terminal: the conductance (GSH + ginter)
// SCALE + G, and the current SCALE (VP ginter - ip + saturation current) -
// h, VP the terminal voltage predicted one step ahead, h the damping
// branch's history.  With the reactor disabled (IEN < 1) no winding or
// saturation current and no damping history are injected, and no valve is
// fired.

TEST(SvcInterface, InjectionsWithTheReactorEnabledAndDisabled) {
    for (Int ien : {1, 0}) {
        SCOPED_TRACE("IEN " + std::to_string(ien));
        const SvcData d;
        BreakerNetwork net(svc_page(d.records()), kDelt);
        SvcCall c;
        c.ien = ien;
        c.fknee = 100.0;  // no saturation current
        c.scale = 2.0;
        bool fired = false;
        for (int n = 0; n < 400; ++n) {
            net.step([&] {
                sources();
                as_page_module("p.dta", [&] { c.call(); });
                const double ginter = slot(375), g = slot(384);
                for (int p = 1; p <= 3; ++p) {
                    const double comp = tcr_.VP(p) * ginter;
                    const double want = ien >= 1 ? (comp - slot(15 + p)) * c.scale - slot(386 + p) : comp * c.scale;
                    EXPECT_NEAR(s0_.CNORT(p, 1), want, 1e-12 * (1.0 + std::fabs(want)));
                    EXPECT_NEAR(s0_.GNORT(p, 1), (c.gsh + ginter) * c.scale + g, 1e-15);
                }
                for (int k = 0; k < 6; ++k) fired = fired || slot(3 + k) > 0.5 || slot(33 + k) > 0.5;
            });
        }
        EXPECT_EQ(fired, ien >= 1);
        if (ien < 1) {
            for (int k = 0; k < 6; ++k) {
                EXPECT_EQ(slot(10 + k), d.roff);
                EXPECT_EQ(slot(40 + k), d.roff);
            }
        }
    }
}

TEST(SvcInterface, ExternalFiringKeepsThePulsesUnlessDisabled) {
    for (Int ien : {1, 0}) {
        SCOPED_TRACE("IEN " + std::to_string(ien));
        const SvcData d;
        BreakerNetwork net(svc_page(d.records()), kDelt);
        SvcCall c;
        c.iext = 1;
        c.ien = ien;
        for (int n = 0; n < 3; ++n) {
            net.step([&] {
                sources();
                s2_.STOR(5) = 1.0;   // vc1
                s2_.STOR(36) = 1.0;  // sa2
                as_page_module("p.dta", [&] { c.call(); });
                EXPECT_EQ(slot(5), ien >= 1 ? 1.0 : 0.0);
                EXPECT_EQ(slot(36), ien >= 1 ? 1.0 : 0.0);
                EXPECT_EQ(slot(3), 0.0);
            });
        }
    }
}

// Stages inserted in a pass keep the charges they left, also when several
// groups switch in the same pass and when a turn-off then has the pass
// taken again: groups 1, 2, 3 at -V, 0, +V each take a stage at 0 V, and
// the bank's charges end at half its voltages (-V/2, 0, +V/2).  The same
// with and without re-division.
TEST(SvcSubSteps, AStageInsertedInARepeatedPassKeepsItsCharge) {
    const SvcData d = turn_off_data();
    // Against the halved voltage the current crosses zero at 0.6 DELT.
    const double il0 = 0.3 * kDelt * 5.0 / d.l;
    for (Int niter : {1, 4}) {
        SCOPED_TRACE("NITER " + std::to_string(niter));
        const TurnOff t = turn_off_step(1, niter, il0, true);
        EXPECT_EQ(t.valve, niter > 1 ? d.roff : d.ron);  // re-divided, turned off
        for (int g = 0; g < 5; ++g) EXPECT_EQ(slot(257 + g), 2.0);  // NCOG
        EXPECT_EQ(slot(262), 1.0);
        EXPECT_DOUBLE_EQ(slot(263), 2 * d.cap * 1e-6);
        EXPECT_NEAR(slot(28), -2.5, 1e-3);  // VC(1)
        EXPECT_NEAR(slot(29), 0.0, 1e-3);   // VC(2)
    }
}

// ---------------------------------------------------------------------------
// Steady state at the fundamental.  The bus (20 ohm load per phase, supply
// behind 0.05 ohm + 2 mH) with the compensator settles where the phasor
// solution of the circuit puts it, the device taken per phase as:
// - the coupling transformer's T circuit: leakage 0.5 mH per winding,
//   magnetising 0.5 H;
// - on the first secondary the star groups (one stage of 100 uF) in
//   parallel with the phase-controlled reactor, jwC - j s(alpha)/(wL), with
//   s(alpha) = (2 (pi - alpha) + sin 2 alpha)/pi, alpha = AORD;
// - on the second secondary the same in delta, three times that per phase;
// - the damping branch: G with the history h' = b h - a v, that is
//   G - a/(1 - b e^{-jw DELT}).
// With the reactor disabled only the conductance G stays, and the bus is
// that of the phasor solution to 1e-4.  With the reactor the simulated
// fundamental lies 0.6 to 0.9 % below the phasor solution (the reactor's
// harmonics, firing from the loop on the predicted voltage, the device's
// own first-order integration), checked within 1.5 %; between the firing
// angles below the solution moves by 3 to 8 %.

namespace {

std::complex<double> compensator_admittance(double aord, bool enabled) {
    using C = std::complex<double>;
    const double w = 376.99111843;
    const SvcData d;
    const double zbase = 13.8 * 13.8 / 100.0;
    const double g = 20.0 / (147.0 * zbase), a = 2.0 * g / 21.0, b = 19.0 / 21.0;
    if (!enabled) return g;
    const C ydamp = g - a / (1.0 - b * std::exp(C(0.0, -w * kDelt)));
    const double s = (2.0 * (kPi - aord) + std::sin(2.0 * aord)) / kPi;
    const C bank(0.0, w * d.cap * 1e-6 - s / (w * d.l));
    const C leak(0.0, w * d.ll);
    const C z1 = leak + 1.0 / bank, z2 = leak + 1.0 / (3.0 * bank), zm(0.0, w * d.lm);
    const C zpar = 1.0 / (1.0 / zm + 1.0 / z1 + 1.0 / z2);
    return 1.0 / (leak + zpar) + ydamp;
}

}  // namespace

TEST(SvcSteadyState, BusVoltageAtTheFundamentalFollowsTheDevicesSusceptance) {
    const double w = 376.99111843, rload = 20.0;
    const std::complex<double> zs(kSourceR, w * kSourceL);
    const int settle = 15000, window = 1000;  // 0.75 s, then three cycles
    double last = 0.0;
    for (const double aord : {1.6, 2.0, 2.4, 2.8}) {
        for (const Int ien : {1, 0}) {
            if (ien == 0 && aord != 1.6) continue;
            SCOPED_TRACE("AORD " + std::to_string(aord) + ", IEN " + std::to_string(ien));
            const SvcData d;
            BreakerNetwork net(svc_page(d.records(), " 1 0 R 20.0 /\n 2 0 R 20.0 /\n 3 0 R 20.0 /\n"), kDelt);
            SvcCall c;
            c.aord = aord;
            c.ien = ien;
            double re = 0.0, im = 0.0;
            for (int n = 0; n < settle + window; ++n) {
                net.step([&] {
                    sources();
                    as_page_module("p.dta", [&] { c.call(); });
                });
                if (n >= settle) {
                    const double t = n * kDelt;
                    re += s0_.VNODE(1, 1) * std::sin(w * t);
                    im += s0_.VNODE(1, 1) * std::cos(w * t);
                }
            }
            const double v1 = 2.0 * std::hypot(re, im) / window;
            const std::complex<double> zbus = 1.0 / (1.0 / rload + compensator_admittance(aord, ien >= 1));
            const double want = std::abs(kSourcePeak * zbus / (zs + zbus));
            EXPECT_NEAR(v1, want, (ien >= 1 ? 0.015 : 1e-4) * want);
            if (ien >= 1) {
                EXPECT_GT(v1, last) << "less reactor current, higher voltage";
                last = v1;
            }
        }
    }
}

// Every sub-step begins with a full-size pass.  A snubber that the
// full-size pass integrates unstably (its decay rate times DELT/2 is 2:
// rs = 1 ohm, css = 12.5 uF) makes that pass see a turn-off that the small
// passes, stable, do not see: the sub-step ends after its NITER small
// passes, and the next one must again start at full size: the re-division
// belongs to its own sub-step and is not carried over, so that the step
// integrates exactly DELT.
// The conducting valve's current (3 DELT V/L, far from zero) falls at V/L
// throughout: after the step it has fallen by exactly V DELT/L.
TEST(SvcSubSteps, ASubStepAfterAFalseAlarmStartsAtFullSize) {
    SvcData d = turn_off_data();
    d.rs = 1.0;
    d.css = 12.5;
    const double drop = 5.0 * kDelt / d.l;
    const double il0 = 3.0 * drop;
    const TurnOff t = turn_off_step(2, 4, il0, false, d, 0.05);
    EXPECT_EQ(t.valve, d.ron);  // never turned off
    EXPECT_NEAR(t.il, il0 - drop, 0.02 * drop);
}
