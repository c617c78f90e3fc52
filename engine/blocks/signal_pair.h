// Interpolated signals and the zero-crossing kernel shared by the event-timed
// blocks, the logic blocks, the firing-pulse blocks and the converter
// controls.
//
// An interpolated signal is a pair of doubles passed by reference as a
// two-element array: [0] the value, [1] the time in seconds since the
// signal's last change inside the present step (0 when it did not change).
// A block reads every input pair into locals before it writes its output
// pair, so that a caller may pass the same pair as input and output.
#pragma once

#include <cmath>

#include "kernel/records.h"
#include "kernel/shared_types.h"

namespace korva::events {

struct Pair {
    double value = 0.0;
    double time = 0.0;
};

inline Pair read_pair(const double* p) { return {p[0], p[1]}; }
inline void write_pair(double* p, Pair v) {
    p[0] = v.value;
    p[1] = v.time;
}

// The first step of a run started from the data files: the only call on
// which a block initialises its slots.
inline bool first_step() { return is_true(s1_.DATAINIT); }

// Pulse blocks floor the time of a real event at this fraction of DELT so
// that a true event is never reported as 0.
constexpr double kEventFloor = 1e-5;
// Pulse end times carry this fraction of DELT beyond the nominal width, so
// that a width of whole steps is not cut short by rounding.
constexpr double kPulseEndMargin = 1e-6;

// Crossing of zero by a sampled signal between its previous sample p and the
// present one x: +1 rising (p < 0, x >= 0), -1 falling (p > 0, x <= 0), else
// 0.  A previous value of exactly 0 never starts a crossing.  The time since
// the crossing is the linear interpolation x/(x - p)*DELT, or half a step
// when the two samples are too close to interpolate.
inline Pair zero_crossing(double p, double x, double delt) {
    Pair out;
    if (p < 0.0 && x >= 0.0) {
        out.value = 1.0;
    } else if (p > 0.0 && x <= 0.0) {
        out.value = -1.0;
    } else {
        return out;
    }
    out.time = std::fabs(x - p) > 1e-30 ? x / (x - p) * delt : 0.5 * delt;
    return out;
}

// Time of a real event, raised to the floor above.
inline double floored_event_time(double t, double delt) {
    const double floor = kEventFloor * delt;
    return t < floor ? floor : t;
}

// A pulse of `width` seconds fired by the rising crossing `crossing`, kept
// in two slots: `output` (the pulse, 0.0/1.0) and `end` (the instant after
// which it drops).  No pulse fires while `enabled` is false, on a falling
// crossing or on the first step.  Returns (pulse, time of this step's firing
// or 0).
inline Pair fire_pulse(double& output, double& end, Pair crossing, double width, bool enabled) {
    const double delt = s1_.DELT, time = s1_.TIME;
    Int fire = nint(crossing.value);
    double dt = fire == 1 ? floored_event_time(crossing.time, delt) : crossing.time;
    if (!enabled || fire < 0 || first_step()) {
        fire = 0;
        dt = 0.0;
    }
    if (fire == 1) {
        output = 1.0;
        end = time + width + kPulseEndMargin * delt;
    }
    if (time > end) output = 0.0;
    return {output, dt};
}

// An output kept in the slot `output`, set by the rising crossing `on` and
// cleared by the rising crossing `off` (off wins when both come in one
// step); while `enabled` is false it is cleared.  Returns (output, time of
// this step's change or 0).
inline Pair on_off_pulse(double& output, Pair on, Pair off, bool enabled) {
    const double delt = s1_.DELT;
    double dt = 0.0;
    if (!enabled) {
        output = 0.0;
    } else if (off.value > 0.0) {
        output = 0.0;
        dt = floored_event_time(off.time, delt);
    } else if (on.value > 0.0) {
        output = 1.0;
        dt = floored_event_time(on.time, delt);
    }
    return {output, dt};
}

}  // namespace korva::events
