// Control blocks of line-commutated converters (see converter_controls.h for
// claims and slots).
//
// Reads: TIME, DELT, DATAINIT (s1_).  Writes: the claimed slots of STOR,
// STORF, STORI and their pointers.

#include "blocks/converter_controls.h"

#include <algorithm>
#include <cmath>

#include "blocks/basic_blocks.h"
#include "blocks/logic_timers.h"
#include "blocks/signal_pair.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"

namespace korva {
namespace {

using events::first_step;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kHzPerRadPerSec = 0.159154943091895;

// ---------------------------------------------------------------- phase-locked oscillators

enum class Oscillator { sine_error, angle_error_wide, angle_error };

struct OscillatorOutput {
    double theta;
    double err;   // degrees
    double fout;  // Hz
};

// The three callers fill this by position, so reordering the members would silently swap their
// arguments. phoff is in radians; tsync is compared with TIME.
struct OscillatorInput {
    double va, vb, vc, kp, ki, vbase, f0;
    double phoff = 0.0;
    double tsync = 0.0;
};

// 1/VBASE, or 1 for a base of 0 (which would otherwise leave the angle NaN
// for the rest of the run).
double inverse_base(double vbase) { return vbase != 0.0 ? 1.0 / vbase : 1.0; }

// Brings an angle that one snap to the measured phase moved out of (0, 2pi)
// back by one turn.
double snap_wrap(double theta) {
    if (theta <= 0.0) theta = theta + kTwoPi;
    if (theta >= kTwoPi) theta = theta - kTwoPi;
    return theta;
}

// The angle kept from the last step is compared with the phase of the measured voltages, the error
// drives a proportional-integral frequency around F0, and the limited frequency advances the
// angle. Slot 1 keeps the angle, slot 2 the integral of the error and slot 3 the inverse base,
// taken on the first step only. The returned theta is already advanced, while err was measured
// before the advance. At zero error and no offset, va follows sin(theta).
OscillatorOutput run_oscillator(Oscillator kind, const OscillatorInput& in) {
    const StorView<double> s = claim_stor(3);
    const double delt = s1_.DELT;
    if (first_step()) {
        s(3) = inverse_base(in.vbase);
        // One nominal step back, so that with no error the first advance lands on 0.
        if (kind == Oscillator::sine_error) s(1) = -kTwoPi * in.f0 * delt;
    }
    double theta = s(1);

    // The two-axis components of the voltages, per unit of the base.
    double alpha, beta;
    if (kind == Oscillator::sine_error) {
        // A balanced set of phase peak Vp gives a vector of length sqrt(1.5) * Vp, so a base equal
        // to the rms line voltage makes it 1.
        alpha = (in.va - (in.vb + in.vc) / 2.0) * 0.816496580927726 * s(3);
        beta = (in.vb - in.vc) * 0.707106781186547 * s(3);
    } else {
        alpha = (in.va - (in.vb + in.vc) / 2.0) * 1.414213562373095 * 0.577350269189626 * s(3);
        beta = (in.vb - in.vc) * 0.707106781186548 * s(3);
    }

    double e, err;
    if (kind == Oscillator::sine_error) {
        // e is the vector length times the sine of the angle error, so the loop gain of this kind
        // follows the voltage, while err is the angle alone.
        e = std::cos(theta) * alpha + std::sin(theta) * beta;
        // The error as the angle whose sine is e over the voltage magnitude.
        const double magnitude = std::sqrt(alpha * alpha + beta * beta);
        // Dividing by the larger of the two keeps the ratio within -1..1 despite rounding, so asin
        // has a result; the test on e avoids 0/0 with dead voltages.
        const double r = std::fabs(e) < 1e-10 ? 0.0 : e / std::max(magnitude, std::fabs(e));
        err = std::asin(r) * kDegPerRad;
    } else {
        const double sv = std::cos(theta) * alpha + std::sin(theta) * beta;
        const double cv = alpha * std::sin(theta) - beta * std::cos(theta);
        // sv and cv are the sine and cosine of the angle error times the same length, so atan2
        // resolves the full turn whatever the voltage level. With no voltage the angle counts as 0
        // and the error becomes -phoff.
        const double phi = std::fabs(sv) < 1e-6 && std::fabs(cv) < 1e-6 ? 0.0 : std::atan2(sv, cv);
        e = phi - in.phoff;
        err = e * kDegPerRad;
        // Up to TSYNC the angle jumps straight to the measured phase. e keeps its value from
        // before the jump, so the integral and proportional parts still act on it.
        if (s1_.TIME <= in.tsync) theta = snap_wrap(theta + e);
    }

    s(2) = s(2) + e * delt;
    const double lo_factor = kind == Oscillator::angle_error_wide ? 0.5 : 0.8;
    const double hi_factor = kind == Oscillator::angle_error_wide ? 1.5 : 1.2;
    // For F0 = 50 the frequency stays within 40..60 Hz, or 25..75 Hz for the wide kind.
    const double lo = lo_factor * kTwoPi * in.f0;
    const double hi = hi_factor * kTwoPi * in.f0;
    const double w = kTwoPi * in.f0 + in.ki * s(2) + in.kp * e;
    const double omega = limit_(&lo, &hi, &w);

    theta = theta + omega * delt;
    if (theta >= kTwoPi) theta = theta - kTwoPi;
    s(1) = theta;
    return {theta, err, omega * kHzPerRadPerSec};
}

// ---------------------------------------------------------------- current order limits

// a/d, with a denominator closer to 0 than 1e-10 read as +-1e-10, so that an
// unlucky set of limits never gives an infinite or undefined order.
double guarded_quotient(double a, double d) {
    constexpr double kSmall = 1e-10;
    if (std::fabs(d) >= kSmall) return a / d;
    return a * (d < 0.0 ? -1.0 / kSmall : 1.0 / kSmall);
}

// The limits' inputs made positive and kept apart.
struct LimitInputs {
    double x, p, imax, imin, vh, vl, d;
};

LimitInputs limit_inputs(double p, double vm, double imax, double vh, double imin, double vl) {
    LimitInputs in;
    in.x = std::max(std::fabs(vm), 0.001);
    in.p = std::fabs(p);
    in.imax = std::fabs(imax);
    in.imin = std::min(std::fabs(imin), in.imax);
    const double lo = 0.01, hi = 1.0, avh = std::fabs(vh);
    in.vh = limit_(&lo, &hi, &avh);
    in.vl = std::fabs(vl);
    if (in.vl > in.vh) in.vl = 0.9 * in.vh;
    in.vl = std::max(in.vl, 0.009);
    // The margin shrinks near 1 so that vh + d stays at or below 1: vh = 0.8 gives 0.1, vh = 0.95
    // gives 0.025.
    in.d = 1.0 - in.vh < 0.1 ? (1.0 - in.vh) / 2.0 : 0.1;
    return in;
}

// Voltage below the knee: rises from the measured voltage towards it.
double low_voltage_out(const LimitInputs& in) { return in.x + in.x * in.d / (in.vl + 0.001); }

struct LimitLine {
    double slope, intercept;
};

// The line through (vl, imin) and (vh, i_at_vh) in the voltage-current plane.
LimitLine limit_line(const LimitInputs& in, double i_at_vh) {
    const double k = guarded_quotient(in.vh - in.vl, i_at_vh - in.imin + 0.00001);
    return {k, in.vl - in.imin * k};
}

// Solves voltage = slope * current + intercept for the current. With vl = 0.4, imin = 0.3, vh =
// 0.9 and a current of 1 at vh, the slope is 0.7143 and the intercept 0.1857, so x = 0.65 gives
// 0.4643 / 0.7153 = 0.649.
double order_on_line(const LimitInputs& in, LimitLine line) {
    return guarded_quotient(in.x - line.intercept, line.slope + 0.001);
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

// The outputs come in the order FOUT, THETA, ERR here, but THETA, ERR, FOUT in tvekn3_ and
// tveka3_.
int tvekt3_(const double* va, const double* vb, const double* vc, const double* kp, const double* ki,
            const double* vbase, const double* f0, double* fout, double* theta, double* err) {
    const OscillatorOutput o = run_oscillator(Oscillator::sine_error, {*va, *vb, *vc, *kp, *ki, *vbase, *f0});
    *fout = o.fout;
    *theta = o.theta;
    *err = o.err;
    return 0;
}

int tvekn3_(const double* va, const double* vb, const double* vc, const double* kp, const double* ki,
            const double* vbase, const double* f0, const double* phoff, const double* tsync, double* theta,
            double* err, double* fout) {
    const OscillatorOutput o =
        run_oscillator(Oscillator::angle_error_wide, {*va, *vb, *vc, *kp, *ki, *vbase, *f0, *phoff, *tsync});
    *theta = o.theta;
    *err = o.err;
    *fout = o.fout;
    return 0;
}

int tveka3_(const double* va, const double* vb, const double* vc, const double* kp, const double* ki,
            const double* vbase, const double* f0, const double* phoff, const double* tsync, double* theta,
            double* err, double* fout) {
    const OscillatorOutput o =
        run_oscillator(Oscillator::angle_error, {*va, *vb, *vc, *kp, *ki, *vbase, *f0, *phoff, *tsync});
    *theta = o.theta;
    *err = o.err;
    *fout = o.fout;
    return 0;
}

// Fills six angles, each 60 degrees behind the one before. With IDEG nonzero, a th[0] equal to 100
// degrees, given in radians, yields 100, 40, 340, 280, 220, 160. th[0] itself is overwritten in
// degrees, so it must be set anew in radians before another such call.
int tvpuln_(const Int* ideg, double* th) {
    if (*ideg != 0) {
        th[0] = th[0] * kDegPerRad;
        for (int k = 1; k < 6; ++k) {
            th[k] = th[k - 1] - 60.0;
            if (th[k] < 0.0) th[k] = th[k] + 360.0;
        }
    } else {
        for (int k = 1; k < 6; ++k) {
            th[k] = th[k - 1] - 1.047197551196598;
            if (th[k] < 0.0) th[k] = th[k] + 6.283185307179586;
        }
    }
    return 0;
}

int gama18_(const double* vt, const double* tx, const double* vref, const double* f, double* gsel, double* gavg,
            double* gmin) {
    constexpr int kValves = 6;
    const StorView<double> selected = claim_storf(kValves);
    const StorView<Int> held = claim_stori(kValves);
    const double freq = *f, ref = *vref;
    double g[kValves];
    bool reports[kValves];
    for (int n = 0; n < kValves; ++n) {
        g[n] = tx[n] * 360.0 * freq;
        const double x = vt[n] - ref;
        double z[2];
        korva_zcd__(&x, z);
        const bool crossing = z[0] > 0.0;
        // A crossing is reported one step late, or at once when another is
        // still held back.
        if (crossing && held(n + 1) == 0) {
            reports[n] = false;
            held(n + 1) = 1;
        } else if (!crossing && held(n + 1) == 1) {
            reports[n] = true;
            held(n + 1) = 0;
        } else {
            // Crossings on two steps running and then none are reported as no, yes, yes.
            reports[n] = crossing;
        }
    }
    claim_stor(kValves);  // kept free after the detectors

    if (!first_step()) {
        const int count = static_cast<int>(std::count(reports, reports + kValves, true));
        for (int n = 0; n < kValves; ++n) {
            // A valve that reports alone becomes the selected one and the others are cleared. When
            // two report together their own flags stay as they were and the rest are cleared; with
            // no report all flags stay.
            const int others = count - (reports[n] ? 1 : 0);
            if (reports[n] && others == 0) selected(n + 1) = 1.0;
            if (!reports[n] && others > 0) selected(n + 1) = 0.0;
        }
    }
    double sel = 0.0, sum = 0.0, least = g[0];
    for (int n = 0; n < kValves; ++n) {
        sel = sel + g[n] * selected(n + 1);
        sum = sum + g[n];
        least = std::min(least, g[n]);
    }
    *gsel = sel;
    *gavg = 0.1666667 * sum;
    *gmin = least;
    return 0;
}

int gamme6_(const double* vv, const double* vl, double* gamma, const Int* trig, const double* f, Int* newval) {
    const StorView<double> fs = claim_storf(2);
    const StorView<Int> st = claim_stori(4);
    const double xv = *vv, xl = *vl;
    double zv[2], zl[2];
    korva_zcd__(&xv, zv);
    korva_zcd__(&xl, zl);
    const double time = s1_.TIME;
    Int completed = 0;
    if (first_step()) {
        fs(1) = 0.0;
        fs(2) = 0.0;
        for (int k = 1; k <= 4; ++k) st(k) = 0;
    }
    double angle = fs(2);
    const Int v = -nint(zv[0]);
    const Int l = nint(zl[0]);
    Int& running = st(1);
    Int& by_valve = st(2);
    Int& by_line = st(3);
    Int& armed = st(4);
    if (*trig >= 1) armed = 1;
    if (armed == 1) {
        // Whichever crossing comes first starts the clock and the other ends it. Crossings on the
        // same step start nothing, since each branch requires the other signal to be absent.
        if (v == 1 && running == 0 && l <= 0) {
            by_valve = 1;
            running = 1;
            fs(1) = time;
        } else if (v <= 0 && running == 0 && l == 1) {
            by_line = 1;
            running = 1;
            fs(1) = time;
        }
        bool ended = false;
        if (by_valve == 1 && running == 1 && l == 1) {
            // Valve first gives a positive angle, line first a negative one: 0.001 s at 50 Hz is
            // 18 or -18 degrees.
            angle = 360.0 * *f * (time - fs(1));
            ended = true;
        } else if (by_line == 1 && running == 1 && v == 1) {
            angle = -360.0 * *f * (time - fs(1));
            ended = true;
        }
        if (ended) {
            // One measurement per arming: the next needs TRIG >= 1 again, and GAMMA holds this
            // angle until that one completes.
            armed = 0;
            running = 0;
            by_valve = 0;
            by_line = 0;
            completed = 1;
        }
    }
    fs(2) = angle;
    *gamma = angle;
    *newval = completed;
    return 0;
}

int vdvocr_(const double* p, const double* vm, const double* imax, const double* vh, const double* imin,
            const double* vl, double* vout, double* iord) {
    const LimitInputs in = limit_inputs(*p, *vm, *imax, *vh, *imin, *vl);
    double order = in.p / (in.x + 0.001);
    // Later assignments override earlier ones. With vh = 0.8, vl = 0.4 and d = 0.1, x = 0.95 gives
    // 0.95, x = 0.6 gives 0.7, and x = 0.3 gives 0.3 + 0.03 / 0.401 = 0.375.
    double v = std::max(in.vh + in.d, in.x);
    if (in.x < in.vh) v = in.x + in.d;
    if (in.vl + in.d > in.x) v = low_voltage_out(in);
    if (in.vl < in.x && in.x < in.vh) {
        order = std::min(order, order_on_line(in, limit_line(in, in.p / (in.vh + 0.001))));
    } else if (in.x <= in.vl) {
        order = std::min(order, in.imin);
    }
    *vout = v;
    *iord = std::min(order, in.imax);
    return 0;
}

int vdvoci_(const double* p, const double* pref, const double* vm, const double* a1, const double* a2,
            const double* a3, const double* imax, const double* vh, const double* imin, const double* vl,
            double* vout, double* iord) {
    const StorView<double> s = claim_stor(3);
    const LimitInputs in = limit_inputs(*p, *vm, *imax, *vh, *imin, *vl);
    const double w = std::max(*pref, 0.01);

    const double a = std::cos(*a1), b = std::cos(*a2), g = std::cos(*a3);
    const double gain = in.p / (w + 0.001);
    // Floored at 0 so that the root below stays real. With A1 = A2, P = PREF and g positive it
    // comes to about g * g, and v to about the measured x.
    const double j = std::max(a * a - (b * b - g * g) * gain, 0.0);
    double q = b + g;
    if (q <= 0.01) q = 0.01;
    double v = (a + std::sqrt(j)) * in.x / (q + 0.001);
    // Taken from v before the low-voltage branch below replaces it, so the two must not change
    // places.
    double order = guarded_quotient(in.p, v + 0.001);

    if (in.x < in.vh) {
        v = std::min(in.x + in.d, in.vh);
        if (in.vl + in.d > in.x) v = low_voltage_out(in);
    }
    if (in.vl < in.x && in.x < in.vh) {
        // The line is fixed when x first falls between vl and vh and then reused, even after a dip
        // below vl, until x is back at vh or above. Slot 1 is the flag; slots 2 and 3 hold slope
        // and intercept.
        if (s(1) < 0.5) {
            const LimitLine line = limit_line(in, w / (in.vh + 0.001));
            s(2) = line.slope;
            s(3) = line.intercept;
            s(1) = 1.0;
        }
        order = std::min(order, order_on_line(in, {s(2), s(3)}));
    } else if (in.x >= in.vh) {
        s(1) = 0.0;
    } else {
        order = std::min(order, in.imin);
    }
    *vout = v;
    *iord = std::min(order, in.imax);
    return 0;
}

// For A = 1, B = 1, C = 2, D = 10, E = 1 this is (1 - 2 * 0.8) / (1 - 5 / 10) = -1.2. D must be
// neither 0 nor 2 * B * C + E, as either makes a divisor 0.
double e_svcallo__(const double* a, const double* b, const double* c, const double* d, const double* e) {
    return (*a - *c * *b * (1.0 - *b * *c / *d)) / (1.0 - (2.0 * *b * *c + *e) / *d);
}
}
