// Every meter, stepped the way the run loop steps it: the storage pointers
// advance by the meter's stated claim on every step, whichever path the step
// takes (first step, before and after sampling instants, crossings, held
// outputs, skipped filters), and a run resumed from the meter's saved slots
// continues with the same outputs bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/records.h"
#include "meter_network.h"
#include "models/meters_phase_freq.h"
#include "models/meters_power.h"
#include "models/meters_rms_peak.h"
#include "models/meters_sampled.h"
#include "models/power_meters.h"
#include "network/records.h"
#include "support/block_harness.h"

using namespace korva;
using namespace korva::test;

namespace {

constexpr double kPi = std::numbers::pi;
// At 60 Hz a 1 ms step is about 0.377 rad, some 16.7 steps to a cycle, so 200 steps cover 12
// cycles.
constexpr double kDelt = 1e-3;  // 0.2 s in 200 steps: past the frequency meter's first sample at 0.1 s
constexpr double kW = 2 * kPi * 60.0;
constexpr double kVll = 230.0;

// The measured network on step n: a balanced 60 Hz set at nodes 1..3 (and
// a third of it at 4..6), currents lagging by 0.4 rad in branches 1..6.
void drive(int n) {
    // The angle is built from n alone, not from the run clock, so a step number gives the same
    // inputs in a straight run and in a resumed one.
    const double th = kW * n * kDelt;
    // Phase peak from the line-to-line RMS: 230 * sqrt(2/3) is about 187.8.
    const double vp = kVll * std::sqrt(2.0 / 3.0);
    set_balanced_voltages(1, vp, th);
    set_balanced_voltages(4, vp / 3, th);
    for (Int b = 1; b <= 6; ++b) {
        // The remainder gives branches 4..6 the same three phases as 1..3: b = 5 yields 1, a
        // further lag of 120 degrees, just like b = 2.
        branches_.CBR(b, kMeterSs) = 0.5 * std::cos(th - 0.4 - 2 * kPi / 3 * ((b - 1) % 3));
    }
}

// Same value that drive(n) puts at node 1, for the meters that take a plain signal instead of
// reading the network records.
double va(int n) { return kVll * std::sqrt(2.0 / 3.0) * std::cos(kW * n * kDelt); }

// One row of the table: the name shown when a check fails, the storage the meter must advance by
// on each step, and a function that feeds step n and returns every output to be compared.
struct MeterClaim {
    std::string meter;
    Claim claim;
    MultiStepFn step;
};

std::vector<double> one(double x) { return {x}; }

// Builds the rows for both tests. A step function holds no state of its own between calls;
// whatever a meter remembers has to sit in the storage records, which is what makes the resume
// test meaningful.
std::vector<MeterClaim> table() {
    // The meters take their arguments by address, and the step functions run after table() has
    // returned. These constants must therefore stay static: as plain locals they would need
    // capturing by value in each lambda.
    static const Int ss = kMeterSs, n1 = 1, n2 = 2, n3 = 3, n4 = 4, n5 = 5, n6 = 6, ground = 0, br1 = 1, br2 = 2,
                     br3 = 3, br4 = 4, neg1 = -1, dir0 = 0, imode1 = 1, iref1 = 1, ns32 = 32, ns8 = 8, nbuf = 5;
    // vr_low is ten times the applied voltage, so the frequency meter sees about 10 % of its
    // rating and stays on its held path; vr below matches the applied voltage.
    static const double t = 0.02, f = 60.0, tin = kDelt, ref = 100.0, mag = 1.0, phdeg = 10.0, w0 = kW, ts = 0.02,
                        filt1 = 1.0, filt2 = 2.0, w1 = 2 * kW, gain = 1.0, xinit = 0.5, vr_low = 10 * kVll;
    static const double vr = kVll;
    const auto freq = [](double rated) {
        // The rated voltage is captured by value because the parameter is gone once freq returns;
        // the address passed to the meter is that of the closure's own copy.
        return [rated](int n) {
            drive(n);
            const auto& v = s0_.VNODE;
            double fhz = 0, w = 0, dw = 0, vm = 0;
            fwav22_(v.at(1, 1), v.at(2, 1), v.at(3, 1), &rated, &w0, &ts, &fhz, &w, &dw, &vm);
            return std::vector<double>{fhz, w, dw, vm};
        };
    };
    // Claims name only the kinds of slot a meter uses, and the rest keep their defaults. Sums such
    // as 3 + 10 show how a total is made up. Some meters appear twice so that different arguments
    // drive them down different paths.
    return {
        {"vm3ph2_", {.stor = 2}, [](int n) { drive(n); return one(vm3ph2_(&ss, &n1, &n2, &n3, &t)); }},
        {"rms3_", {.stor = 3}, [](int n) { const double x = va(n); return one(rms3_(&x, &t)); }},
        {"v1max4_ starting high (held 5 ms)", {.stor = 4},
         [](int n) { const double x = 1.5 * ref * std::cos(kW * n * kDelt); return one(v1max4_(&x, &ref)); }},
        {"v1max4_ starting low", {.stor = 4},
         [](int n) { const double x = ref * std::sin(kW * n * kDelt); return one(v1max4_(&x, &ref)); }},
        {"rms3ph_", {}, [](int n) { drive(n); const auto& v = s0_.VNODE; return one(rms3ph_(v.at(1, 1), v.at(2, 1), v.at(3, 1))); }},
        {"phas3p_", {},
         [](int n) {
             drive(n);
             const auto& v = s0_.VNODE;
             double r1 = 0, r2 = 0;
             // Nodes 4..6 carry the same angle as 1..3 at a third of the peak, so the angle stays
             // near 0 while the two RMS values differ.
             const double a = phas3p_(v.at(1, 1), v.at(2, 1), v.at(3, 1), v.at(4, 1), v.at(5, 1), v.at(6, 1), &r1, &r2);
             return std::vector<double>{a, r1, r2};
         }},
        {"d1ph10_", {.stor = 10},
         [](int n) { const double x = std::sin(kW * n * kDelt + 0.7); return one(d1ph10_(&x, &phdeg, &w0, &mag)); }},
        {"arms10_", {.stor = 10}, [](int n) { const double x = va(n); return one(arms10_(&x, &t, &f, &tin)); }},
        {"vrms10_", {.stor = 10}, [](int n) { drive(n); return one(vrms10_(&ss, &n1, &ground, &t, &f, &tin)); }},
        {"crms10_", {.stor = 10}, [](int n) { drive(n); return one(crms10_(&ss, &n1, &n4, &t, &f, &tin)); }},
        {"crms11_", {.stor = 11}, [](int n) { drive(n); return one(crms11_(&ss, &br2, &t, &f, &tin)); }},
        {"fwav22_ at its rated voltage", {.stor = 22}, freq(vr)},
        {"fwav22_ below 80 % (held)", {.stor = 22}, freq(vr_low)},
        {"vmea35_ with its input notches", {.stor = 35},
         [](int n) { drive(n); double out = 0; vmea35_(&n1, &n2, &n3, &ss, &filt1, &vr, &w1, &out); return one(out); }},
        {"vmea35_ without them", {.stor = 35},
         [](int n) { drive(n); double out = 0; vmea35_(&n1, &n2, &n3, &ss, &filt2, &vr, &w1, &out); return one(out); }},
        {"mphase3ps_", {.storf = 1 + 10, .stori = 4},
         [](int n) {
             drive(n);
             const auto& v = s0_.VNODE;
             double out = 0;
             mphase3ps_(&imode1, &iref1, v.at(1, 1), v.at(2, 1), v.at(3, 1), &t, &f, &out);
             return one(out);
         }},
        {"mphase1ps_", {.storf = 3 + 10, .stori = 4},
         [](int n) { const double x = va(n); double out = 0; mphase1ps_(&imode1, &iref1, &x, &t, &f, &out); return one(out); }},
        {"p3ph3_", {.stor = 3}, [](int n) { drive(n); return one(p3ph3_(&ss, &br1, &br2, &br3, &t, &dir0)); }},
        {"q3ph3_ reversed", {.stor = 3}, [](int n) { drive(n); return one(q3ph3_(&ss, &neg1, &br2, &br3, &t, &dir0)); }},
        {"p3ph2_ with partner nodes", {.stor = 2},
         [](int n) { drive(n); return one(p3ph2_(&ss, &n1, &n2, &n3, &n4, &n5, &n6, &t)); }},
        {"q3ph2_ with currents from ground", {.stor = 2},
         [](int n) { drive(n); return one(q3ph2_(&ss, &n1, &n2, &n3, &ground, &n5, &n6, &t)); }},
        {"pqvi1ph_", {.stor = 3 + 3 + 3 + 2 + 2, .storf = 2},
         [](int n) {
             drive(n);
             // The meter returns nothing and leaves P and Q in its two STORF slots. The pointer
             // has to be saved before the call, since the call moves it on by 2.
             const Int f0 = storage_.NSTORF;
             pqvi1ph_(&ss, &n1, &br4, &t);
             return std::vector<double>{storage_.STORF(f0), storage_.STORF(f0 + 1)};
         }},
        {"smpl_num__ sampling every step", {.storf = 2, .stori = 2},
         [](int n) {
             (void)n;
             double intfac = 0;
             Int nsam = 0, samnum = 0;
             // 32 samples a cycle fall due every 0.52 ms, less than one step, so each step is a
             // sample.
             smpl_num__(&ns32, &f, &intfac, &nsam, &samnum);
             return std::vector<double>{intfac, double(nsam), double(samnum)};
         }},
        {"smpl_num__ sampling every other step or so", {.storf = 2, .stori = 2},
         [](int n) {
             (void)n;
             double intfac = 0;
             Int nsam = 0, samnum = 0;
             // 8 samples a cycle fall due every 2.083 ms: usually two steps apart, now and then
             // three, as from step 0 to step 3. Steps with and without a sample are both covered.
             smpl_num__(&ns8, &f, &intfac, &nsam, &samnum);
             return std::vector<double>{intfac, double(nsam), double(samnum)};
         }},
        {"smpler_", {.storf = 2},
         [](int n) {
             // A made-up sample number, with 0 meaning no sample on this step: n = 6 gives 0, n =
             // 7 gives 3.
             const Int samnum = n % 3 == 0 ? 0 : n % 5 + 1;
             const double intfac = 0.3, x = va(n);
             double y = 0;
             smpler_(&samnum, &intfac, &x, &y);
             return one(y);
         }},
        {"samp_buff__", {.storf = nbuf + 1},
         [](int n) {
             // The number must stay within 1..nbuf, as the meter refuses anything beyond. n = 4
             // gives 5, the last slot, and n = 0 gives 0, so the first step returns the start
             // value.
             const Int samnum = n % 3 == 0 ? 0 : n % nbuf + 1;
             const double x = va(n);
             double avg = 0;
             samp_buff__(&samnum, &nbuf, &x, &xinit, &avg);
             return one(avg);
         }},
        // 32 samples a cycle of 60 Hz at 1 ms steps: every step is a sample,
        // nint(1/0.06) = 17 a cycle; 8 a cycle: 8.
        {"dgtl_rms__ sampling every step", {.storf = 2 + 2 + 18, .stori = 2},
         [](int n) { const double x = va(n); double out = 0; dgtl_rms__(&ns32, &f, &x, &gain, &xinit, &out); return one(out); }},
        {"dgtl_rms3__", {.storf = 2 + 2 + 9, .stori = 2},
         [](int n) {
             // The claim of 2 + 2 + 9 equals those of the clock, the sampler and a buffer of 8
             // samples plus 1 in the rows above.
             drive(n);
             double out = 0;
             dgtl_rms3__(&ns8, &ss, &n1, &n2, &n3, &f, &gain, &xinit, &out);
             return one(out);
         }},
    };
}

}  // namespace

TEST(MeterClaims, EveryMeterAdvancesByItsClaimOnEveryStep) {
    for (const MeterClaim& m : table()) {
        SCOPED_TRACE(m.meter);
        // Clears what the previous meter left in the shared records, so rows do not depend on
        // their order.
        reset_meter_network(kDelt);
        BlockHarness h(kDelt, m.claim);
        const auto out = h.run(200, m.step);
        // A wrong claim is reported and the loop goes on to the next meter, whereas a non-finite
        // output below ends the whole test.
        EXPECT_TRUE(h.faults().empty()) << h.report();
        for (const auto& row : out) {
            for (double x : row) ASSERT_TRUE(std::isfinite(x));
        }
    }
}

TEST(MeterClaims, EveryMeterResumesFromItsSlots) {
    for (const MeterClaim& m : table()) {
        SCOPED_TRACE(m.meter);
        reset_meter_network(kDelt);
        // Outputs are compared for exact equality, so a meter that kept state outside its claimed
        // slots could show up here even if its pointers advance correctly.
        const Equivalence r = snapshot_equivalence(kDelt, m.claim, 100, m.step);
        EXPECT_TRUE(r.equal) << r.detail;
    }
}
