// Magnitude meters (see meters_rms_peak.h).
//
// Reads: VNODE (s0_), CBR (branches_), TIME, DELT, DATAINIT, RUNINIT (s1_).
// Writes: the claimed STOR slots and NEXC (s2_).

#include "models/meters_rms_peak.h"

#include <algorithm>
#include <cmath>

#include "blocks/basic_blocks.h"
#include "kernel/fio.h"
#include "casefiles/network_access.h"
#include "casefiles/services.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/meter_support.h"
#include "network/records.h"

namespace korva {
namespace {

using meters::voltage_or_ground;

// Gives the magnitude of signals, node voltages and branch currents in several ways: envelope,
// running RMS, held peak, correlation with a sine, and a filter chain. The correlation meters
// differ only in how they obtain their input; correlation_rms does the work on ten slots their
// caller has claimed. State lives in claimed storage, so each meter must run once per step, in the
// same order, and claim the same amount on every path.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 0.333333333333333;
constexpr double kEnvelopeGain = 0.7407;  // 1/1.35 to four places
constexpr double kInvSqrt2 = 0.707106781186548;

bool first_step() { return is_true(s1_.DATAINIT); }

// A time constant below one step acts as one step.
double at_least_a_step(double t) { return std::max(t, s1_.DELT); }

// --- v1max4_ slots ---------------------------------------------------------
constexpr int kPeakLast = 1, kPeakHeld = 2, kPeakHoldUntil = 3, kPeakCaptured = 4;
constexpr double kPeakStartHold = 0.005;  // s the start value is held when the input starts high
constexpr double kPeakHoldSteps = 3.0;

// --- arms10_ slots ---------------------------------------------------------
enum Arms : int {
    kInput = 1,
    kLastCrossing,
    kRefSign,
    kCorrInUse,
    kEnergyInUse,
    kCorrNew,
    kEnergyNew,
    kRmsRaw,
    kRmsSmooth,
    kFiltered,
    kArmsSlots = kFiltered
};
// Old samples fade by half in about 138 steps, which also bounds the sums: a steady term settles
// at 199 times its value.
constexpr double kSumDecay = 0.995;
constexpr double kMinEnergy = 0.001;
// At 50 Hz this is 8.33 ms, just short of the 10 ms between true crossings, so chatter around zero
// is ignored while the next real crossing still counts.
constexpr double kDeadPeriods = 5.0 / 12.0;  // crossings ignored this long after an accepted one
constexpr double kQuietPeriods = 1.0 / 12.0;  // output 0 this long from the start of the run

// Fits a sine of known frequency to x: the sum of x r over the sum of r r is the amplitude along
// r. Two pairs of sums run side by side, so that at a crossing the older history can be dropped
// without starting again from nothing.
double correlation_rms(const StorView<double>& s, double x, double tout, double f, double tin) {
    if (first_step()) {
        for (int k = 1; k <= kArmsSlots; ++k) s(k) = 0.0;
        s(kRefSign) = 1.0;
    }
    const double period = 1.0 / f;
    const double omega = f * kTwoPi;
    const double delt = s1_.DELT;
    const double time = s1_.TIME;

    const double xf = s(kFiltered) + (x - s(kFiltered)) * delt / at_least_a_step(tin);
    // Compares this step's filtered value with the last one, which is why slot kFiltered may be
    // overwritten only at the end.
    const bool sign_changed = (xf >= 0.0) != (s(kFiltered) >= 0.0);
    if (sign_changed && s(kLastCrossing) + period * kDeadPeriods < time) {
        s(kLastCrossing) = time;
        // The sine restarts at zero on each crossing, so its sign must flip to continue the same
        // wave through the next half cycle.
        s(kRefSign) = -s(kRefSign);
        // The sums gathered since the previous crossing take over. At 50 Hz the pair in use thus
        // reaches back between about 10 and 20 ms.
        s(kCorrInUse) = s(kCorrNew);
        s(kEnergyInUse) = s(kEnergyNew);
        s(kCorrNew) = 0.0;
        s(kEnergyNew) = 0.0;
    }
    const double r = std::sin((time - s(kLastCrossing)) * omega) * s(kRefSign);
    s(kCorrInUse) = (x * r + s(kCorrInUse)) * kSumDecay;
    s(kEnergyInUse) = (r * r + s(kEnergyInUse)) * kSumDecay;
    s(kCorrNew) = (x * r + s(kCorrNew)) * kSumDecay;
    s(kEnergyNew) = (r * r + s(kEnergyNew)) * kSumDecay;
    // For x = 141.4 r the quotient is 141.4 and the raw RMS 100. With too little energy the last
    // raw value stays, which also avoids dividing by zero.
    if (s(kEnergyInUse) >= kMinEnergy) s(kRmsRaw) = s(kCorrInUse) / s(kEnergyInUse) * kInvSqrt2;

    s(kRmsSmooth) += (s(kRmsRaw) - s(kRmsSmooth)) * delt / at_least_a_step(tout);
    if (time < period * kQuietPeriods) s(kRmsSmooth) = 0.0;
    s(kInput) = x;
    s(kFiltered) = xf;
    return std::fabs(s(kRmsSmooth));
}

// --- vmea35_ ---------------------------------------------------------------
constexpr double kMagnitudeK = 0.57735;
constexpr double kSkipInputFilters = 1.75;
constexpr double kInputNotch = 628.318;  // rad/s, as the meter always had it
constexpr int kSecondOrderSlots = 5;

double second_order(Int mode, double g, double zeta, double w, double x) {
    return cmpxp5_(&mode, &g, &zeta, &w, &x);
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

double vm3ph2_(const Int* ss, const Int* na, const Int* nb, const Int* nc, const double* t) {
    meters::check_nodes("VM3PH2", *ss, {*na, *nb, *nc}, false);
    const double va = s0_.VNODE(*na, *ss), vb = s0_.VNODE(*nb, *ss), vc = s0_.VNODE(*nc, *ss);
    // A balanced set of 100 kV line to line has a mean spread of about 135 kV; times 0.7407 this
    // reads 100.
    const double spread = std::max({va, vb, vc}) - std::min({va, vb, vc});
    const double gain = kEnvelopeGain;
    return realp2_(&gain, t, &spread);
}

double rms3_(const double* x, const double* t) {
    const StorView<double> s = claim_stor(3);
    const double a = s1_.DELT / at_least_a_step(*t);
    const double y = s(1);
    // With y = 0, X = 1 and a = 0.1 the result is 0.3015. With y = X the root becomes (1 + 2a) X,
    // so the output stays at X.
    const double next = (y + std::sqrt(y * y + 4.0 * a * (1.0 + a) * *x * *x)) * 0.5 / (1.0 + a);
    s(1) = next;
    return next;
}

double v1max4_(const double* x, const double* ref) {
    const StorView<double> s = claim_stor(4);
    if (first_step()) {
        // Twice REF as the last value, with the captured flag set, makes an ordinary first input
        // look like a fall already dealt with, so REF stays held until a rise is seen.
        s(kPeakLast) = 2.0 * *ref;
        s(kPeakHeld) = *ref;
        s(kPeakHoldUntil) = *x > 0.9 * *ref ? kPeakStartHold : 0.0;
        s(kPeakCaptured) = 1.0;
    }
    const double v = std::fabs(*x);
    // During the hold no rise or fall is judged, but the last value is still updated below, so
    // comparison resumes against the step just before.
    if (s1_.TIME >= s(kPeakHoldUntil)) {
        if (v - s(kPeakLast) > 0.0) {
            s(kPeakCaptured) = 0.0;  // rising: the next fall captures the maximum
        } else if (s(kPeakCaptured) <= 0.5) {
            s(kPeakHeld) = v;
            s(kPeakHoldUntil) = s1_.TIME + kPeakHoldSteps * s1_.DELT;
            s(kPeakCaptured) = 1.0;
        }
    }
    s(kPeakLast) = v;
    return s(kPeakHeld);
}

double rms3ph_(const double* a, const double* b, const double* c) {
    return std::sqrt((*a * *a + *b * *b + *c * *c) * kThird);
}

double arms10_(const double* x, const double* tout, const double* f, const double* tin) {
    const StorView<double> s = claim_stor(kArmsSlots);
    return correlation_rms(s, *x, *tout, *f, *tin);
}

double vrms10_(const Int* ss, const Int* n1, const Int* n2, const double* tout, const double* f,
               const double* tin) {
    const StorView<double> s = claim_stor(kArmsSlots);
    meters::check_nodes("VRMS10", *ss, {*n1, *n2}, true);
    // With N1 at ground the meter reads node N2 itself, not its negative.
    const double v2 = voltage_or_ground(*n2, *ss);
    const double v = *n1 == 0 ? v2 : voltage_or_ground(*n1, *ss) - v2;
    return correlation_rms(s, v, *tout, *f, *tin);
}

double crms10_(const Int* ss, const Int* n1, const Int* n2, const double* tout, const double* f,
               const double* tin) {
    const StorView<double> s = claim_stor(kArmsSlots);
    const double i = cdc_(n1, n2, ss);
    return correlation_rms(s, i, *tout, *f, *tin);
}

double crms11_(const Int* ss, const Int* brn, const double* tout, const double* f, const double* tin) {
    // Claims the ten correlation slots and the current's slot as one block; correlation_rms
    // touches only the first ten.
    const StorView<double> s = claim_stor(kArmsSlots + 1);
    if (meters::first_step_of_run()) check_branch("CRMS11", *brn, *ss);
    const double i = branches_.CBR(*brn, *ss);
    s(kArmsSlots + 1) = i;
    return correlation_rms(s, i, *tout, *f, *tin);
}

int vmea35_(const Int* na, const Int* nb, const Int* nc, const Int* ss, const double* filt, const double* vb,
            const double* w1, double* out) {
    meters::check_nodes("VMEA35", *ss, {*na, *nb, *nc}, false);
    // Written as a negated test so that a NaN base is refused as well as zero.
    if (!(std::fabs(*vb) > 0.0)) {
        fio::write_list(io_.IUOUT, {"VMEA35: base voltage VB =", *vb});
        meters::refuse("VMEA35", {"The base voltage of the magnitude meter must not be zero."});
    }
    double va = s0_.VNODE(*na, *ss), vb_ = s0_.VNODE(*nb, *ss), vc = s0_.VNODE(*nc, *ss);
    if (*filt < kSkipInputFilters) {
        va = second_order(5, 1.0, 0.1, kInputNotch, va);
        vb_ = second_order(5, 1.0, 0.1, kInputNotch, vb_);
        vc = second_order(5, 1.0, 0.1, kInputNotch, vc);
    } else {
        // Claims the 15 slots of the skipped filters, so the four blocks below, and every later
        // claim, keep their positions whatever FILT is.
        claim_stor(3 * kSecondOrderSlots);
    }
    const double k = kMagnitudeK;
    // For a balanced set at rated voltage the twelve pulses of this maximum swing between 1.366
    // and 1.414, with a mean near 1.398. The gain 0.7153 of the last block is the inverse of that
    // mean, which brings the output to 1 per unit.
    const double m = std::max({std::fabs(va), std::fabs(vb_), std::fabs(vc), std::fabs((va - vb_) * k),
                               std::fabs((vb_ - vc) * k), std::fabs((vc - va) * k)}) /
                     (*vb * k);
    const double w = *w1;
    const double y1 = second_order(5, 1.0, 0.1, w, m);
    const double y2 = second_order(5, 1.0, 0.2, 2.0 * w, y1);
    const double y3 = second_order(5, 1.0, 0.2, 6.0 * w, y2);
    *out = second_order(1, 0.7153, 0.707, 2.0 * w, y3);
    return 0;
}
}
