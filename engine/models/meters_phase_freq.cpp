// Phase and frequency meters (see meters_phase_freq.h).
//
// Reads: TIME, DELT, DATAINIT (s1_).
// Writes: the claimed STOR and STORF slots and their pointers (s2_,
// storage_); message 263 on the console.

#include "models/meters_phase_freq.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "blocks/pole_blocks.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "kernel/storage_claim.h"
#include "models/meter_support.h"
#include "models/meters_rms_peak.h"

namespace korva {
namespace {

// Measures phase and frequency in two ways. d1ph10_ and fwav22_ time the instants at which waves
// cross zero and keep those times in claimed slots between calls. The other meters correlate a
// signal and its quadrature counterpart with those of a second signal or of a rotating reference,
// and take the angle from the sine and cosine sums. Three-phase signals get their quadrature from
// line-to-line differences, the single-phase one from its slope over the step. A start from data
// sets the stored state, and later calls build on it.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSixthOfCycle = 1.047197551196598;  // pi/3
constexpr double kDegree = 0.017453292519943;
constexpr double kQuadrature = 0.577350269189626;  // 1/sqrt3: line-to-line difference to a quadrature phase

bool first_step() { return is_true(s1_.DATAINIT); }

void message(Int n, double r1 = 0.0, double r2 = 0.0) {
    const Int zero = 0;
    outmsg_(&n, &zero, &zero, &zero, &r1, &r2, "", 0);
}

// --- d1ph10_ ---------------------------------------------------------------
enum ZeroSlots : int {
    kSigLast = 1,
    kRefLast,
    kBand,
    // 1 once a rise has been timed, 0 again when the wave is seen falling inside the band. This
    // keeps one minimum from being timed twice.
    kRefArmed,
    kRefTime,
    // 0 while the stored instant is new, 1 once a phase has been formed from it.
    kRefConsumed,
    kSigArmed,
    kSigTime,
    kSigConsumed,
    kPhase,
    // Slots count from 1, so the last slot number is also the size of the claim. A new slot goes
    // before this line, which must then name it.
    kZeroSlots = kPhase
};

// One of the two zero detectors: inside the band, the first rise of a
// rectified wave after its minimum marks a new zero instant.
void watch_zero(const StorView<double>& s, double v, int last, int armed, int time, int consumed) {
    // With a band of 0.2, the samples 0.10, 0.04, 0.03, 0.09 are timed at 0.09, the first one
    // above its predecessor.
    if (v <= s(kBand)) {
        if (s(armed) > 0.5) {
            if (v < s(last)) s(armed) = 0.0;  // falling again
        } else if (v > s(last)) {
            s(armed) = 1.0;
            s(time) = s1_.TIME;
            s(consumed) = 0.0;
        } else {
            s(armed) = 0.0;
        }
    }
    // Kept up outside the band too, so that the first sample inside it is compared with the one
    // just before.
    s(last) = v;
}

// --- fwav22_ ---------------------------------------------------------------
enum FreqSlots : int {
    kFlags = 1,          // 1..6
    kExpected = 7,
    kLastStart,
    kNextSample,
    kRawW,
    kGainTs,
    kWTs,
    kGainW,
    kW,
    kIntervals = 15,     // 15..20
    kGainMag = 21,
    kMag,
    kFreqSlots = kMag
};
constexpr double kMinArgument = 1e-6;
constexpr double kSampleEvery = 0.001;  // s
constexpr double kFirstSample = 0.1;    // s
constexpr double kUnbalanced = 0.05;    // zero-sequence share of VR that is reported
constexpr double kBelowRated = 1.25;    // magnitude * 1.25 < VR: below 80 % of VR
constexpr double kSqrt3 = 1.732050807568877;
constexpr double kToHz = 0.159154943091895;

// Half-wave flags in the order of a positive-sequence rotation: A positive,
// C negative, B positive, A negative, C positive, B negative.
std::array<double, 6> half_waves(double va, double vb, double vc) {
    // Three flags are set at a time: at the positive peak of A, with B and C negative, they are 1,
    // 1, 0, 0, 0, 1. A voltage of exactly zero counts as negative.
    const double a = va > 0.0 ? 1.0 : 0.0, b = vb > 0.0 ? 1.0 : 0.0, c = vc > 0.0 ? 1.0 : 0.0;
    return {a, 1.0 - c, b, 1.0 - a, c, 1.0 - b};
}

double interval_sum(const StorView<double>& s) {
    double sum = 0.0;
    for (int k = 0; k < 6; ++k) sum += s(kIntervals + k);
    return sum;
}

void reset_intervals(const StorView<double>& s, double w) {
    // Six equal intervals that add up to one cycle of w: at 314.16 rad/s, 3.333 ms each.
    for (int k = 0; k < 6; ++k) s(kIntervals + k) = kSixthOfCycle / w;
}

void start_frequency_meter(const StorView<double>& s, const std::array<double, 6>& q, double va, double vb,
                           double vc, double vr, double w0, double ts) {
    if (std::fabs(ts) <= kMinArgument || std::fabs(w0) <= kMinArgument || std::fabs(vr) <= kMinArgument) {
        message(422);  // ends the run
    }
    // Samples come no closer than the larger of the two, so the smoothing gains are formed with
    // that spacing.
    const double dt = std::max(kSampleEvery, s1_.DELT);
    for (int k = 0; k < 6; ++k) s(kFlags + k) = q[k];
    // Half-wave 2 is awaited first. The added 0.1 keeps the stored number clear of the limits it
    // is compared with.
    s(kExpected) = 2.1;
    // Places the previous start nearly a sixth of a cycle (pi/3 = 1.047) before time zero, so that
    // the first counted interval has a plausible length.
    s(kLastStart) = -1.042 / w0;
    s(kNextSample) = kFirstSample;
    s(kRawW) = w0;
    s(kGainTs) = dt / ts;
    s(kWTs) = w0;
    s(kW) = w0;
    // With dt = 1 ms and w0 = 314.16 the gain is 0.105 per sample, a time constant of 3/w0 = 9.5
    // ms.
    s(kGainW) = dt * w0 * 0.333333333333333;
    s(kGainMag) = dt * w0 * 0.25;
    s(kMag) = kSqrt3 * rms3ph_(&va, &vb, &vc);
    reset_intervals(s, w0);
}

// A half-wave that begins in its turn closes an interval; one that begins
// out of turn is not counted and the meter waits for the expected one.
void count_half_wave(const StorView<double>& s, const std::array<double, 6>& q) {
    // 1.1 .. 6.1; anything else (a damaged snapshot) waits for half-wave 1.
    const double expected_index = s(kExpected);
    const int k = expected_index > 0.5 && expected_index < 6.5 ? nint(expected_index) : 1;
    // Only a change from 0 to 1 of the awaited flag counts. The flags of the previous step must
    // still be in their slots, which is why fwav22_ stores the new ones after this call.
    if (q[k - 1] - s(kFlags + k - 1) < 0.5) return;
    const double interval = s1_.TIME - s(kLastStart);
    s(kLastStart) = s1_.TIME;
    s(kExpected) += 1.0;
    // After half-wave 6, 6.1 becomes 7.1 and wraps to 1.1.
    if (s(kExpected) > 6.5) s(kExpected) = 1.1;
    const double expected = kSixthOfCycle / s(kW);
    const double e = (interval - expected) / expected;
    // Accepts intervals from 0.1 to 2.9 times the expected one. Others leave the raw frequency
    // alone, though the start instant and the awaited half-wave have already moved on.
    if (e >= -0.9 && e <= 1.9) {
        s(kIntervals + k - 1) = interval;
        // The sum holds the latest interval of each half-wave, so the frequency spans a whole
        // cycle. Five intervals of 3.333 ms and one of 3.0 ms sum to 19.67 ms, or 319.5 rad/s.
        s(kRawW) = kTwoPi / interval_sum(s);
    }
}

void sample_frequency(const StorView<double>& s, double va, double vb, double vc, double vr) {
    // Counted from the present time, not from the planned one, so a step longer than the spacing
    // gives one sample per step and no backlog.
    s(kNextSample) = s1_.TIME + kSampleEvery;
    const double unbalance = std::fabs(va + vb + vc) / vr;
    if (unbalance > kUnbalanced) message(263, vr, unbalance);
    // For balanced voltages, highest minus lowest averages 1.35 times the line-to-line rms value,
    // so vdc comes out close to that rms value.
    const double vdc = (std::max({va, vb, vc}) - std::min({va, vb, vc})) * 0.7407;
    s(kMag) += (vdc - s(kMag)) * s(kGainMag);
    // The smaller of the two reacts at once to a collapse but waits for the smoothed magnitude on
    // recovery.
    const double vm = std::min(vdc, s(kMag));
    if (vm * kBelowRated < vr) {
        reset_intervals(s, s(kW));  // too low to trust: hold the frequencies
    } else {
        s(kWTs) += s(kGainTs) * (s(kRawW) - s(kWTs));
        s(kW) += s(kGainW) * (s(kRawW) - s(kW));
    }
}

// --- mphase3ps_, mphase1ps_ ------------------------------------------------
constexpr double kQuarterTurn = 1.570796326794896;
constexpr double kThirdTurn = 2.094395102393195;
constexpr double kTwelfthTurn = 0.523598775598299;
constexpr double kToDegrees = 57.29577951308232;
constexpr double kSmallest = 1e-10;

// The next angle of the rotating reference, wrapped once past a turn.
double advance_reference(double angle, double f) {
    // f is in Hz: 50 Hz and a step of 50 us advance the angle by 0.0157 rad.
    double theta = f * kTwoPi * s1_.DELT + angle;
    if (theta > kTwoPi) theta -= kTwoPi;
    return theta;
}

// Both correlations smoothed (sin first), then their angle.
double smoothed_angle(Int imode, double sinphi, double cosphi, double t) {
    const Logical no = kFalse, yes = kTrue;
    const double g = 1.0, zero = 0.0;
    // The correlations are smoothed, not the angle, because an angle jumps at half a turn: 179 and
    // -179 degrees would average to 0.
    const double s = realpole_(&no, &yes, &no, &g, &t, &sinphi, &zero, &zero, &zero);
    const double c = realpole_(&no, &yes, &no, &g, &t, &cosphi, &zero, &zero, &zero);
    double angle = 0.0;
    if (std::fabs(s) > kSmallest && std::fabs(c) > kSmallest) angle = std::atan2(s, c);
    return imode == 1 ? angle * kToDegrees : angle;
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

double d1ph10_(const double* x, const double* phdeg, const double* w, const double* mag) {
    const StorView<double> s = claim_stor(kZeroSlots);
    if (first_step()) {
        s(kSigLast) = *mag;
        s(kRefLast) = *mag;
        s(kBand) = 0.2 * *mag;
        // Starting as already timed and already used, both detectors must see a fall and then a
        // rise before the first phase is formed; until then the result is 0.
        s(kRefArmed) = s(kRefConsumed) = s(kSigArmed) = s(kSigConsumed) = 1.0;
        s(kRefTime) = s(kSigTime) = s(kPhase) = 0.0;
    }
    // Rectified like the signal below, so zeros of either direction count and two come in each
    // cycle.
    const double r = std::fabs(std::sin(*phdeg * kDegree + *w * s1_.TIME) * *mag);
    watch_zero(s, r, kRefLast, kRefArmed, kRefTime, kRefConsumed);
    watch_zero(s, std::fabs(*x), kSigLast, kSigArmed, kSigTime, kSigConsumed);
    // Holds only when both instants are new. Each is used once, and the phase keeps its value
    // until the next pair.
    if (s(kRefConsumed) + s(kSigConsumed) <= 0.5) {
        // Positive when the signal crosses zero before the reference: 1 ms earlier at 314.16 rad/s
        // gives 0.314 rad.
        s(kPhase) = (s(kRefTime) - s(kSigTime)) * *w;
        s(kRefConsumed) = s(kSigConsumed) = 1.0;
    }
    return s(kPhase);
}

double phas3p_(const double* a1, const double* b1, const double* c1, const double* a2, const double* b2,
               const double* c2, double* rms1, double* rms2) {
    *rms1 = rms3ph_(a1, b1, c1);
    *rms2 = rms3ph_(a2, b2, c2);
    // Below this level there is no meaningful angle, so 0 is returned; the rms outputs are already
    // set.
    if (*rms1 <= 0.0001 || *rms2 <= 0.0001) return 0.0;
    const double k = kQuadrature;
    // For a balanced set with a = cos x, (c - b)/sqrt3 = -sin x, which is phase a moved ahead by a
    // quarter turn.
    const double ca1 = (*c1 - *b1) * k, ca2 = (*a1 - *c1) * k, ca3 = (*b1 - *a1) * k;
    const double cb1 = (*c2 - *b2) * k, cb2 = (*a2 - *c2) * k, cb3 = (*b2 - *a2) * k;
    // With set 1 at angle x and set 2 at y, the sums are proportional to sin(x - y) and cos(x -
    // y). The common amplitude cancels in atan2, and the result is positive when set 1 leads.
    const double sinphi = *a1 * cb1 + *b1 * cb2 + *c1 * cb3 - (ca1 * *a2 + ca2 * *b2 + ca3 * *c2);
    const double cosphi = *a1 * *a2 + *b1 * *b2 + *c1 * *c2 + ca1 * cb1 + ca2 * cb2 + ca3 * cb3;
    return std::atan2(sinphi, cosphi);
}

int fwav22_(const double* va, const double* vb, const double* vc, const double* vr, const double* w0,
            const double* ts, double* fhz, double* w, double* dw, double* vm) {
    const StorView<double> s = claim_stor(kFreqSlots);
    const std::array<double, 6> q = half_waves(*va, *vb, *vc);
    if (first_step()) start_frequency_meter(s, q, *va, *vb, *vc, *vr, *w0, *ts);
    // On the first step the flags were just stored from the same voltages, so nothing is counted.
    count_half_wave(s, q);
    for (int k = 0; k < 6; ++k) s(kFlags + k) = q[k];
    // Until the first sample at 0.1 s the outputs stay at their starting values, while half-waves
    // are already being counted.
    if (s1_.TIME >= s(kNextSample)) sample_frequency(s, *va, *vb, *vc, *vr);
    *w = s(kW);
    *fhz = s(kW) * kToHz;
    *dw = (s(kWTs) - *w0) * *ts;
    *vm = s(kMag);
    return 0;
}

int mphase3ps_(const Int* imode, const Int* iref, const double* a, const double* b, const double* c, const double* t,
               const double* f, double* out) {
    const StorView<double> s = claim_storf(1);
    double theta;
    if (first_step()) {
        // A quarter turn back makes the reference of phase a a sine instead of a cosine.
        theta = *iref == 1 ? -kQuarterTurn : 0.0;
    } else {
        theta = advance_reference(s(1), *f);
    }
    s(1) = theta;
    const double b1 = std::cos(theta), b2 = std::cos(theta - kThirdTurn), b3 = -b1 - b2;
    // The reference set moved ahead by a quarter turn; for phase b, -120 + 90 degrees gives the
    // twelfth of a turn.
    const double cb1 = std::cos(theta + kQuarterTurn), cb2 = std::cos(theta - kTwelfthTurn), cb3 = -cb1 - cb2;
    const double k = kQuadrature;
    const double ca1 = (*c - *b) * k, ca2 = (*a - *c) * k, ca3 = -ca1 - ca2;
    const double sinphi = *a * cb1 + *b * cb2 + *c * cb3 - (ca1 * b1 + ca2 * b2 + ca3 * b3);
    const double cosphi = *a * b1 + *b * b2 + *c * b3 + ca1 * cb1 + ca2 * cb2 + ca3 * cb3;
    *out = smoothed_angle(*imode, sinphi, cosphi, *t);
    return 0;
}

int mphase1ps_(const Int* imode, const Int* iref, const double* x, const double* t, const double* f, double* out) {
    const StorView<double> s = claim_storf(3);
    constexpr int kInvWDelt = 1, kAngle = 2, kLastInput = 3;
    double theta;
    if (first_step()) {
        const double w_delt = *f * kTwoPi * s1_.DELT;
        // The negated test also refuses a NaN, and the second one a product so small that its
        // inverse overflows.
        if (!(std::fabs(w_delt) > 0.0) || !std::isfinite(1.0 / w_delt)) {
            fio::write_list(io_.IUOUT, {"MPHASE1PS: frequency F =", *f});
            meters::refuse("MPHASE1PS", {"The reference frequency of the phase meter must not be zero."});
        }
        theta = -0.5 * s1_.DELT * kTwoPi * *f;  // the middle of the step
        if (*iref == 1) theta -= kQuarterTurn;
        s(kInvWDelt) = 1.0 / w_delt;
    } else {
        theta = *f * kTwoPi * s1_.DELT + s(kAngle);
    }
    if (theta > kTwoPi) theta -= kTwoPi;
    // Mean and scaled slope over the step both belong to its middle, which matches the half-step
    // offset of theta. For a cosine input they come close to cos and -sin of its angle there.
    const double a_avg = (*x + s(kLastInput)) * 0.5;
    const double a_der = (*x - s(kLastInput)) * s(kInvWDelt);
    const double b_avg = std::cos(theta), b_der = -std::sin(theta);
    // The single-phase form of the sine and cosine of the angle difference, positive when the
    // input leads the reference.
    const double sinphi = a_avg * b_der - a_der * b_avg;
    const double cosphi = a_der * b_der + a_avg * b_avg;
    s(kAngle) = theta;
    // Replaced only after the mean and the slope have used the previous input.
    s(kLastInput) = *x;
    *out = smoothed_angle(*imode, sinphi, cosphi, *t);
    return 0;
}
}
