// Step-based logic, timers and zero-crossing detection (see logic_timers.h
// for claims and slots).
//
// Reads: TIME, DELT, DATAINIT (s1_).  Writes: the claimed slots of STOR,
// STORF, STORI and their pointers; the obsolete entry points write their
// notice on the console unit.

#include "blocks/logic_timers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "blocks/basic_blocks.h"
#include "blocks/signal_pair.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"

namespace korva {
namespace {

using events::first_step;
using events::Pair;
using events::write_pair;

// Zero-crossing detector on one claimed STOR slot (the body of korva_zcd__).
Pair stor_crossing(double x) {
    const StorView<double> s = claim_stor(1);
    Pair out;
    // The first step of a run from data has no earlier input to compare with, so only the slot is
    // filled. Every later step compares against the value stored one call before.
    if (!first_step()) out = events::zero_crossing(s(1), x, s1_.DELT);
    s(1) = x;
    return out;
}

void obsolete_notice(const char* routine, const char* replacement) {
    fio::write_fmt(io_.IUOUT, "(a)", {routine});
    fio::write_fmt(io_.IUOUT, "(a)", {replacement});
}

// The body of korva_sonon__.
Pair level_pulse(double a, double b, double width, Int enab) {
    const StorView<double> f = claim_storf(2);
    const Pair z = stor_crossing(a - b);
    return events::fire_pulse(f(1), f(2), z, width, enab != 0);
}

// The body of korva_binon__.
Pair on_off_pulse(double a1, double b1, double a2, double b2, Int enab) {
    const StorView<double> f = claim_storf(1);
    // Two separate statements fix the claim order: the first STOR slot belongs to the on signal,
    // the second to the off signal. Swapping them would make a resumed run read each saved input
    // as the other's.
    const Pair on = stor_crossing(a1 - b1);
    const Pair off = stor_crossing(a2 - b2);
    return events::on_off_pulse(f(1), on, off, enab != 0);
}

// The span of 16 is the distance from the low limit to the on level, so a counter at -8 needs TUP
// seconds to reach 8. The high limit lies 3 above the on level, so a full counter falls for 3/16
// of TDOWN before it reaches 8.
constexpr double kCounterLow = -8.0;
constexpr double kCounterHigh = 11.0;
constexpr double kCounterOn = 8.0;
constexpr double kCounterSpan = 16.0;

// Rate of an input of the charge-counting timer: nothing while the input is
// 0, so that an instant rate (a time of 0) never meets a zero input.
double counter_rate(double rate, Int input) { return input != 0 ? rate * input : 0.0; }

Int clamp_to_int(std::int64_t v) {
    constexpr std::int64_t lo = std::numeric_limits<Int>::min();
    constexpr std::int64_t hi = std::numeric_limits<Int>::max();
    return static_cast<Int>(std::clamp(v, lo, hi));
}

}  // namespace
}  // namespace korva

using namespace korva;
using korva::events::Pair;
using korva::events::write_pair;

extern "C" {

int korva_zcd__(const double* x, double* out) {
    const double v = *x;
    write_pair(out, stor_crossing(v));
    return 0;
}

Int korva_izcd1__(const double* x) {
    const double v = *x;
    return nint(stor_crossing(v).value);
}

Int izcd1_(const double* x, double* tout) {
    const double v = *x;
    const Pair z = stor_crossing(v);
    *tout = z.time;
    obsolete_notice("Obsolete Function: IZCD1", "  Use Subroutine KORVA_ZCD instead.");
    return nint(z.value);
}

int korva_sonon__(const double* a, const double* b, const double* width, const Int* enab, double* out) {
    write_pair(out, level_pulse(*a, *b, *width, *enab));
    return 0;
}

double sonon3_(const double* a, const double* width, const Int* enab, double* tout) {
    const Pair p = level_pulse(*a, 0.0, *width, *enab);
    *tout = p.time;
    obsolete_notice("Obsolete Function: SONON3", "  Use Subroutine KORVA_SONON instead.");
    return p.value;
}

int korva_binon__(const double* a1, const double* b1, const double* a2, const double* b2, const Int* enab,
                  double* out) {
    write_pair(out, on_off_pulse(*a1, *b1, *a2, *b2, *enab));
    return 0;
}

double binon3_(const double* a1, const double* a2, const Int* enab, double* tout) {
    const Pair p = on_off_pulse(*a1, 0.0, *a2, 0.0, *enab);
    *tout = p.time;
    obsolete_notice("Obsolete Function: BINON3", "  Use Subroutine KORVA_BINON instead.");
    return p.value;
}

Int mono2_(const Int* trig, const double* width) {
    const StorView<double> s = claim_stor(2);
    const double time = s1_.TIME;
    Int state = stored_index("MONO2", s(1), 0, 1);
    double end = s(2);
    // A trigger that stays on moves the end time at each step, so the pulse ends WIDTH seconds
    // after the last triggered step. With WIDTH 0.5 and triggers at 1.0 and 1.25, it ends at 1.75.
    if (*trig > 0) {
        state = 1;
        end = time + *width;
    }
    // Tested after the trigger, so a WIDTH of 0 gives no pulse even on the step that triggers it.
    if (time >= end) state = 0;
    s(1) = static_cast<double>(state);
    s(2) = end;
    return state;
}

Int mono3_(const Int* in, const double* width) {
    // Subtracting 0.5 puts 0 and 1 on opposite sides of zero, at -0.5 and 0.5, so a change of IN
    // becomes a crossing. An input held on makes no new crossing and does not extend the pulse.
    const Pair z = stor_crossing(static_cast<double>(*in) - 0.5);
    const Int trigger = z.value > 0.0 ? nint(z.value) : 0;
    return mono2_(&trigger, width);
}

int latck2_(const Int* j, const Int* k, const Int* s, const Int* r, const Int* clk, Int* q, Int* qb) {
    const StorView<double> st = claim_stor(1);
    const Int jv = *j, kv = *k, sv = *s, rv = *r;
    const Pair edge = stor_crossing(static_cast<double>(*clk) - 0.5);
    const Int stored = stored_index("LATCK2", st(1), 0, 1);
    Int state = stored;
    if (edge.value > 0.0) {
        if (jv > 0 && kv <= 0) state = 1;
        if (jv <= 0 && kv > 0) state = 0;
    }
    // Set and reset act without a clock edge and come after J and K, so they override a clocked
    // change on the same step.
    if (sv > 0 && rv <= 0) state = 1;
    if (rv > 0 && sv <= 0) state = 0;
    // With both on, the value read at entry returns, which also undoes a J or K change made on
    // this step. The product is formed in 64 bits to keep large inputs from overflowing.
    if (static_cast<std::int64_t>(sv) * rv > 0) state = stored;
    st(1) = static_cast<double>(state);
    *q = state;
    *qb = 1 - state;
    return 0;
}

Int itimr1_(const Int* in, const double* tdelay) {
    const StorView<double> s = claim_stor(1);
    if (first_step()) s(1) = *tdelay;
    if (*in > 0) {
        // With TDELAY 0.5 and DELT 0.25, the first step with IN on leaves 0.25 and returns 0; the
        // second leaves 0 and returns 1.
        s(1) = s(1) - s1_.DELT;
        return s(1) <= 0.0 ? 1 : 0;
    }
    // A single step with IN off discards the time already counted. A changed TDELAY is also picked
    // up here, not during a countdown.
    s(1) = *tdelay;
    return 0;
}

Int itimr3_(const Int* up, const Int* down, const double* tup, const double* tdown, const Int* init) {
    const StorView<double> s = claim_stor(3);
    if (first_step()) {
        // The rates are worked out once and kept, so later changes of TUP or TDOWN have no effect
        // during the run. A time of 0 gives an infinite rate.
        s(1) = kCounterSpan / *tup;
        s(2) = kCounterSpan / *tdown;
        s(3) = *init <= 0 ? kCounterLow : kCounterHigh;
    }
    // Each rate is multiplied by its input, so an input of 2 counts twice as fast as 1.
    double rate = counter_rate(s(1), *up) - counter_rate(s(2), *down);
    // Both directions instant and both inputs set: they cancel.
    if (std::isnan(rate)) rate = 0.0;
    const double lo = kCounterLow, hi = kCounterHigh;
    const double next = s(3) + rate * s1_.DELT;
    s(3) = limit_(&lo, &hi, &next);
    return s(3) >= kCounterOn ? 1 : 0;
}

int t2m3_(const Int* on, const Int* off, const double* ton, const double* toff, const Int* init, Int* out) {
    const StorView<double> f = claim_storf(1);
    const StorView<Int> state = claim_stori(1);
    const double delt = s1_.DELT;
    if (first_step()) state(1) = *init == 1 ? 2 : 0;
    Int result = 0;
    switch (state(1)) {
        // States: 0 off, 1 waiting to turn on, 2 on, 3 waiting to turn off. ON is read only in
        // state 0 and OFF only in state 2, which is why a started delay cannot be cancelled.
        case 0:
            if (*on > 0) {
                f(1) = *ton;
                state(1) = 1;
            }
            break;
        case 1:
            f(1) = f(1) - delt;
            // Half a step of margin keeps rounding in the repeated subtraction from delaying the
            // change by a step. With TON 0.5 and DELT 0.25, the output turns on at the second step
            // after the one that loaded the timer.
            if (f(1) < 0.5 * delt) {
                state(1) = 2;
                result = 1;
            }
            break;
        case 2:
            result = 1;
            if (*off > 0) {
                f(1) = *toff;
                state(1) = 3;
            }
            break;
        case 3:
            result = 1;
            f(1) = f(1) - delt;
            if (f(1) < 0.5 * delt) {
                state(1) = 0;
                result = 0;
            }
            break;
        default:
            break;
    }
    *out = result;
    return 0;
}

int phd3_(const double* a, const double* b, double* out) {
    const StorView<double> s = claim_stor(1);
    const double pa = *a > 0.0 ? 1.0 : 0.0;
    const double pb = *b > 0.0 ? 1.0 : 0.0;
    const double x = pa != pb ? 1.0 : 0.0;
    const Pair za = stor_crossing(pa - 0.5);
    const Pair zx = stor_crossing(x - 0.5);
    // The sign is chosen only when the polarities begin to differ: if A changed on this step it
    // started the pulse, otherwise B did. If both swap at once the exclusive-or does not rise, and
    // the old sign stays.
    if (zx.value > 0.0) s(1) = nint(za.value) != 0 ? 1.0 : -1.0;
    *out = s(1) * x;
    return 0;
}

Int icpsw4_(const Int* up, const Int* down, const Int* nmax, const Int* n, const double* width) {
    const StorView<Int> busy = claim_stori(1);
    Int command = 0;
    if (busy(1) == 0) {
        if (*up > 0 && *n < *nmax) command = 1;
        // Tested after UP, so DOWN wins when both are given and both limits allow a step.
        if (*down > 0 && *n > 0) command = -1;
    }
    // The monostable runs on every call, so that its claim never depends on
    // whether a command was given.
    const Int trigger = command != 0 ? 1 : 0;
    // The state stored here is tested by the next call, so a pulse started now blocks commands
    // from the following step on.
    busy(1) = mono3_(&trigger, width);
    return command;
}

Int xnor_(const Int* a, const Int* b) {
    const bool both_zero = *a == 0 && *b == 0;
    const bool both_on = *a > 0 && *b > 0;
    return both_zero || both_on ? 1 : 0;
}

Int and2or_(const Int* a, const Int* b, const Int* c, const Int* d) {
    // For inputs of 0 and 1 the larger product is (A and B) or (C and D). Widening before the
    // multiplication lets the result be clamped to the Int range instead of overflowing.
    const std::int64_t ab = static_cast<std::int64_t>(*a) * *b;
    const std::int64_t cd = static_cast<std::int64_t>(*c) * *d;
    return clamp_to_int(std::max(ab, cd));
}
}
