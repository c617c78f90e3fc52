// Interpolated firing pulses and the event-timed integrator (see
// firing_pulses.h for claims and slots).
//
// Reads: TIME, DELT, DATAINIT (s1_).  Writes: the claimed STORF slots and
// NSTORF.

#include "blocks/firing_pulses.h"

#include <algorithm>
#include <cmath>

#include "blocks/basic_blocks.h"
#include "blocks/event_timed.h"
#include "blocks/signal_pair.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"

namespace korva {
namespace {

using events::first_step;
using events::Pair;
using events::read_pair;
using events::write_pair;

// Denominators closer to 0 than this leave the peak handling out.
constexpr double kTiny = 1e-30;

double clamp_to_step(double t, double delt) { return std::clamp(t, 0.0, delt); }

// Crossing of the order by the carrier inside the step at a carrier peak.
// `prev_ord`, `car1`, `car2` are the order one step back and the carrier one
// and two steps back.  Returns false when the peak handling does not apply
// or cannot be computed (a flat carrier, tiny denominators): the crossing
// detector's result then stands.
bool peak_crossing(double car, double ord, double cmax, double cmin, double prev_ord, double car1, double car2,
                   double delt, Pair& out) {
    const double predicted = 2.0 * car1 - car2;
    bool near_min = predicted < cmin;
    bool near_max = predicted > cmax;
    if (near_max && prev_ord < car1) {
        // A sawtooth that jumped back by its whole range is not a peak.
        if (std::fabs((cmax - cmin) - (predicted - car)) < 0.1) near_min = near_max = false;
    }
    if (!near_min && !near_max) return false;

    const double slope_den = car1 - car2;
    if (!(std::fabs(slope_den) > kTiny)) return false;
    const double inverse_slope = delt / slope_den;
    // Near both (a range upside down), the minimum is taken.
    const double peak = near_min ? cmin : cmax;
    const double since_peak = delt + (car1 - peak) * inverse_slope;

    if ((near_min && car >= ord) || (near_max && car <= ord)) {
        if (!(std::fabs(since_peak) > kTiny)) return false;
        const double order_slope = (prev_ord - ord) / delt;
        const double carrier_slope = (peak - car) / since_peak;
        const double den = order_slope - carrier_slope;
        if (!(std::fabs(den) > kTiny)) return false;
        const double t = (car - ord) / den;
        if (!std::isfinite(t)) return false;
        out = {1.0, t};
    } else {
        out = {0.0, 0.0};
    }
    return true;
}

// The body of korva_blp__.
Pair carrier_crossing(double car, double ord, double cmax, double cmin) {
    const StorView<double> f = claim_storf(3);
    if (first_step()) {
        // A run from data has no earlier samples: the first ones stand in
        // for them.  The peak handling then sees a carrier without slope
        // until two real samples exist, and leaves the detector's result.
        f(1) = ord;
        f(2) = car;
        f(3) = car;
    }
    const double diff = car - ord;
    double z[2];
    korva_xzcd__(&diff, z);
    const double delt = s1_.DELT;
    Pair out = read_pair(z);
    Pair peak;
    if (peak_crossing(car, ord, cmax, cmin, f(1), f(2), f(3), delt, peak)) out = peak;
    out.time = clamp_to_step(out.time, delt);
    f(1) = ord;
    f(3) = f(2);
    f(2) = car;
    return out;
}

}  // namespace
}  // namespace korva

using namespace korva;
using korva::events::Pair;
using korva::events::read_pair;
using korva::events::write_pair;

extern "C" {

int korva_blp__(const double* car, const double* ord, const double* cmax, const double* cmin, double* out) {
    write_pair(out, carrier_crossing(*car, *ord, *cmax, *cmin));
    return 0;
}

int korva_itfp__(const Int* enab, const double* width, const double* cmax, const double* cmin, const double* car,
                 const double* ord, double* out) {
    const StorView<double> f = claim_storf(2);
    const double w = *width;
    const bool enabled = *enab != 0;
    const Pair p = carrier_crossing(*car, *ord, *cmax, *cmin);
    write_pair(out, events::fire_pulse(f(1), f(2), p, w, enabled));
    return 0;
}

int korva_igfp__(const Int* enab, const double* cmax, const double* cmin, const double* car1, const double* ord1,
                 const double* car2, const double* ord2, double* out) {
    const StorView<double> f = claim_storf(1);
    const bool enabled = *enab != 0;
    const Pair on = carrier_crossing(*car1, *ord1, *cmax, *cmin);
    const Pair off = carrier_crossing(*car2, *ord2, *cmax, *cmin);
    write_pair(out, events::on_off_pulse(f(1), on, off, enabled));
    return 0;
}

double korva_xint__(const Int* iinterp, const Int* rmode, const Int* ireset, const double* yinit, const double* t,
                    const double* yreset, const double* lo, const double* hi, const double* rst, const double* x) {
    const StorView<double> f = claim_storf(3);
    const double delt = s1_.DELT;
    const Pair input = read_pair(x);
    const Pair reset = read_pair(rst);
    const double tc = std::fabs(*t) < 1e-20 ? 1.0 : *t;
    if (first_step()) {
        f(1) = input.value;
        f(3) = tc;
    }
    const bool interp = *iinterp == 1;
    // Event times beyond the step (or before it) are taken at its edge.
    const double tx = clamp_to_step(input.time, delt);
    double a, b;
    if (interp) {
        b = tx;
        a = delt - tx;
    } else {
        a = delt / 2.0;
        b = a;
    }
    double y = f(2) + input.value * b / tc + f(1) * a / f(3);
    if (first_step()) y = *yinit;
    if (*ireset == 1 && nint(reset.value) != 0) {
        if (*rmode != 1) {
            y = *yreset;
        } else {
            const double r = clamp_to_step(reset.time, delt);
            if (interp) {
                y = r < tx ? *yreset + input.value * r / tc : *yreset + (f(1) * (r - tx) + input.value * tx) / tc;
            } else {
                const double xr = input.value - (input.value - f(1)) * r / delt;
                y = *yreset + 0.5 * (input.value + xr) * r / tc;
            }
        }
    }
    if (y > *hi) y = *hi;
    if (y < *lo) y = *lo;
    f(1) = input.value;
    f(2) = y;
    f(3) = tc;
    return y;
}

double korva_xpi__(const Int* iinterp, const double* kp, const double* t, const double* lo, const double* hi,
                   const double* yinit, const double* x) {
    static constexpr double kNoReset[2] = {0.0, 0.0};
    constexpr Int kNoMode = 0;
    const double zero = 0.0;
    const double integral = korva_xint__(iinterp, &kNoMode, &kNoMode, yinit, t, &zero, lo, hi, kNoReset, x);
    const double y = integral + *kp * x[0];
    return limit_(lo, hi, &y);
}
}
