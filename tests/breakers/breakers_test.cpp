// Breakers: the decision table of one call, opening at the interpolated
// current zero and at the chopping level, the three-phase fault table, the
// resistances applied again after a snapshot start, and timed and
// pre-insertion breakers, all on small networks read through the case
// reader and solved by the network step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "breaker_network.h"
#include "casefiles/network_access.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "models/breakers.h"
#include "network/records.h"
#include "network/switch_service.h"
#include "support/abort_capture.h"

using namespace korva;
using korva::test::BreakerNetwork;
using korva::test::kOmega60;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr Int kSs = 1;
constexpr double kNoCheck = std::numeric_limits<double>::quiet_NaN();

void breaker(Int brn, double ron, double roff, Int immed, Int icmd) {
    korva_breaker__(&kSs, &brn, &ron, &roff, &immed, &icmd);
}

void breaker1(Int brn, double ron, double roff, double chop, Int immed, Int icmd) {
    korva_breaker1__(&kSs, &brn, &ron, &roff, &chop, &immed, &icmd);
}

double vnode(Int n) { return n == 0 ? 0.0 : s0_.VNODE(n, kSs); }
double cbr(Int b) { return branches_.CBR(b, kSs); }
bool is_open(Int b) { return is_true(branches_.OPENBR(b, kSs)); }

// Solution of the nodal equations G v = j of a small resistive network.
std::vector<double> solve(std::vector<std::vector<double>> g, std::vector<double> j) {
    const std::size_t n = j.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i) {
            if (std::fabs(g[i][k]) > std::fabs(g[p][k])) p = i;
        }
        std::swap(g[k], g[p]);
        std::swap(j[k], j[p]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = g[i][k] / g[k][k];
            for (std::size_t c = k; c < n; ++c) g[i][c] -= f * g[k][c];
            j[i] -= f * j[k];
        }
    }
    std::vector<double> v(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = j[i];
        for (std::size_t c = i + 1; c < n; ++c) s -= g[i][c] * v[c];
        v[i] = s / g[i][i];
    }
    return v;
}

// Adds a conductance between nodes a and b (0 = ground) to g.
void stamp(std::vector<std::vector<double>>& g, int a, int b, double y) {
    if (a > 0) g[a - 1][a - 1] += y;
    if (b > 0) g[b - 1][b - 1] += y;
    if (a > 0 && b > 0) {
        g[a - 1][b - 1] -= y;
        g[b - 1][a - 1] -= y;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// One call of a breaker, from each state it can find its branch in.

namespace {

struct CallCase {
    const char* what;
    bool chopping;      // korva_breaker1__
    double chop;        // its chopping level as given
    Int brn;            // 2 or -2
    bool closed;        // state found
    Int code;           // check type found
    double curr;        // current found (kA)
    Int immed, icmd;
    bool interpolate;   // INTERPOLATE of the subsystem
    double ron;         // ON resistance of the call
    // expected
    bool open_after;
    Int iorv_after;
    double swlvl_after;  // kNoCheck: not checked
    bool notice;         // the safety turn-off notice
    double branch_r;     // BRANCH_R after the call
};

constexpr double kRon = 0.5;
constexpr double kRoff = 1.0e5;

}  // namespace

TEST(BreakerCall, EachStateAndOrderGivesItsSwitchingAndCheck) {
    const std::vector<CallCase> cases = {
        {"open, close order: closes at once", false, 0, 2, false, 6, 0.0, 0, 1, true, kRon, false, 6, kNoCheck,
         false, kRon},
        {"open, open order: stays open", false, 0, 2, false, 6, 0.0, 0, 0, true, kRon, true, 6, kNoCheck, false,
         kRoff},
        {"closed, close order: stays closed, unchecked", false, 0, 2, true, 6, 2.0, 0, 1, true, kRon, false, 6,
         kNoCheck, false, kRon},
        {"positive current: armed to open at its fall to zero", false, 0, 2, true, 6, 2.0, 0, 0, true, kRon, false,
         -13, 0.0, false, kRon},
        {"negative current: armed to open at its rise to zero", false, 0, -2, true, 6, -2.0, 0, 0, true, kRon,
         false, 13, 0.0, false, kRon},
        {"zero current: opens at once", false, 0, 2, true, 6, 0.0, 0, 0, true, kRon, true, 6, kNoCheck, false,
         kRoff},
        {"immediate opening with current", false, 0, 2, true, 6, 2.0, 1, 0, true, kRon, true, 6, kNoCheck, false,
         kRoff},
        {"armed 13, current has passed zero: safety turn-off with notice", false, 0, 2, true, 13, 0.3, 0, 0, true,
         kRon, true, 6, kNoCheck, true, kRoff},
        {"the same without interpolation: no notice", false, 0, 2, true, 13, 0.3, 0, 0, false, kRon, true, 6,
         kNoCheck, false, kRoff},
        {"armed -13, passed zero: a close order does not keep it closed", false, 0, -2, true, -13, -0.1, 0, 1,
         true, kRon, true, 6, kNoCheck, true, kRoff},
        {"armed 13, current still negative: stays armed", false, 0, 2, true, 13, -0.3, 0, 0, true, kRon, false,
         13, kNoCheck, false, kRon},
        {"ON resistance below 1e-12 is written as 1e-12", false, 0, 2, true, 6, 2.0, 0, 1, true, 1e-14, false, 6,
         kNoCheck, false, 1e-12},
        {"chopping: current within the level opens at once", true, 0.5, 2, true, 6, 0.3, 0, 0, true, kRon, true,
         6, kNoCheck, false, kRoff},
        {"chopping: current above the level arms with the level", true, 0.5, 2, true, 6, 0.7, 0, 0, true, kRon,
         false, -13, 0.5, false, kRon},
        {"chopping: a negative level counts by magnitude", true, -0.5, -2, true, 6, -0.7, 0, 0, true, kRon, false,
         13, -0.5, false, kRon},
        {"chopping: armed 13 and within the level: safety turn-off, no notice", true, 0.5, 2, true, 13, -0.3, 0,
         0, true, kRon, true, 6, kNoCheck, false, kRoff},
        {"chopping: armed -13 still above the level: stays armed", true, 0.5, 2, true, -13, 0.7, 0, 0, true, kRon,
         false, -13, kNoCheck, false, kRon},
        {"chopping: immediate opening", true, 0.5, 2, true, 6, 2.0, 1, 0, true, kRon, true, 6, kNoCheck, false,
         kRoff},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.what);
        BreakerNetwork net(
            "BRANCHES:\n"
            " 0 1 R 10.0 /\n"
            " 1 0 S /\n");
        // The first step declares the switch (open); then the state of the
        // row is set up and the breaker called on a later step.
        net.step([&] {
            if (c.chopping) {
                breaker1(c.brn, kRon, kRoff, c.chop, 0, 0);
            } else {
                breaker(c.brn, kRon, kRoff, 0, 0);
            }
        });
        ASSERT_TRUE(is_open(2));
        const Int check = 6;
        const double level = 0.0;
        const Int brn = 2;
        if (c.closed) korva_turnon__(&kSs, &brn, &check, &level);
        int1_.IORV(2, kSs) = c.code;
        branches_.CBR(2, kSs) = c.curr;
        branches_.SWLVL(2, kSs) = 9.0;
        int1_.SWFRAC(2, kSs) = 0.25;
        options_.INTERPOLATE(kSs) = to_logical(c.interpolate);

        const test::Ended e = test::run_capturing([&] {
            if (c.chopping) {
                breaker1(c.brn, c.ron, kRoff, c.chop, c.immed, c.icmd);
            } else {
                breaker(c.brn, c.ron, kRoff, c.immed, c.icmd);
            }
        });
        ASSERT_FALSE(e.aborted) << e.out;
        EXPECT_EQ(is_open(2), c.open_after);
        EXPECT_EQ(int1_.IORV(2, kSs), c.iorv_after);
        if (!std::isnan(c.swlvl_after) && c.chopping) {
            EXPECT_EQ(branches_.SWLVL(2, kSs), c.swlvl_after);
        }
        EXPECT_EQ(int1_.SWFRAC(2, kSs), 1.5);
        EXPECT_DOUBLE_EQ(harm_branch__.BRANCH_R(2, kSs), c.branch_r);
        EXPECT_DOUBLE_EQ(branches_.GEQ(2, kSs), c.open_after ? 1.0 / kRoff : 1.0 / kRon);
        if (c.notice) {
            ASSERT_EQ(e.lines.size(), 1u) << e.out;
            const std::string head = " BREAKER:Safety turnoff at nodes:";
            ASSERT_EQ(e.lines[0].substr(0, head.size()), head) << e.lines[0];
            std::istringstream words(e.lines[0].substr(head.size()));
            std::string ss_label;
            Int ief = -1, iet = -1, ss = -1;
            words >> ief >> iet >> ss_label >> ss;
            EXPECT_EQ(ief, 1);
            EXPECT_EQ(iet, 0);
            EXPECT_EQ(ss_label, "ss:");
            EXPECT_EQ(ss, 1);
        } else {
            EXPECT_EQ(e.out, "");
        }
    }
}

TEST(BreakerCall, BadBranchOnTheFirstStepEndsTheRunUnderBreaker) {
    for (Int brn : {0, 3, -3}) {
        SCOPED_TRACE(brn);
        BreakerNetwork net("BRANCHES:\n 0 1 R 10.0 /\n 1 0 S /\n");
        test::Ended e;
        net.step([&] { e = test::run_capturing([&] { breaker(brn, kRon, kRoff, 0, 1); }); });
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "BREAKER");
    }
    // A branch without the switch attribute.
    BreakerNetwork net("BRANCHES:\n 0 1 R 10.0 /\n 1 0 S /\n");
    test::Ended e;
    net.step([&] { e = test::run_capturing([&] { breaker1(1, kRon, kRoff, 0.0, 0, 1); }); });
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "BREAKER");
}

// ---------------------------------------------------------------------------
// Opening inside the step: a sine source E0 sin(wt) behind 1000 ohm feeds a
// breaker to ground with a capacitor across it.  The breaker opens in the
// step whose interval holds the instant t0 at which its current reaches the
// level (zero, or the chopping level), and not at a step boundary.  While
// the breaker is closed the capacitor holds no charge; from t0 on it
// charges through the source resistance (and the OFF resistance):
//   v(t) = vp(t) - vp(t0) exp(-(t - t0)/tau),
// vp the steady sinusoidal response of the R-C circuit.

namespace {

struct OpeningCase {
    const char* what;
    bool chopping;
    double chop;
    double order_time;  // the open order from this instant on
    double t0;          // the expected opening instant
};

constexpr double kE0 = 100.0;     // kV
constexpr double kRs = 1000.0;    // ohm
constexpr double kCuF = 1.0;      // uF
constexpr double kRonOpen = 1e-3;
constexpr double kRoffOpen = 1e6;

double capacitor_voltage(double t, double t0) {
    const double k = kRoffOpen / (kRs + kRoffOpen);
    const double rth = kRs * kRoffOpen / (kRs + kRoffOpen);
    const double tau = rth * kCuF * 1e-6;
    const double amp = k * kE0 / std::sqrt(1.0 + kOmega60 * kOmega60 * tau * tau);
    const double lag = std::atan(kOmega60 * tau);
    auto vp = [&](double x) { return amp * std::sin(kOmega60 * x - lag); };
    return vp(t) - vp(t0) * std::exp(-(t - t0) / tau);
}

// The instant in (from, from + half a cycle] at which the closed breaker's
// current E0 sin(wt)/(Rs + RON) reaches `level` moving towards zero.
double level_instant(double half_cycle_start, double level) {
    const double s = std::fabs(level) * (kRs + kRonOpen) / kE0;
    return (half_cycle_start + kPi - std::asin(s)) / kOmega60;
}

}  // namespace

TEST(BreakerOpening, OpensAtTheInterpolatedCurrentZeroOrChoppingLevel) {
    const std::vector<OpeningCase> cases = {
        {"positive half-wave, opens at its current zero", false, 0.0, 0.002, level_instant(0.0, 0.0)},
        {"negative half-wave, opens at its current zero", false, 0.0, 0.010, level_instant(kPi, 0.0)},
        {"chopping variant without a level: current zero", true, 0.0, 0.002, level_instant(0.0, 0.0)},
        {"chopped at 0.05 kA on the falling positive current", true, 0.05, 0.002, level_instant(0.0, 0.05)},
        {"chopped at -0.05 kA (magnitude) on the rising negative current", true, -0.05, 0.010,
         level_instant(kPi, 0.05)},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.what);
        BreakerNetwork net(
            "BRANCHES:\n"
            " 0 1 RE 1000.0 0.0 /\n"
            " 1 0 S /\n"
            " 1 0 C 1.0 /\n");
        const double delt = s1_.DELT;
        const int steps = static_cast<int>(0.03 / delt);
        // At the opening instant the network is solved again with the
        // breaker open and the capacitor as its trapezoidal companion
        // resistance DELT/(2C): the current the breaker carried at that
        // instant (the chopping level) gives the capacitor voltage a step of
        // that size, which then dies away with the R-C time constant.
        const double kick = std::fabs(c.chop) * delt / (2.0 * kCuF * 1e-6);
        bool opened = false;
        for (int n = 0; n <= steps; ++n) {
            net.step([&] {
                test::source(1, kE0);
                const Int icmd = s1_.TIME < c.order_time ? 1 : 0;
                if (c.chopping) {
                    breaker1(2, kRonOpen, kRoffOpen, c.chop, 0, icmd);
                } else {
                    breaker(2, kRonOpen, kRoffOpen, 0, icmd);
                }
            });
            const double t = net.time();
            if (n == 0) continue;  // the declaring step: open
            // The step whose interval holds t0 ends with the breaker open.
            ASSERT_EQ(is_open(2), t >= c.t0) << "t = " << t;
            if (t < c.t0) {
                // Closed: the breaker carries the source current.
                EXPECT_NEAR(cbr(2), kE0 * std::sin(kOmega60 * t) / (kRs + kRonOpen), 1e-6) << "t = " << t;
                continue;
            }
            if (!opened) {
                opened = true;
                EXPECT_LT(t - c.t0, delt);
            }
            EXPECT_NEAR(cbr(2), vnode(1) / kRoffOpen, 1e-12) << "t = " << t;
            EXPECT_NEAR(vnode(1), capacitor_voltage(t, c.t0), kick + 0.05) << "t = " << t;
        }
        EXPECT_TRUE(opened);
    }
}

TEST(BreakerOpening, ArmedBreakerFoundPastZeroOpensAtOnceWithoutInterpolation) {
    // With interpolation off the event search does not run: the armed
    // breaker stays closed through the zero and the next call opens it.
    BreakerNetwork net("BRANCHES:\n 0 1 RE 1000.0 0.0 /\n 1 0 S /\n 1 0 R 500.0 /\n",
                       50e-6, " INTERPOLATE = NO\n");
    const double t_zero = kPi / kOmega60;
    int opened_at = -1;
    for (int n = 0; n <= 400 && opened_at < 0; ++n) {
        test::Ended e;
        net.step([&] {
            test::source(1, kE0);
            e = test::run_capturing([&] { breaker(2, kRonOpen, kRoffOpen, 0, s1_.TIME < 0.002 ? 1 : 0); });
        });
        ASSERT_FALSE(e.aborted);
        EXPECT_EQ(e.out, "");  // no notice without interpolation
        if (n > 0 && is_open(2)) opened_at = n;
    }
    // Closed through the step that holds the zero; opened at the start of
    // the next one.
    const double delt = s1_.DELT;
    const int step_of_zero = static_cast<int>(std::ceil(t_zero / delt));
    EXPECT_EQ(opened_at, step_of_zero + 1);
}

// ---------------------------------------------------------------------------
// Three-phase faults: DC sources of 100, -40 and -70 kV behind 10 ohm feed
// nodes 1, 2, 3 (100 ohm loads to ground); six fault breakers join the
// phases (A-B, B-C, C-A) and each phase to ground.

namespace {

const std::string kFaultNetwork =
    "BRANCHES:\n"
    " 0 1 RE 10.0 0.0 /\n"   // b1..b3 sources
    " 0 2 RE 10.0 0.0 /\n"
    " 0 3 RE 10.0 0.0 /\n"
    " 1 0 R 100.0 /\n"       // b4..b6 loads
    " 2 0 R 100.0 /\n"
    " 3 0 R 100.0 /\n"
    " 1 2 S /\n"             // b7 A-B
    " 2 3 S /\n"             // b8 B-C
    " 3 1 S /\n"             // b9 C-A
    " 1 0 S /\n"             // b10 A-G
    " 2 0 S /\n"             // b11 B-G
    " 3 0 S /\n";            // b12 C-G

constexpr std::array<double, 3> kDc = {100.0, -40.0, -70.0};
constexpr double kFaultRon = 0.01;
constexpr double kFaultRoff = 1.0e6;
// Fault branches and their ends, in the order A-B, B-C, C-A, A-G, B-G, C-G.
constexpr std::array<Int, 6> kFaultBranch = {7, 8, 9, 10, 11, 12};
constexpr std::array<std::array<int, 2>, 6> kFaultEnds = {{{1, 2}, {2, 3}, {3, 1}, {1, 0}, {2, 0}, {3, 0}}};

// Node voltages of the network with the given fault breakers closed.
std::vector<double> fault_solution(const std::array<bool, 6>& closed) {
    std::vector<std::vector<double>> g(3, std::vector<double>(3, 0.0));
    std::vector<double> j(3, 0.0);
    for (int k = 0; k < 3; ++k) {
        stamp(g, k + 1, 0, 0.1);
        j[k] += kDc[k] / 10.0;
        stamp(g, k + 1, 0, 0.01);
    }
    for (int f = 0; f < 6; ++f) {
        stamp(g, kFaultEnds[f][0], kFaultEnds[f][1], closed[f] ? 1.0 / kFaultRon : 1.0 / kFaultRoff);
    }
    return solve(g, j);
}

void fault(bool chopping, Int ifault, Int itype, Int immed = 0) {
    const Int ab = 7, bc = 8, ca = 9, ag = 10, bg = 11, cg = 12;
    const double ron = kFaultRon, roff = kFaultRoff, chop = 0.0;
    if (chopping) {
        korva_3phfault1__(&kSs, &ab, &bc, &ca, &ag, &bg, &cg, &immed, &ifault, &itype, &chop, &ron, &roff);
    } else {
        korva_3phfault__(&kSs, &ab, &bc, &ca, &ag, &bg, &cg, &ron, &roff, &immed, &ifault, &itype);
    }
}

void sources() {
    for (Int k = 1; k <= 3; ++k) test::source(k, kDc[static_cast<std::size_t>(k - 1)], 0.0, false);
}

struct FaultCase {
    Int ifault, itype;
    std::array<bool, 6> closed;  // A-B, B-C, C-A, A-G, B-G, C-G
};

}  // namespace

TEST(ThreePhaseFault, EachTypeClosesItsBreakersAndTheNetworkSolvesWithThem) {
    const std::vector<FaultCase> cases = {
        {1, 1, {0, 0, 0, 1, 0, 0}},  {1, 2, {0, 0, 0, 0, 1, 0}},  {1, 3, {0, 0, 0, 0, 0, 1}},
        {1, 4, {0, 0, 0, 1, 1, 0}},  {1, 5, {0, 0, 0, 1, 0, 1}},  {1, 6, {0, 0, 0, 0, 1, 1}},
        {1, 7, {0, 0, 0, 1, 1, 1}},  {1, 8, {1, 0, 0, 0, 0, 0}},  {1, 9, {0, 0, 1, 0, 0, 0}},
        {1, 10, {0, 1, 0, 0, 0, 0}}, {1, 11, {1, 1, 1, 0, 0, 0}}, {1, 0, {0, 0, 0, 0, 0, 0}},
        {1, 12, {0, 0, 0, 0, 0, 0}}, {0, 7, {0, 0, 0, 0, 0, 0}},  {2, 11, {0, 0, 0, 0, 0, 0}},
    };
    for (bool chopping : {false, true}) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(std::string(chopping ? "korva_3phfault1__" : "korva_3phfault__") + " IFAULT " +
                         std::to_string(c.ifault) + " ITYPE " + std::to_string(c.itype));
            BreakerNetwork net(kFaultNetwork);
            const std::vector<double> want = fault_solution(c.closed);
            for (int n = 0; n < 3; ++n) {
                net.step([&] {
                    sources();
                    fault(chopping, c.ifault, c.itype);
                });
                for (int f = 0; f < 6; ++f) EXPECT_EQ(is_open(kFaultBranch[f]), !c.closed[f]) << "breaker " << f;
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(vnode(k + 1), want[k], 1e-9 * 100.0) << "node " << k + 1;
            }
        }
    }
}

TEST(ThreePhaseFault, ClearingOrdersEveryBreakerOpen) {
    BreakerNetwork net(kFaultNetwork);
    for (int n = 0; n < 2; ++n) {
        net.step([] {
            sources();
            fault(false, 1, 11);
        });
    }
    ASSERT_FALSE(is_open(7));
    // The DC fault currents never pass zero: an ordinary clearing order only
    // arms the closed breakers; an immediate one opens them.
    net.step([] {
        sources();
        fault(false, 0, 11);
    });
    for (Int b : {7, 8, 9}) {
        EXPECT_FALSE(is_open(b));
        EXPECT_EQ(std::abs(int1_.IORV(b, kSs)), 13);
    }
    net.step([] {
        sources();
        fault(false, 0, 11, 1);
    });
    for (Int b : kFaultBranch) EXPECT_TRUE(is_open(b));
    const std::vector<double> want = fault_solution({});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(vnode(k + 1), want[k], 1e-9 * 100.0);
}

// ---------------------------------------------------------------------------
// A run resumed from a snapshot: korva_breaker1__ applies its resistances
// again to the state not in force.  DC 100 kV behind 10 ohm feeds node 1,
// loaded by 1000 ohm, with the breaker from node 1 to ground.

namespace {

const std::string kSnapNetwork =
    "BRANCHES:\n"
    " 0 1 RE 10.0 0.0 /\n"
    " 1 0 S /\n"
    " 1 0 R 1000.0 /\n";

void dc_source() { test::source(1, 100.0, 0.0, false); }

// Voltage of node 1 with the breaker's present resistance r.
double node_voltage(double r) {
    const double load = 1.0 / (1.0 / r + 1.0 / 1000.0);
    return 100.0 * load / (10.0 + load);
}

}  // namespace

TEST(BreakerSnapshotStart, IdealOnStateIsTakenIntoTheIdealBranchSolution) {
    BreakerNetwork net(kSnapNetwork);
    net.step([] {
        dc_source();
        breaker1(2, 1.0, 1e6, 0.0, 0, 0);
    });
    ASSERT_TRUE(is_open(2));
    ASSERT_FALSE(is_true(s0_.IDEALSS(kSs)));
    EXPECT_NEAR(vnode(1), node_voltage(1e6), 1e-9);

    // The resumed run gives an ideal ON resistance: the open breaker's ON
    // conductance becomes that of an ideal branch, and the subsystem is
    // marked as holding one.
    net.resume_as_from_snapshot();
    net.step([] {
        dc_source();
        breaker1(2, 0.0, 1e6, 0.0, 0, 0);
    });
    EXPECT_TRUE(is_open(2));
    EXPECT_EQ(branches_.GEQON(2, kSs), 0.0);
    EXPECT_TRUE(is_true(s0_.IDEALSS(kSs)));
    EXPECT_NEAR(vnode(1), node_voltage(1e6), 1e-9);

    // Closing it makes an ideal short: node 1 at 0 V, the source current
    // 100 kV / 10 ohm through the breaker.
    for (int n = 0; n < 2; ++n) {
        net.step([] {
            dc_source();
            breaker1(2, 0.0, 1e6, 0.0, 0, 1);
        });
        EXPECT_FALSE(is_open(2));
        EXPECT_TRUE(is_true(branches_.IDEALBR(2, kSs)));
        EXPECT_NEAR(vnode(1), 0.0, 1e-9);
        EXPECT_NEAR(cbr(2), 10.0, 1e-9);
    }
}

TEST(BreakerSnapshotStart, OffResistanceOfAClosedBreakerActsAtItsNextOpening) {
    BreakerNetwork net(kSnapNetwork);
    net.step([] {
        dc_source();
        breaker1(2, 1.0, 1e6, 0.0, 0, 1);
    });
    ASSERT_FALSE(is_open(2));
    net.resume_as_from_snapshot();
    net.step([] {
        dc_source();
        breaker1(2, 5.0, 2000.0, 0.0, 0, 1);
    });
    // The state in force keeps its conductance; only the OFF one changed.
    EXPECT_EQ(branches_.GEQ(2, kSs), 1.0);
    EXPECT_EQ(branches_.GEQOFF(2, kSs), 1.0 / 2000.0);
    EXPECT_NEAR(vnode(1), node_voltage(1.0), 1e-9);
    net.step([] {
        dc_source();
        breaker1(2, 5.0, 2000.0, 0.0, 1, 0);
    });
    EXPECT_TRUE(is_open(2));
    EXPECT_NEAR(vnode(1), node_voltage(2000.0), 1e-9);
    EXPECT_EQ(harm_branch__.BRANCH_R(2, kSs), 2000.0);
}

TEST(BreakerSnapshotStart, OffResistanceNotAboveOnResistanceOnlyWarns) {
    BreakerNetwork net(kSnapNetwork);
    net.step([] {
        dc_source();
        breaker1(2, 1.0, 1e6, 0.0, 0, 0);
    });
    net.resume_as_from_snapshot();
    test::Ended e;
    net.step([&] {
        dc_source();
        e = test::run_capturing([] { breaker1(2, 10.0, 10.0, 0.0, 0, 0); });
    });
    EXPECT_FALSE(e.aborted);
    EXPECT_EQ(e.lines, (std::vector<std::string>{" OFF resistance of switch must be larger than ON res.",
                                                 " Proceeding with original values."}));
    EXPECT_EQ(branches_.GEQON(2, kSs), 1.0);
    EXPECT_EQ(branches_.GEQOFF(2, kSs), 1e-6);
    // Only on the first step of the resumed run.
    net.step([&] {
        dc_source();
        e = test::run_capturing([] { breaker1(2, 10.0, 10.0, 0.0, 0, 0); });
    });
    EXPECT_EQ(e.out, "");
}

// ---------------------------------------------------------------------------
// A timed breaker: korva_tbreak__ orders a breaker closed from 5 ms and open
// from 20 ms on; the breaker closes at the start of the step whose TIME
// reaches 5 ms and opens at the first current zero after 20 ms.  100 kV
// behind 1 ohm, the breaker (0.5 ohm) and 99 ohm in series.

TEST(TimedBreaker, ClosesOnTimeAndOpensAtTheNextCurrentZero) {
    BreakerNetwork net("BRANCHES:\n 0 1 RE 1.0 0.0 /\n 1 2 S /\n 2 0 R 99.0 /\n");
    const double t1 = 0.005, t2 = 0.020;
    const double phase = 0.3;  // puts the current zeros inside steps
    const double t_zero = (3.0 * kPi - phase) / kOmega60;  // the first zero after 20 ms
    for (int n = 0; n <= 600; ++n) {
        Int order = -1;
        net.step([&] {
            test::source(1, 100.0, phase);
            const Int irep = 0;
            korva_tbreak__(&t1, &t2, &irep, &order);
            breaker(2, 0.5, 1e6, 0, order);
        });
        const double t = net.time();
        EXPECT_EQ(order, t >= t1 && t < t2 ? 1 : 0) << "t = " << t;
        const bool closed = t >= t1 && t < t_zero;
        ASSERT_EQ(is_open(2), !closed) << "t = " << t;
        const double want = closed ? 100.0 * std::sin(kOmega60 * t + phase) / 100.5 : 0.0;
        EXPECT_NEAR(cbr(3), want, 1e-3) << "t = " << t;
    }
}

// ---------------------------------------------------------------------------
// A pre-insertion breaker: per phase a main contact (0.1 ohm) and a
// pre-insertion contact (50 ohm) in parallel, sequenced by preinsert11_ on
// the voltage across the pole.  60 Hz, 100 kV behind 1 ohm into 100 ohm.

TEST(PreinsertionBreaker, ClosesThroughTheResistorAndOpensMainContactFirst) {
    BreakerNetwork net(
        "BRANCHES:\n"
        " 0 1 RE 1.0 0.0 /\n"
        " 1 2 S /\n"          // b2 main contact
        " 1 2 S /\n"          // b3 pre-insertion contact
        " 2 0 R 100.0 /\n");  // b4 load
    const double t1 = 0.010, t2 = 0.0, topen = 0.005;
    const double t_open = 0.030;
    const Int imode = 0;
    const double delt = s1_.DELT;
    // The close order comes on step 1; the main contact closes on the first
    // step whose TIME is at least T1 later.
    int main_close_step = 1;
    while (delt + t1 > main_close_step * delt) ++main_close_step;
    // The open order at 30 ms finds a negative current: the main contact
    // opens at its next zero (wt = 4 pi), the pre-insertion contact after
    // the voltage across the pole has reversed, at the zero after that.
    const double main_open = 4.0 * kPi / kOmega60;
    const double pre_open = 5.0 * kPi / kOmega60;
    auto parallel = [](double a, double b) { return a * b / (a + b); };
    for (int n = 0; n <= 1000; ++n) {
        Int out1 = -1, out2 = -1;
        net.step([&] {
            test::source(1, 100.0);
            const Int ss = kSs, n1 = 2, n2 = 1;
            const double across = korva_vvdc__(&ss, &n1, &n2);
            const Int iopen = is_true(s1_.DATAINIT) || s1_.TIME >= t_open ? 1 : 0;
            preinsert11_(&iopen, &imode, &t1, &t2, &topen, &across, &out1, &out2);
            breaker1(2, 0.1, 1e6, 0.0, 0, out1);
            breaker1(3, 50.0, 1e6, 0.0, 0, out2);
        });
        const double t = net.time();
        const bool main_closed = n >= main_close_step && t < main_open;
        const bool pre_closed = n >= 1 && t < pre_open;
        ASSERT_EQ(is_open(2), !main_closed) << "t = " << t;
        ASSERT_EQ(is_open(3), !pre_closed) << "t = " << t;
        if (n == 0) {
            EXPECT_EQ(out1, 0);
            EXPECT_EQ(out2, 0);
            continue;
        }
        double r = 1e6 / 2.0;
        if (main_closed && pre_closed) r = parallel(0.1, 50.0);
        else if (pre_closed) r = parallel(50.0, 1e6);
        const double want = 100.0 * std::sin(kOmega60 * t) / (101.0 + r);
        EXPECT_NEAR(cbr(4), want, 1e-3) << "t = " << t;
        // The pre-insertion contact carries all the current once the main
        // contact has opened.
        if (pre_closed && !main_closed) {
            EXPECT_NEAR(cbr(3), cbr(4), 1e-3) << "t = " << t;
        }
    }
}
