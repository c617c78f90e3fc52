// Every block of the second library claims the same slots on every call,
// whatever path its inputs send it down, and a run resumed from its saved
// slots continues exactly as the run that never stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/converter_controls.h"
#include "blocks/event_timed.h"
#include "blocks/firing_pulses.h"
#include "blocks/logic_timers.h"
#include "kernel/records.h"
#include "support/block_harness.h"

using namespace korva;
using korva::test::BlockHarness;
using korva::test::Claim;
using korva::test::MultiStepFn;

namespace {

constexpr double kDelt = 50e-6;

// Inputs that go through every path: a sine that crosses its levels, a
// square that toggles at uneven intervals, switches on and off.
double wave(int n) { return std::sin(0.37 * n + 0.2) + 0.1 * std::sin(2.9 * n); }
// Repeats after 11 steps as 1 0 1 0 0 1 0 0 1 0 1. The wrap from step 10 to step 11 gives the one
// stretch of two ones in a row.
double square(int n) { return ((n * 7) % 11) < 5 ? 1.0 : 0.0; }
// Event times are tenths of a step, 0, 0.3, 0.6, 0.9, 0.2 and so on, and stay below a whole step
// because the remainder is at most 9.
double event_time(int n) { return ((n * 13) % 10) * 0.1 * kDelt; }
// `period` is the length of one half of the cycle: flag(n, 5) is 1 for steps 0 to 4 and 0 for
// steps 5 to 9.
Int flag(int n, int period) { return (n / period) % 2 == 0 ? 1 : 0; }
// A triangle carrier between -1 and 1, 14.6 steps per period.
double carrier(int n) {
    // The fraction s of the period rises from -1 at s = 0 to +1 at s = 0.5, then falls back. As
    // 14.6 is not whole, successive periods are sampled at different phases; step 5 gives s =
    // 0.342 and a value of about 0.37.
    const double s = std::fmod(n / 14.6, 1.0);
    return s < 0.5 ? -1.0 + 4.0 * s : 3.0 - 4.0 * s;
}

// `fn` must depend on the step number alone. A resumed run calls it again with the same numbers,
// so state kept outside the blocks' storage would make the two runs differ for reasons that have
// nothing to do with the block.
struct BlockCase {
    const char* name;
    Claim claim;
    MultiStepFn fn;
};

// Copies the two outputs out of the lambda's local array, which is gone once the lambda returns.
std::vector<double> pair_of(const double* p) { return {p[0], p[1]}; }

// The claim in an entry is the sum over the calls its function makes in one step, so adding or
// removing a call means changing the claim too. The lambdas capture nothing, and what they return
// is what the resumed run is compared on.
std::vector<BlockCase> all_blocks() {
    std::vector<BlockCase> b;
    // ---- event-timed blocks
    b.push_back({"korva_xzcd__", {.storf = 1}, [](int n) {
                     const double x = wave(n);
                     double o[2];
                     korva_xzcd__(&x, o);
                     return pair_of(o);
                 }});
    // Mode and count both change from step to step while the claim stays at 10 integer slots, so
    // the slots taken must not follow the number of inputs.
    b.push_back({"korva_xlgate__", {.stori = 10}, [](int n) {
                     const Int mode = n % 3, count = 3 + n % 9;
                     double in[18];
                     for (int k = 0; k < 9; ++k) {
                         // Values fill the first nine places and their event times the last nine.
                         // The offsets 3 * k and k keep the inputs from switching in unison.
                         in[k] = square(n + 3 * k);
                         in[9 + k] = event_time(n + k);
                     }
                     double o[2];
                     korva_xlgate__(&mode, &count, in, o);
                     return pair_of(o);
                 }});
    // The level 0.3 lies inside the range of the wave, so the comparison goes both ways. The mode
    // is 1 on one step in seven, and the interpolation flag flips every five steps.
    b.push_back({"korva_x2comp__", {.storf = 1}, [](int n) {
                     const Int iinterp = flag(n, 5), mode = n % 7 == 0 ? 1 : 0;
                     const double a = wave(n), bb = 0.3, vgt = 2, vhold = -1, vle = 5;
                     double o[2];
                     korva_x2comp__(&iinterp, &mode, &a, &bb, &vgt, &vhold, &vle, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_xigen__", {.storf = 2, .stori = 1}, [](int n) {
                     const Int mode = 1, iinterp = flag(n, 4);
                     // Start and period are off the step grid on purpose: 3.3 steps plus whole
                     // periods of 4.4 gives 7.7, 12.1 and 16.5 steps, each at a different fraction
                     // of a step.
                     const double tstart = 3.3 * kDelt, amp = 2.0, period = 4.4 * kDelt;
                     double o[2];
                     korva_xigen__(&mode, &iinterp, &tstart, &amp, &period, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_xsgen__", {.storf = 6, .storl = 1}, [](int n) {
                     const Int type = n % 9 < 6 ? 2 : 1, iinterp = flag(n, 6);
                     // The frequency is positive up to step 19, negative from 20 to 29 and zero
                     // afterwards. The type also changes within each nine steps, so both types
                     // meet all three signs.
                     const double phase = 33.0, f = n < 20 ? 1.0 / (7.3 * kDelt) : (n < 30 ? -2000.0 : 0.0);
                     const double duty = 35.0, hi = 1.5, lo = -0.5;
                     double o[2];
                     korva_xsgen__(&type, &iinterp, &phase, &f, &duty, &hi, &lo, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_xondlay__", {.storf = 1, .stori = 1}, [](int n) {
                     const Int iinterp = flag(n, 9);
                     // A delay of 2.5 steps cannot end on a step boundary when it is counted from
                     // one.
                     const double tdelay = 2.5 * kDelt, in[2] = {square(n), event_time(n)};
                     double o[2];
                     korva_xondlay__(&iinterp, &tdelay, in, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_xmstab__", {.storf = 4}, [](int n) {
                     const Int iinterp = flag(n, 7);
                     // The width is zero at steps 0, 13, 26 and so on, so the claim is also
                     // checked where there is no pulse length to time.
                     const double width = n % 13 == 0 ? 0.0 : 1.7 * kDelt, in[2] = {square(n), event_time(n)};
                     double o[2];
                     korva_xmstab__(&iinterp, &width, in, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_xhbuff__", {.storf = 2, .stori = 1}, [](int n) {
                     const Int inv = 1, iinterp = flag(n, 5);
                     // On each tenth step both levels are 0.5, which leaves a hysteresis band of
                     // no width. On the others it reaches from -0.4 to 0.5.
                     const double x = wave(n), hi = 0.5, lo = n % 10 == 0 ? 0.5 : -0.4;
                     double o[2];
                     korva_xhbuff__(&inv, &iinterp, &x, &hi, &lo, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_xflip__", {.stori = 4}, [](int n) {
                     // Edge runs through 0 to 2 while type moves on every three steps, so twelve
                     // steps meet all twelve pairs and the 60-step run meets them five times. The
                     // stored state carries over from one type to the next.
                     const Int qinit = 1, edge = n % 3, type = (n / 3) % 4, iinterp = flag(n, 4);
                     const double x[2] = {square(n), event_time(n)}, y[2] = {square(n + 4), event_time(n + 1)};
                     const double c[2] = {square(n + 1), event_time(n + 2)};
                     double o[2];
                     korva_xflip__(&qinit, &edge, &type, &iinterp, x, y, c, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_xttrans__", {.storf = 2, .stori = 1}, [](int n) {
                     const Int init = 1;
                     // One delay is a step and a half and the other is zero, so a delayed and an
                     // undelayed change are both met in the same run.
                     const double ton = 1.5 * kDelt, toff = 0.0, in[2] = {square(n), event_time(n)};
                     double o[2];
                     korva_xttrans__(&init, &ton, &toff, in, o);
                     return pair_of(o);
                 }});
    // The claim is written as 4 * 5 to go with `len` = 5. The length therefore stays fixed during
    // the run, and a change to it needs the same change in the claim.
    b.push_back({"korva_xshift__", {.stori = 4 * 5}, [](int n) {
                     const Int len = 5, edge = 1, iinterp = flag(n, 6), bits = 0b10110;
                     const double c[2] = {static_cast<double>(n % 2), event_time(n)};
                     const double in[2] = {square(n), event_time(n + 3)};
                     double o[2];
                     korva_xshift__(&len, &edge, &iinterp, &bits, c, in, o);
                     return pair_of(o);
                 }});
    // ---- logic and timers
    b.push_back({"korva_zcd__ and its integer forms", {.stor = 2}, [](int n) {
                     const double x = wave(n);
                     double o[2];
                     korva_zcd__(&x, o);
                     const Int k = korva_izcd1__(&x);
                     return std::vector<double>{o[0], o[1], static_cast<double>(k)};
                 }});
    b.push_back({"korva_sonon__", {.stor = 1, .storf = 2}, [](int n) {
                     // Enabled for 11 steps, then disabled for 11. The claim covers two storage
                     // areas, and both pointers have to move on while the block is disabled.
                     const Int enab = flag(n, 11);
                     const double a = wave(n), bb = 0.2, width = 2.2 * kDelt;
                     double o[2];
                     korva_sonon__(&a, &bb, &width, &enab, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_binon__", {.stor = 2, .storf = 1}, [](int n) {
                     const Int enab = flag(n, 11);
                     // The second input is the same wave five steps ahead, and its level differs
                     // in sign, so the two comparisons change at different steps.
                     const double a1 = wave(n), b1 = 0.2, a2 = wave(n + 5), b2 = -0.3;
                     double o[2];
                     korva_binon__(&a1, &b1, &a2, &b2, &enab, o);
                     return pair_of(o);
                 }});
    // mono2_ takes two of the five slots, as its own claim in the stored-state test shows, which
    // leaves three for mono3_. The width is negative on each eighth step.
    b.push_back({"mono2_ and mono3_", {.stor = 5}, [](int n) {
                     const Int t = static_cast<Int>(square(n));
                     const double w = n % 8 == 0 ? -1.0 : 2.5 * kDelt;
                     return std::vector<double>{static_cast<double>(mono2_(&t, &w)),
                                                static_cast<double>(mono3_(&t, &w))};
                 }});
    b.push_back({"latck2_", {.stor = 2}, [](int n) {
                     const Int j = static_cast<Int>(square(n)), k = static_cast<Int>(square(n + 2));
                     // Set and reset come at different intervals and meet at step 0, so the run
                     // begins with both on. The clock alternates, giving an edge on each step
                     // after the first.
                     const Int s = n % 9 == 0, r = n % 7 == 0, clk = n % 2;
                     Int q = 0, qb = 0;
                     latck2_(&j, &k, &s, &r, &clk, &q, &qb);
                     return std::vector<double>{static_cast<double>(q), static_cast<double>(qb)};
                 }});
    b.push_back({"itimr1_", {.stor = 1}, [](int n) {
                     const Int in = static_cast<Int>(square(n));
                     const double td = 1.5 * kDelt;
                     return std::vector<double>{static_cast<double>(itimr1_(&in, &td))};
                 }});
    b.push_back({"itimr3_", {.stor = 3}, [](int n) {
                     // The down input is the up input three steps ahead. At times both are on
                     // together and at times neither is, and the zero down time sits beside an up
                     // time of three steps.
                     const Int up = static_cast<Int>(square(n)), down = static_cast<Int>(square(n + 3)), init = 0;
                     const double tup = 3 * kDelt, tdown = 0.0;
                     return std::vector<double>{static_cast<double>(itimr3_(&up, &down, &tup, &tdown, &init))};
                 }});
    b.push_back({"t2m3_", {.storf = 1, .stori = 1}, [](int n) {
                     const Int on = static_cast<Int>(square(n)), off = static_cast<Int>(square(n + 5)), init = 1;
                     const double ton = 2 * kDelt, toff = kDelt;
                     Int o = 0;
                     t2m3_(&on, &off, &ton, &toff, &init, &o);
                     return std::vector<double>{static_cast<double>(o)};
                 }});
    b.push_back({"phd3_", {.stor = 3}, [](int n) {
                     const double a = wave(n), bb = wave(n + 2);
                     double o = 0;
                     phd3_(&a, &bb, &o);
                     return std::vector<double>{o};
                 }});
    b.push_back({"icpsw4_", {.stor = 3, .stori = 1}, [](int n) {
                     const Int up = static_cast<Int>(square(n)), down = static_cast<Int>(square(n + 6));
                     // The current position runs from 0 to 5 and so passes the maximum of 4 once
                     // in six steps. Up and down are also on together at some steps, such as step
                     // 2.
                     const Int nmax = 4, cur = n % 6;
                     const double w = 2.5 * kDelt;
                     return std::vector<double>{static_cast<double>(icpsw4_(&up, &down, &nmax, &cur, &w))};
                 }});
    // ---- converter controls
    b.push_back({"tvekt3_, tvekn3_, tveka3_", {.stor = 9}, [](int n) {
                     const double w = 2 * M_PI * 60 * n * kDelt;
                     const double va = std::sin(w), vb = std::sin(w - 2.1), vc = std::sin(w + 2.1);
                     const double kp = 80, ki = 3000, vbase = 1, f0 = 60, phoff = 0.1, tsync = 10 * kDelt;
                     double t1, e1, f1, t2, e2, f2, t3, e3, f3;
                     // The first oscillator returns its frequency ahead of the angle and the
                     // error, while the other two return it last. The arguments are all double
                     // pointers, so the compiler would not notice a swap.
                     tvekt3_(&va, &vb, &vc, &kp, &ki, &vbase, &f0, &f1, &t1, &e1);
                     tvekn3_(&va, &vb, &vc, &kp, &ki, &vbase, &f0, &phoff, &tsync, &t2, &e2, &f2);
                     tveka3_(&va, &vb, &vc, &kp, &ki, &vbase, &f0, &phoff, &tsync, &t3, &e3, &f3);
                     return std::vector<double>{t1, e1, f1, t2, e2, f2, t3, e3, f3};
                 }});
    // Six valves share 24 slots over three storage areas. The inputs are one wave shifted by three
    // steps from valve to valve, so the valves cross VREF at different steps.
    b.push_back({"gama18_", {.stor = 12, .storf = 6, .stori = 6}, [](int n) {
                     double vt[6], tx[6];
                     for (int k = 0; k < 6; ++k) {
                         vt[k] = wave(n + 3 * k);
                         tx[k] = (k + 1) * 1e-4;
                     }
                     const double vref = 0.1, f = 50;
                     double s, a, m;
                     gama18_(vt, tx, &vref, &f, &s, &a, &m);
                     return std::vector<double>{s, a, m};
                 }});
    b.push_back({"gamme6_", {.stor = 2, .storf = 2, .stori = 4}, [](int n) {
                     const double vv = wave(n), vl = wave(n + 4), f = 50;
                     // Arms the measurement at steps 1, 11, 21 and so on. Both outputs start from
                     // 0 so that the values returned are defined even on a step where nothing is
                     // written.
                     const Int trig = n % 10 == 1;
                     double g = 0;
                     Int nw = 0;
                     gamme6_(&vv, &vl, &g, &trig, &f, &nw);
                     return std::vector<double>{g, static_cast<double>(nw)};
                 }});
    b.push_back({"vdvoci_", {.stor = 3}, [](int n) {
                     // The voltage ranges from about 0.06 to 0.94, so it can pass below VL,
                     // through the band and above VH. PREF changes on each step, which makes a
                     // limit line kept from an earlier step differ from one drawn afresh.
                     const double p = 1, pref = 1 + 0.1 * (n % 3), vm = 0.5 + 0.4 * wave(n);
                     const double a1 = 0.3, a2 = 0.4, a3 = 0.5, imax = 2, vh = 0.8, imin = 0.3, vl = 0.4;
                     double v = 0, i = 0;
                     vdvoci_(&p, &pref, &vm, &a1, &a2, &a3, &imax, &vh, &imin, &vl, &v, &i);
                     return std::vector<double>{v, i};
                 }});
    // The empty claim is itself the check: these three functions must leave all the storage
    // pointers where they were. Degrees and radians alternate from step to step.
    b.push_back({"tvpuln_, vdvocr_, e_svcallo__ (no storage)", {}, [](int n) {
                     const Int ideg = n % 2;
                     double th[6] = {wave(n) + 1.0, 0, 0, 0, 0, 0};
                     tvpuln_(&ideg, th);
                     const double p = 1, vm = 0.5 + 0.4 * wave(n), imax = 2, vh = 0.8, imin = 0.3, vl = 0.4;
                     double v = 0, i = 0;
                     vdvocr_(&p, &vm, &imax, &vh, &imin, &vl, &v, &i);
                     const double a = 1, bb = 2, c = 3, d = 4 + n, e = 5;
                     return std::vector<double>{th[5], v, i, e_svcallo__(&a, &bb, &c, &d, &e)};
                 }});
    // ---- firing pulses and integrator
    b.push_back({"korva_blp__", {.storf = 4}, [](int n) {
                     // The order moves by 0.05 rad a step, slowly against the carrier, and its
                     // size stays at or below 0.9, inside the carrier's limits of -1 and 1.
                     const double car = carrier(n), ord = 0.9 * std::sin(0.05 * n), cmax = 1, cmin = -1;
                     double o[2];
                     korva_blp__(&car, &ord, &cmax, &cmin, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_itfp__", {.storf = 6}, [](int n) {
                     const Int enab = flag(n, 13);
                     // The carrier is above 0.97 for only 1.5 % of its period, about 0.22 of a
                     // step. It can rise through the order and fall back between two steps, so the
                     // sampled values alone do not show both crossings.
                     const double width = 3 * kDelt, cmax = 1, cmin = -1, car = carrier(n), ord = 0.97;
                     double o[2];
                     korva_itfp__(&enab, &width, &cmax, &cmin, &car, &ord, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_igfp__", {.storf = 9}, [](int n) {
                     const Int enab = flag(n, 13);
                     const double cmax = 1, cmin = -1, car = carrier(n), o1 = -0.5, o2 = 0.5;
                     double o[2];
                     // The same carrier is passed for both comparisons, against -0.5 and 0.5, so
                     // the two crossings come at different points of one ramp.
                     korva_igfp__(&enab, &cmax, &cmin, &car, &o1, &car, &o2, o);
                     return pair_of(o);
                 }});
    b.push_back({"korva_xint__ and korva_xpi__", {.storf = 6}, [](int n) {
                     const Int iinterp = flag(n, 5), rmode = flag(n, 3), ireset = 1;
                     // The time constant is 0 at steps 0, 17, 34 and 51, which makes both
                     // integrators meet the case where dividing by it is impossible, the first of
                     // them at the very start.
                     const double yinit = 0.2, t = n % 17 == 0 ? 0.0 : 0.01, yreset = -0.1, lo = -1, hi = 1;
                     const double rst[2] = {n % 6 == 0 ? 1.0 : 0.0, event_time(n)}, x[2] = {wave(n), event_time(n + 1)};
                     const double kp = 0.5;
                     // Both integrators draw on the one claim of six slots, xint first. The PI
                     // block has no reset input, so the reset value and its event time affect only
                     // y1.
                     const double y1 = korva_xint__(&iinterp, &rmode, &ireset, &yinit, &t, &yreset, &lo, &hi, rst, x);
                     const double y2 = korva_xpi__(&iinterp, &kp, &t, &lo, &hi, &yinit, x);
                     return std::vector<double>{y1, y2};
                 }});
    return b;
}

}  // namespace

// Sixty steps are enough for the slowest switching here: the flags of 13 steps go through two full
// on-off cycles, and the generator whose frequency drops to zero at step 30 runs on for another 30
// steps.
TEST(SecondLibraryClaims, EveryPathAdvancesThePointersByTheClaim) {
    for (const BlockCase& c : all_blocks()) {
        SCOPED_TRACE(c.name);
        // Each block gets its own harness, so faults or stored values of one cannot reach the
        // next, and the report names the entry given by the trace.
        BlockHarness h(kDelt, c.claim);
        h.run(60, c.fn);
        EXPECT_TRUE(h.faults().empty()) << h.report();
    }
}

TEST(SecondLibraryClaims, ResumedRunsContinueExactly) {
    for (const BlockCase& c : all_blocks()) {
        SCOPED_TRACE(c.name);
        // The two snapshots catch different states. Step 7 is before the oscillators' TSYNC of 10
        // steps and inside the first enabled stretch of the firing pulses; step 25 is after TSYNC,
        // in a disabled stretch, and while the square-wave generator runs at negative frequency.
        for (const int n : {7, 25}) {
            const auto r = korva::test::snapshot_equivalence(kDelt, c.claim, n, c.fn);
            EXPECT_TRUE(r.equal) << "snapshot after step " << n << ": " << r.detail;
        }
    }
}
