// Exactness of the network solution on small circuits: each circuit is
// written as a case (a map file and a page file with its BRANCHES:), read by
// the case reader and advanced by the run loop, and every step is held
// against an oracle computed here: a closed form of the circuit, or the
// trapezoidal recurrence of the same circuit.
//
// How a run starts, which the oracles follow:
// - Step k (k = 0, 1, ...) is the solution at TIME = k dt; it advances the
//   network by one interval from the state before it, so the stored initial
//   state (zero currents, the capacitor voltages of VOLTAGES:) lies one
//   interval before TIME 0.
// - The first step of a start from data factorises the matrix from its
//   first row.  With interpolation on (the default) that makes it first
//   solve the network at the start of its interval from the branch data
//   alone (the source voltages as read, no history) and start from that
//   state instead of the stored one.  The first step then ends with one
//   full step from that state, so that its row holds the sources of its
//   instant.
// - The factorisation raises the chatter flag; with chatter removal on (the
//   default) the second step takes the half step: a full step interpolated
//   back to the middle of its interval, then a full step from there
//   interpolated back to the end of the step.  It damps the ringing of
//   modes faster than the step that the start's jump sets off.
// - Nothing switches in these circuits, so apart from those two steps both
//   options leave every step alone: each step is one plain trapezoidal step.
// - A plain trapezoidal step from rest onto a source switched on lags the
//   continuous response by half an interval; with that lag the two agree to
//   within x^2 of the jump, x = dt / (2 tau).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/driver.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "lines/records.h"
#include "models/sources.h"
#include "network/pe_switch.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/console_run.h"
#include "support/fake_case.h"
#include "support/scratch_dir.h"

using namespace korva;

namespace {

constexpr double kDelt = 50e-6;

// The state of subsystem 1 after one step.
struct Sample {
    double time = 0.0;
    std::vector<double> v;    // VNODE of nodes 1..NBUS
    std::vector<double> i;    // CBR of branches 1..NBR
    std::vector<double> vl;   // V12L, inductor voltage
    std::vector<double> vc;   // V20L, capacitor voltage
    std::vector<double> ebr;  // EBR, source voltage
};

Sample sample() {
    Sample s;
    s.time = s1_.TIME;
    for (Int n = 1; n <= s0_.NBUS(1); ++n) s.v.push_back(s0_.VNODE(n, 1));
    for (Int b = 1; b <= int2_.NBR(1); ++b) {
        s.i.push_back(branches_.CBR(b, 1));
        s.vl.push_back(branches_.V12L(b, 1));
        s.vc.push_back(branches_.V20L(b, 1));
        s.ebr.push_back(branches_.EBR(b, 1));
    }
    return s;
}

struct Trace {
    test::Ended ended;
    std::vector<Sample> steps;
};

// A map file for one page "p.dta" in subsystem 1 whose page nodes 1..4 are
// local nodes 1..4; `params` are further PARAMETERS: lines.
std::string map_file(double finish, const std::string& params) {
    return "! Network oracle circuit\n"
           "DIMENSIONS:\n NODES = 4\n SUBSYS = 1\n"
           "PARAMETERS:\n"
           " TIME_STEP = 50e-6\n"
           " PRINT_STEP = 50e-6\n"
           " FINISH_TIME = " +
           std::to_string(finish) + "\n" + params +
           "MAP: 'p.dta'\n"
           " 1 4 1 2 3 4\n"
           "ENDCASE:\n";
}

// Solution options of a run: its PARAMETERS: lines and what they leave on.
struct Options {
    const char* params;
    bool interpolate;
    bool remove_chatter;
};

const std::vector<Options> kOptionRuns = {
    {"", true, true},
    {" INTERPOLATE = NO\n", false, true},
    {" REMOVE_CHATTER = NO\n", true, false},
    {" INTERPOLATE = NO\n REMOVE_CHATTER = NO\n", false, false},
};

class NetworkOracle : public ::testing::Test {
protected:
    void TearDown() override { test::reset_fake_case(); }

    // Reads the case made of `page` (page sections without ENDPAGE:) and
    // the options `o`, and runs it to `finish` seconds as a plain console
    // run without output files; `network_side` runs where the case code's
    // network-side routine would.  Returns every step's state.
    Trace simulate(const std::string& page, double finish, const Options& o,
                   std::function<void()> network_side = nullptr) {
        dir.write("p.dta", page + "ENDPAGE:\n");
        dir.write("case.map", map_file(finish, o.params));
        test::prepare_console_run("case.map");

        Trace r;
        test::reset_fake_case();
        test::on_dsdyn = std::move(network_side);
        test::on_dsout = [&r] { r.steps.push_back(sample()); };
        r.ended = test::run_capturing(test::read_and_run_case);
        test::reset_fake_case();
        EXPECT_FALSE(r.ended.aborted) << r.ended.out;
        EXPECT_EQ(r.steps.size(), static_cast<std::size_t>(std::lround(finish / kDelt)) + 1);
        // The options reached the subsystem.
        EXPECT_EQ(is_true(options_.INTERPOLATE(1)), o.interpolate);
        EXPECT_EQ(is_true(options_.REMOVE_CHATTER(1)), o.remove_chatter);
        return r;
    }

    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
};

// Trapezoidal recurrence of a series loop driven by a voltage e (at the end
// of each step) behind rs (0: an ideal source) through R, L and C in
// series: the loop current i, inductor voltage vl, capacitor voltage vc and
// the voltage v of the node after the source, e - rs i.  rl = 2L/dt (0: no
// inductor), rc = dt/(2C) (0: no capacitor).
struct SeriesLoop {
    double e, rs, r, rl, rc;
    double i = 0.0, vl = 0.0, vc = 0.0, v = 0.0;

    // One trapezoidal step: i' = i + (vl' + vl)/rl, vc' = vc + rc (i' + i),
    // e = (rs + r) i' + vl' + vc'.
    void step() {
        const double next = (e + vl - vc + (rl - rc) * i) / (rs + r + rl + rc);
        vl = rl > 0.0 ? rl * (next - i) - vl : 0.0;
        vc = vc + rc * (next + i);
        i = next;
        v = e - rs * i;
    }
    // A step taken back to the middle of its interval.
    void half_step() {
        const SeriesLoop before = *this;
        step();
        i = 0.5 * (before.i + i);
        vl = 0.5 * (before.vl + vl);
        vc = 0.5 * (before.vc + vc);
        v = 0.5 * (before.v + v);
    }
    // The first step of a run under the options `o`.
    void first_step(const Options& o) {
        if (o.interpolate) {
            // The start-of-interval solution: a step from no history.
            i = vl = vc = 0.0;
            step();
        }
        step();
    }
    // The second step: with chatter removal the half step (a constant
    // source; `later` the source half a step after the end of the step).
    void second_step(const Options& o, double later) {
        if (!o.remove_chatter) {
            step();
            return;
        }
        const double now = e;
        half_step();
        e = later;
        half_step();
        e = now;
    }
    // Step k of a run (k = 0, 1, ...) with a constant source.
    void run_step(std::size_t k, const Options& o) {
        if (k == 0) {
            first_step(o);
        } else if (k == 1) {
            second_step(o, e);
        } else {
            step();
        }
    }
};

// Share of the jump by which a run may stray from the closed form that
// lags by half an interval, x = dt / (2 tau): x^2 for the trapezoidal
// steps; the half step adds its two linear interpolations, each off by at
// most dt^2/8 of the largest second derivative, (e - from)/tau^2: x^2/2.
double lag_tolerance(const Options& o, double x) { return (o.remove_chatter ? 2.0 : 1.0) * x * x; }

// A value that follows the sources at once (a source node, a resistive
// network) in the row of the half step ending at t: the interpolation of
// its two solutions, the mean of the values at t - dt and t taken halfway
// to the value at t + dt/2, where the last solution ends.
double half_step_row(const std::function<double(double)>& value, double t) {
    return 0.25 * (value(t - kDelt) + value(t)) + 0.5 * value(t + 0.5 * kDelt);
}

// Whether step k of a run under `o` is the half step.
bool is_half_step(const Options& o, std::size_t k) { return o.remove_chatter && k == 1; }

std::string option_trace(const Options& o) {
    return std::string("interpolation ") + (o.interpolate ? "on" : "off") + ", chatter removal " +
           (o.remove_chatter ? "on" : "off");
}

}  // namespace

// A 100 kV source behind 10 ohm charges 100 uF (tau = 1 ms) from the 20 kV
// of VOLTAGES:.  With interpolation on the run starts from the solution at
// the start instant, which knows nothing of the stored capacitor voltage:
// the charge then runs from 0 V, one interval earlier.
TEST_F(NetworkOracle, RcChargeFollowsItsRecurrenceAndClosedForm) {
    const double e = 100.0, r = 10.0, c = 100e-6, v0 = 20.0;
    const double tau = r * c;
    const double x = kDelt / (2.0 * tau);
    const std::string page =
        "VOLTAGES:\n 1 20.0\n"
        "BRANCHES:\n"
        "! b1: 100 kV behind 10 ohm, ground to node 1\n"
        " 0 1 RE 10.0 100.0 /\n"
        "! b2: 100 uF, node 1 to ground\n"
        " 1 0 C 100.0 /\n";
    for (const Options& o : kOptionRuns) {
        SCOPED_TRACE(option_trace(o));
        const Trace trace = simulate(page, 0.01, o);
        SeriesLoop loop{e, r, 0.0, 0.0, kDelt / (2.0 * c)};
        loop.vc = loop.v = v0;
        const double from = o.interpolate ? 0.0 : v0;
        const double on_at = o.interpolate ? -1.5 * kDelt : -0.5 * kDelt;
        for (std::size_t k = 0; k < trace.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const Sample& s = trace.steps[k];
            loop.run_step(k, o);
            ASSERT_NEAR(s.v[0], loop.v, 1e-12 * e);
            ASSERT_NEAR(s.vc[1], loop.vc, 1e-12 * e);
            ASSERT_NEAR(s.i[0], loop.i, 1e-12 * e / r);
            ASSERT_NEAR(s.i[1], loop.i, 1e-12 * e / r);
            const double closed = e + (from - e) * std::exp(-(s.time - on_at) / tau);
            ASSERT_NEAR(s.v[0], closed, lag_tolerance(o, x) * (e - from));
        }
        EXPECT_NEAR(trace.steps.back().v[0], e, 1e-3 * e);  // ten time constants
    }
}

// A 100 kV ideal source (an E branch without impedance) switched onto
// 10 ohm + 10 mH (tau = 1 ms).  A solution holds the source node at the
// source voltage exactly; the source current, found from the current
// balance of its node, is the load's.
TEST_F(NetworkOracle, RlStepBehindAnIdealSourceFollowsItsRecurrenceAndClosedForm) {
    const double e = 100.0, r = 10.0, l = 0.01;
    const double tau = l / r;
    const double x = kDelt / (2.0 * tau);
    const std::string page =
        "BRANCHES:\n"
        "! b1: ideal 100 kV source, ground to node 1\n"
        " 0 1 E 100.0 /\n"
        "! b2: 10 ohm + 10 mH, node 1 to ground\n"
        " 1 0 RL 10.0 0.01 /\n";
    for (const Options& o : kOptionRuns) {
        SCOPED_TRACE(option_trace(o));
        const Trace trace = simulate(page, 0.01, o);
        EXPECT_TRUE(is_true(branches_.IDEALBR(1, 1)));
        EXPECT_TRUE(is_true(branches_.SOURCE(1, 1)));
        EXPECT_EQ(trace.ended.out.find("converted to an ideal branch"), std::string::npos) << trace.ended.out;

        SeriesLoop loop{e, 0.0, r, 2.0 * l / kDelt, 0.0};
        const double on_at = o.interpolate ? -1.5 * kDelt : -0.5 * kDelt;
        for (std::size_t k = 0; k < trace.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const Sample& s = trace.steps[k];
            loop.run_step(k, o);
            ASSERT_EQ(s.v[0], e);
            ASSERT_NEAR(s.v[0], loop.v, 1e-12 * e);
            ASSERT_NEAR(s.i[1], loop.i, 1e-12 * e / r);
            ASSERT_NEAR(s.i[0], s.i[1], 1e-12 * e / r);
            ASSERT_NEAR(s.vl[1], loop.vl, 1e-12 * e);
            const double closed = e / r * (1.0 - std::exp(-(s.time - on_at) / tau));
            ASSERT_NEAR(s.i[1], closed, lag_tolerance(o, x) * e / r);
        }
        EXPECT_NEAR(trace.steps.back().i[1], e / r, 1e-3 * e / r);
    }
}

// A 100 kV ideal source switched onto 5 ohm, 10 mH and 10 uF in series
// (omega0 = 3162 rad/s, damping 250 1/s), once as one R-L-C branch and once
// as three branches through two more nodes.  Both give the same current
// and the same inductor and capacitor voltages at every step.  They follow the trapezoidal recurrence,
// and after the first step the current rings with the continuous circuit's
// poles s mapped to the step, z = (1 + s dt/2) / (1 - s dt/2):
// i(k) - (z1 + z2) i(k-1) + z1 z2 i(k-2) = 0 for k >= 3.
TEST_F(NetworkOracle, RlcRingingIsTheSameInOneBranchOrThree) {
    const double e = 100.0, r = 5.0, l = 0.01, c = 10e-6;
    const std::string source =
        "BRANCHES:\n"
        "! b1: ideal 100 kV source, ground to node 1\n"
        " 0 1 E 100.0 /\n";
    const std::string one_branch = source +
                                   "! b2: 5 ohm + 10 mH + 10 uF, node 1 to ground\n"
                                   " 1 0 RLC 5.0 0.01 10.0 /\n";
    const std::string three_branches = source +
                                       "! b2: 5 ohm, node 1 to 2\n"
                                       " 1 2 R 5.0 /\n"
                                       "! b3: 10 mH, node 2 to 3\n"
                                       " 2 3 L 0.01 /\n"
                                       "! b4: 10 uF, node 3 to ground\n"
                                       " 3 0 C 10.0 /\n";
    const double peak = e * std::sqrt(c / l);  // E / (omega0 L)
    const double tol = 1e-12 * peak;
    const std::complex<double> s(-r / (2.0 * l), std::sqrt(1.0 / (l * c) - r * r / (4.0 * l * l)));
    const std::complex<double> z = (1.0 + s * kDelt / 2.0) / (1.0 - s * kDelt / 2.0);
    const double sum = 2.0 * z.real(), product = std::norm(z);

    for (const Options& o : kOptionRuns) {
        SCOPED_TRACE(option_trace(o));
        const Trace one = simulate(one_branch, 0.02, o);
        const Trace three = simulate(three_branches, 0.02, o);
        ASSERT_EQ(one.steps.size(), three.steps.size());
        SeriesLoop loop{e, 0.0, r, 2.0 * l / kDelt, kDelt / (2.0 * c)};
        double largest = 0.0;
        bool reversed = false;
        for (std::size_t k = 0; k < one.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const Sample& a = one.steps[k];
            const Sample& b = three.steps[k];
            loop.run_step(k, o);
            // One branch against three.
            ASSERT_NEAR(a.i[1], b.i[1], tol);
            ASSERT_NEAR(a.i[1], b.i[2], tol);
            ASSERT_NEAR(a.i[1], b.i[3], tol);
            ASSERT_NEAR(a.vl[1], b.v[1] - b.v[2], 1e-12 * e);
            ASSERT_NEAR(a.vl[1], b.vl[2], 1e-12 * e);
            ASSERT_NEAR(a.vc[1], b.v[2], 1e-12 * e);
            ASSERT_NEAR(a.vc[1], b.vc[3], 1e-12 * e);
            // Against the recurrence.
            ASSERT_NEAR(a.i[1], loop.i, tol);
            ASSERT_NEAR(a.vl[1], loop.vl, 1e-12 * e);
            ASSERT_NEAR(a.vc[1], loop.vc, 1e-12 * e);
            // Against the mapped poles.
            if (k >= 3) {
                const double rest = a.i[1] - sum * one.steps[k - 1].i[1] + product * one.steps[k - 2].i[1];
                ASSERT_NEAR(rest, 0.0, tol);
            }
            largest = std::max(largest, std::fabs(a.i[1]));
            reversed = reversed || a.i[1] < -0.5 * peak;
        }
        // It rings: the current reverses and stays below the undamped peak.
        EXPECT_TRUE(reversed);
        EXPECT_LT(largest, peak);
        EXPECT_GT(largest, 0.5 * peak);
    }
}

// A 100 kV, 60 Hz source record (phase 0.3 rad, no ramp) in an ideal source
// branch feeding 20 ohm + 40 mH (tau = 2 ms).  Once the switching transient
// has died out, the sampled current is the phasor current of the circuit at
// the warped frequency w' = (2/dt) tan(w dt/2), V / (R + j w' L), under
// every option.  Interpolation changes nothing here (beyond the last bit of
// the source current): the solution at the start instant sees the source
// voltage of the branch data, 0, which is the rest state anyway.
TEST_F(NetworkOracle, AcSteadyStateIsTheWarpedPhasor) {
    const double mag = 100.0, omega = 376.991118431, phase = 0.3;
    const double r = 20.0, l = 0.04;
    const std::string page =
        "BRANCHES:\n"
        "! b1: ideal source, ground to node 1, its voltage set every step\n"
        " 0 1 E 0.0 /\n"
        "! b2: 20 ohm + 40 mH, node 1 to ground\n"
        " 1 0 RL 20.0 0.04 /\n";
    auto network_side = [&] {
        const Int ss = 1, brn = 1;
        const double tramp = 0.0;
        const Logical ac = kTrue;
        korva_1pvsrc__(&ss, &brn, &tramp, &ac, &mag, &omega, &phase);
    };
    const double warped = 2.0 / kDelt * std::tan(omega * kDelt / 2.0);
    const std::complex<double> current = mag / std::complex<double>(r, warped * l);
    const std::complex<double> unwarped = mag / std::complex<double>(r, omega * l);
    const double amplitude = std::abs(current);
    auto at = [&](const std::complex<double>& p, std::size_t k) {
        return (p * std::polar(1.0, omega * static_cast<double>(k) * kDelt + phase)).imag();
    };
    const std::function<double(double)> source = [&](double t) { return mag * std::sin(omega * t + phase); };

    std::vector<Sample> with_interpolation[2];  // by chatter removal off/on
    for (const Options& o : kOptionRuns) {
        SCOPED_TRACE(option_trace(o));
        const Trace trace = simulate(page, 0.1, o, network_side);
        double missed = 0.0;
        for (std::size_t k = 0; k < trace.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const Sample& s = trace.steps[k];
            const double t = static_cast<double>(k) * kDelt;
            if (is_half_step(o, k)) {
                // The source record holds the value of the last solution.
                ASSERT_NEAR(s.ebr[0], source(t + 0.5 * kDelt), 1e-9 * mag);
                ASSERT_NEAR(s.v[0], half_step_row(source, t), 1e-12 * mag);
            } else {
                ASSERT_NEAR(s.ebr[0], source(t), 1e-9 * mag);
                ASSERT_EQ(s.v[0], s.ebr[0]);
            }
            if (s.time < 0.08) continue;  // 40 time constants
            ASSERT_NEAR(s.i[1], at(current, k), 1e-9 * amplitude);
            ASSERT_NEAR(s.i[0], s.i[1], 1e-12 * amplitude);
            missed = std::max(missed, std::fabs(at(unwarped, k) - s.i[1]));
        }
        // The oracle tells the warped phasor from the plain one.
        EXPECT_GT(missed, 1e-6 * amplitude);

        std::vector<Sample>& other = with_interpolation[o.remove_chatter ? 1 : 0];
        if (other.empty()) {
            other = trace.steps;
            continue;
        }
        for (std::size_t k = 0; k < trace.steps.size(); ++k) {
            ASSERT_EQ(trace.steps[k].i[1], other[k].i[1]) << "step " << k;
            ASSERT_EQ(trace.steps[k].v, other[k].v) << "step " << k;
            ASSERT_EQ(trace.steps[k].vl, other[k].vl) << "step " << k;
            // The source current, found by the current balance of its node,
            // may differ in the last bit.
            ASSERT_NEAR(trace.steps[k].i[0], other[k].i[0], 1e-14 * amplitude) << "step " << k;
        }
    }
}

namespace {

// A source record without ramp (`phase` rad at TIME 0) in branch `brn`.
void unramped_source(Int brn, double mag, double omega, double phase) {
    const Int ss = 1;
    const double tramp = 0.0;
    const Logical ac = kTrue;
    korva_1pvsrc__(&ss, &brn, &tramp, &ac, &mag, &omega, &phase);
}

// Solution of the n x n system a x = b (row-major) by Gaussian elimination
// with partial pivoting.
std::vector<double> solve_dense(std::vector<double> a, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        }
        for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
        std::swap(b[c], b[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t r = n; r-- > 0;) {
        double s = b[r];
        for (std::size_t k = r + 1; k < n; ++k) s -= a[r * n + k] * x[k];
        x[r] = s / a[r * n + r];
    }
    return x;
}

}  // namespace

// A source record written by the case code every step (its branch data
// say 0 kV), not ramped, behind 10 ohm into 40 ohm.  The network is
// resistive, so every step, the first included, holds the node at
// 40/50 of the source voltage of its instant, under every option; only the
// half step's row holds the interpolation of its two solutions.
TEST_F(NetworkOracle, FirstRowOfAStartFromDataIsTheSourceValue) {
    const double mag = 100.0, omega = 376.991118431, phase = 1.0;
    const std::string page =
        "BRANCHES:\n"
        "! b1: source record behind 10 ohm, ground to node 1\n"
        " 0 1 RE 10.0 0.0 /\n"
        "! b2: 40 ohm, node 1 to ground\n"
        " 1 0 R 40.0 /\n";
    for (const Options& o : kOptionRuns) {
        SCOPED_TRACE(option_trace(o));
        const Trace trace = simulate(page, 0.002, o, [&] { unramped_source(1, mag, omega, phase); });
        const std::function<double(double)> source = [&](double t) { return mag * std::sin(omega * t + phase); };
        for (std::size_t k = 0; k < trace.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const double t = static_cast<double>(k) * kDelt;
            const bool half = is_half_step(o, k);
            const double e = half ? half_step_row(source, t) : source(t);
            ASSERT_NEAR(trace.steps[k].ebr[0], source(half ? t + 0.5 * kDelt : t), 1e-12 * mag);
            ASSERT_NEAR(trace.steps[k].v[0], 0.8 * e, 1e-12 * mag);
            ASSERT_NEAR(trace.steps[k].i[1], 0.8 * e / 40.0, 1e-12 * mag);
        }
    }
}

// The first rows of a start from data at the default options against the
// exact solution of each circuit with its source switched on at TIME 0,
// all from rest; 100 kV sources, 60 Hz ones at their peak at TIME 0.  The
// run's rows are the recurrence of its steps (the half step on the second
// step); the error over rows 1..5 is held, as a share of the peak:
// - in the stiff circuits (0.1 ohm onto 100 uF, tau = 10 us, a fifth of
//   the step) at the level the half step damps them to, a fraction of the
//   error that plain trapezoidal steps leave ringing there;
// - in R-L and L-C, whose modes the step follows, at the level of plain
//   trapezoidal steps: the half step does not spoil them.
// A source node's first row is the source of TIME 0.
TEST_F(NetworkOracle, StartUpRowsFollowTheExactSolution) {
    const double mag = 100.0, omega = 376.991118431;
    const double rs = 0.1, c = 100e-6, tau = rs * c;
    const double l = 0.01, r = 1.0, clc = 10e-6;
    const std::complex<double> j(0.0, 1.0);
    const auto peak_ac = [&](double t) { return mag * std::cos(omega * t); };
    const auto constant = [&](double) { return mag; };
    // Closed forms from rest: the capacitor of R-C, the current of R-L and
    // of L-C under mag cos(wt); R-C under a constant source.
    const auto rc_ac = [&](double t) {
        const std::complex<double> p = mag / (1.0 + j * omega * tau);
        return (p * std::exp(j * omega * t)).real() - p.real() * std::exp(-t / tau);
    };
    const auto rc_dc = [&](double t) { return mag * (1.0 - std::exp(-t / tau)); };
    const auto rl_ac = [&](double t) {
        const std::complex<double> p = mag / (r + j * omega * l);
        return (p * std::exp(j * omega * t)).real() - p.real() * std::exp(-t * r / l);
    };
    const double w0 = 1.0 / std::sqrt(l * clc);
    const auto lc_ac = [&](double t) {
        // L i'' + i/C = -mag w sin(wt), i(0) = 0, i'(0) = mag / L.
        const double a = -mag * omega / (l * (w0 * w0 - omega * omega));
        const double b = (mag / l - a * omega) / w0;
        return a * std::sin(omega * t) + b * std::sin(w0 * t);
    };

    struct Circuit {
        const char* what;
        std::string branches;               // node 1 after the source
        bool record;                        // a source record in branch 1
        std::function<double(double)> e;    // the source
        double data_e;                      // the source of the branch data
        double rs, r, l, c;                 // the series loop
        bool current;                       // the loop current, else node 1
        std::function<double(double)> exact;
        double peak;
        bool stiff;
    };
    const std::vector<Circuit> circuits = {
        {"AC source at its peak behind 0.1 ohm onto 100 uF", " 0 1 RE 0.1 0.0 /\n 1 0 C 100.0 /\n", true, peak_ac,
         0.0, rs, 0.0, 0.0, c, false, rc_ac, mag, true},
        {"DC source record behind 0.1 ohm onto 100 uF", " 0 1 RE 0.1 0.0 /\n 1 0 C 100.0 /\n", true, constant, 0.0,
         rs, 0.0, 0.0, c, false, rc_dc, mag, true},
        {"DC source of the branch data behind 0.1 ohm onto 100 uF", " 0 1 RE 0.1 100.0 /\n 1 0 C 100.0 /\n", false,
         constant, mag, rs, 0.0, 0.0, c, false, rc_dc, mag, true},
        {"AC source at its peak onto 1 ohm + 10 mH", " 0 1 E 0.0 /\n 1 0 RL 1.0 0.01 /\n", true, peak_ac, 0.0, 0.0, r,
         l, 0.0, true, rl_ac, mag / std::abs(r + j * omega * l), false},
        {"AC source at its peak onto 10 mH + 10 uF", " 0 1 E 0.0 /\n 1 0 LC 0.01 10.0 /\n", true, peak_ac, 0.0, 0.0,
         0.0, l, clc, true, lc_ac, mag * std::sqrt(clc / l), false},
    };
    const Options& defaults = kOptionRuns[0];
    ASSERT_TRUE(defaults.interpolate && defaults.remove_chatter);
    constexpr std::size_t kRows = 6;
    for (const Circuit& cc : circuits) {
        SCOPED_TRACE(cc.what);
        auto network_side = [&] {
            if (!cc.record) return;
            const Int ss = 1, brn = 1;
            const double tramp = 0.0, phase = 0.5 * 3.14159265358979323846;
            const Logical ac = to_logical(cc.e(kDelt) != cc.e(0.0));
            korva_1pvsrc__(&ss, &brn, &tramp, &ac, &mag, &omega, &phase);
        };
        const Trace trace = simulate("BRANCHES:\n" + cc.branches, (kRows - 1) * kDelt, defaults, network_side);
        ASSERT_EQ(trace.steps.size(), kRows);

        // The recurrence of the steps, with and without the half step.
        const double rl = 2.0 * cc.l / kDelt, rc = cc.c > 0.0 ? kDelt / (2.0 * cc.c) : 0.0;
        SeriesLoop damped{cc.data_e, cc.rs, cc.r, rl, rc};
        damped.step();  // the start solution: the branch data, no history
        SeriesLoop plain = damped;
        double error = 0.0, plain_error = 0.0;
        for (std::size_t k = 0; k < kRows; ++k) {
            SCOPED_TRACE("row " + std::to_string(k));
            const double t = static_cast<double>(k) * kDelt;
            damped.e = plain.e = cc.e(t);
            plain.step();
            if (k == 1) {
                damped.second_step(defaults, cc.e(t + 0.5 * kDelt));
            } else {
                damped.step();
            }
            const Sample& s = trace.steps[k];
            const double got = cc.current ? s.i[1] : s.v[0];
            ASSERT_NEAR(got, cc.current ? damped.i : damped.v, 1e-12 * cc.peak);
            if (k == 0) {
                if (cc.rs == 0.0) {
                    EXPECT_NEAR(s.ebr[0], cc.e(0.0), 1e-12 * mag);
                    EXPECT_EQ(s.v[0], s.ebr[0]);
                }
                continue;
            }
            error = std::max(error, std::fabs(got - cc.exact(t)) / cc.peak);
            plain_error = std::max(plain_error, std::fabs((cc.current ? plain.i : plain.v) - cc.exact(t)) / cc.peak);
        }
        SCOPED_TRACE("rows 1..5 off by " + std::to_string(error) + " of the peak, plain trapezoidal steps by " +
                     std::to_string(plain_error));
        if (cc.stiff) {
            EXPECT_LT(error, 0.02);
            EXPECT_GT(plain_error, 0.04);
        } else {
            EXPECT_LE(error, 1.001 * plain_error);
        }
    }
}

// A single-phase diode bridge started from data with its source at 0.84 of
// its peak: the diodes, open at the start, turn on at the start of the
// first step (at the smallest fraction of the interval the event search
// takes, 1e-4), so the first row is the trapezoidal step from rest of the
// bridge with the two forward-biased diodes on, within that fraction.
//
//   source 0.01 ohm from node 2 to node 1 (terminals a, b; b grounded
//   through 100 kohm); diodes a->3, b->3 (upper) and ground->a, ground->b
//   (lower), each with a 1000 ohm + 0.05 uF snubber; 0.05 ohm + 20 mH from
//   the DC bus 3 to node 4, 2 ohm from node 4 to ground.
TEST_F(NetworkOracle, DiodeBridgeFirstRowIsTheTrapezoidalStepFromRest) {
    const double mag = 0.17, omega = 376.991118431, phase = 1.0;
    const double rs = 0.01, rground = 1.0e5, ron = 0.01, roff = 1.0e6;
    const double rsnub = 1000.0, csnub = 0.05e-6, rdc = 0.05, ldc = 0.02, rload = 2.0;
    const std::string page =
        "BRANCHES:\n"
        "! b1: the source, node 2 to node 1\n"
        " 2 1 RE 0.01 0.0 /\n"
        " 2 0 R 1.0E5 /\n"
        "! b3..b10: diodes and snubbers: a->3, b->3, 0->a, 0->b\n"
        " 1 3 S /\n"
        " 1 3 RC 1000.0 0.05 /\n"
        " 2 3 S /\n"
        " 2 3 RC 1000.0 0.05 /\n"
        " 0 1 S /\n"
        " 0 1 RC 1000.0 0.05 /\n"
        " 0 2 S /\n"
        " 0 2 RC 1000.0 0.05 /\n"
        "! b11, b12: the DC load\n"
        " 3 4 RL 0.05 0.02 /\n"
        " 4 0 R 2.0 /\n";
    auto network_side = [&] {
        unramped_source(1, mag, omega, phase);
        const Int ss = 1, gate = 1, diode = 0;
        const double tfire = 0.0, fbv = 1.0e5, rwv = 1.0e5, vfd = 0.0, text = 0.0;
        const Logical breakover_fails = kFalse;
        for (Int b : {3, 5, 7, 9}) {
            Int type = diode;
            korva_peswitch2__(&ss, &b, &ron, &roff, &gate, &tfire, &type, &breakover_fails, &fbv, &rwv, &vfd,
                              &text);
        }
    };

    // The step from rest: every companion history 0, a->3 and ground->b on.
    const double e = mag * std::sin(phase);
    const double gs = 1.0 / rs, gon = 1.0 / ron, goff = 1.0 / roff;
    const double gsn = 1.0 / (rsnub + kDelt / (2.0 * csnub));
    const double gdc = 1.0 / (rdc + 2.0 * ldc / kDelt);
    std::vector<double> a(16, 0.0);
    auto stamp = [&a](int i, int j, double g) {
        if (i > 0) a[(i - 1) * 4 + (i - 1)] += g;
        if (j > 0) a[(j - 1) * 4 + (j - 1)] += g;
        if (i > 0 && j > 0) {
            a[(i - 1) * 4 + (j - 1)] -= g;
            a[(j - 1) * 4 + (i - 1)] -= g;
        }
    };
    stamp(2, 1, gs);
    stamp(2, 0, 1.0 / rground);
    stamp(1, 3, gon + gsn);
    stamp(2, 3, goff + gsn);
    stamp(0, 1, goff + gsn);
    stamp(0, 2, gon + gsn);
    stamp(3, 4, gdc);
    stamp(4, 0, 1.0 / rload);
    const std::vector<double> v = solve_dense(a, {gs * e, -gs * e, 0.0, 0.0});
    const double vab = v[0] - v[1];
    const double isrc = (v[1] - v[0] + e) * gs;
    const double idc = (v[2] - v[3]) * gdc;
    ASSERT_GT(vab, 0.9 * e);  // the bridge conducts

    for (const Options& o : {kOptionRuns[0], kOptionRuns[2]}) {
        ASSERT_TRUE(o.interpolate);
        SCOPED_TRACE(option_trace(o));
        const Trace trace = simulate(page, 0.001, o, network_side);
        const Sample& s = trace.steps[0];
        EXPECT_NEAR(s.v[0] - s.v[1], vab, 1e-4 * vab);
        EXPECT_NEAR(s.v[3], v[3], 1e-4 * v[3]);
        EXPECT_NEAR(s.i[0], isrc, 1e-4 * isrc);
        EXPECT_NEAR(s.i[10], idc, 1e-4 * idc);
    }
}
