// Interpolated event-timed blocks (see event_timed.h for claims and slots).
//
// Reads: TIME, DELT, DATAINIT (s1_).  Writes: the claimed slots of STORF,
// STORI, STORL and their pointers (storage_); korva_xsgen__ writes its
// frequency notices on the console unit.

#include "blocks/event_timed.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>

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
using events::read_pair;
using events::write_pair;

// Gates, comparators, generators, delays and flip-flops that place events between simulation
// steps: a signal is a pair of value and time, the time counting back from the current step to the
// moment the event happened. Of two events within one step, the one with the larger time therefore
// came first. The blocks compare their inputs with state kept from the previous call, work out the
// new value and event time, and save the state for the next call. Claims do not depend on signal
// values, since an instance finds its slots by call order; a block using the zero-crossing helper
// claims one more slot per use.
bool interpolating(const Int* iinterp) { return *iinterp == 1; }

// Zero-crossing detector on one claimed STORF slot (the body of
// korva_xzcd__, shared by the blocks that build on it).
Pair detect_crossing(double x) {
    const StorView<double> f = claim_storf(1);
    Pair out;
    // The first step has no previous sample to compare with, so it only stores x. On later steps
    // f(1) must be read here, before x replaces it.
    if (!first_step()) out = events::zero_crossing(f(1), x, s1_.DELT);
    f(1) = x;
    return out;
}

// ---------------------------------------------------------------- gate

constexpr int kGateInputs = 9;

// The output of a gate whose inputs `changed` (rounded values v, times t),
// given its previous output `q`.
Pair gate_output(Int mode, Int q, int n, const Int* v, const double* t, const bool* changed, double delt) {
    Pair out{static_cast<double>(q), 0.0};
    double largest = 0.0;
    // Event times lie within the step, so DELT is the upper starting value for the minimum and 0
    // the lower one for the maximum.
    double smallest = delt;
    int count = 0;
    for (int k = 0; k < n; ++k) {
        if (!changed[k]) continue;
        ++count;
        largest = std::max(largest, t[k]);
        smallest = std::min(smallest, t[k]);
    }
    Int next = q;
    switch (mode) {
        case 0:
            next = std::all_of(v, v + n, [](Int x) { return x != 0; }) ? 1 : 0;
            // All inputs must be nonzero for a 1. The earliest change (largest time) ends that
            // state, and the latest one (smallest time) completes it. With changes 30 us and 10 us
            // before the step, a fall is dated 30 us back and a rise 10 us.
            if (next != q) out.time = next == 0 ? largest : smallest;
            break;
        case 1:
            next = std::any_of(v, v + n, [](Int x) { return x != 0; }) ? 1 : 0;
            // The mirror image of mode 0: one nonzero input is enough, so the output rises with
            // the earliest change and falls with the latest.
            if (next != q) out.time = next == 0 ? smallest : largest;
            break;
        case 2:
            // An even number of changes within one step cancels out and leaves the output as it
            // was; an odd number inverts the stored output.
            if (count % 2 == 1) {
                next = q != 0 ? 0 : 1;
                out.time = smallest;
            }
            break;
        default:
            break;
    }
    out.value = static_cast<double>(next);
    return out;
}

// ---------------------------------------------------------------- square and triangle generator

// Frequency actually used for the argument `f`, with the console notice for
// a negative or too small one.
double generator_frequency(double f) {
    if (f > 1e-6) return f;
    if (f < -1e-6) {
        fio::write_fmt(io_.IUOUT, "(a)", {"SIGNAL GENERATOR - Frequency is negative."});
        fio::write_fmt(io_.IUOUT, "(a)", {"Absolute value is assumed."});
        return -f;
    }
    fio::write_fmt(io_.IUOUT, "(a)", {"SIGNAL GENERATOR - Frequency is too small"});
    fio::write_fmt(io_.IUOUT, "(a)", {"1.0E-6 is assumed."});
    return 1e-6;
}

// Time into the period brought back into [0, T).  The usual case, one step
// past the end of the period, subtracts one period exactly; anything further
// out (a negative or large phase, a period shorter than a step, a sudden
// rise of the frequency) is reduced modulo the period.
double wrap_into_period(double s, double period) {
    // In this range the floating-point subtraction is exact, so regular wrapping adds no rounding
    // error of its own.
    if (s >= period && s < 2.0 * period) return s - period;
    double r = std::fmod(s, period);
    // fmod keeps the sign of s: with a period of 20 ms, s = -5 ms gives -5 ms and is lifted to 15
    // ms. For a tiny negative r the sum can round up to the period itself, which the next test
    // turns into 0.
    if (r < 0.0) r += period;
    if (r >= period) r = 0.0;
    return r;
}

// ---------------------------------------------------------------- flip-flop

// Next state of a flip-flop of `type` in state q for the inputs (x, y).
// Combinations the tables leave open hold the state.
Int flip_next(Int type, Int q, bool x, bool y) {
    const Int toggled = q != 0 ? 0 : 1;
    if (!x && y) return 0;
    if (x && !y) return type == 3 ? toggled : 1;
    // Type 2 with y held at 0 simply copies x, which is what korva_xshift__ relies on.
    if (!x && !y) return type == 2 ? 0 : q;
    // x and y both set
    return type == 0 ? toggled : q;
}

// Edge 0 triggers on a fall and 1 on a rise, while 2 is a level: it triggers on every call for
// which the clock is nonzero.
bool clock_triggers(Int edge, Int clock, Int previous) {
    switch (edge) {
        case 0: return clock == 0 && previous != 0;
        case 1: return clock != 0 && previous == 0;
        case 2: return clock != 0;
        default: return false;
    }
}

constexpr int kMaxInitBits = 32;

Int init_bit(Int initbits, int stage) {
    // Shifting a 32-bit value by 32 or more is undefined, so later stages start at 0. Stage 1
    // takes the lowest bit: INITBITS = 5 sets stages 1 and 3. The unsigned type keeps the shift
    // well defined for negative arguments.
    if (stage > kMaxInitBits) return 0;
    const auto bits = static_cast<std::uint32_t>(initbits);
    return static_cast<Int>((bits >> (stage - 1)) & 1U);
}

}  // namespace
}  // namespace korva

using namespace korva;
using korva::events::Pair;
using korva::events::read_pair;
using korva::events::write_pair;

extern "C" {

int korva_xzcd__(const double* in, double* out) {
    const double x = *in;
    write_pair(out, detect_crossing(x));
    return 0;
}

// IN holds nine values followed by nine times, whatever N is. st(1) keeps the output and st(2) to
// st(10) the rounded inputs. An output event is reported only on a step where some input differs
// from its stored value; otherwise the output is held with time 0.
int korva_xlgate__(const Int* mode, const Int* n, const double* in, double* out) {
    const StorView<Int> st = claim_stori(1 + kGateInputs);
    const int count = std::clamp<Int>(*n, 0, kGateInputs);
    Int v[kGateInputs];
    double t[kGateInputs];
    bool changed[kGateInputs];
    bool any = false;
    for (int k = 0; k < count; ++k) {
        v[k] = nint(in[k]);
        t[k] = in[kGateInputs + k];
        changed[k] = v[k] != st(k + 2);
        any = any || changed[k];
    }
    const Int q = st(1);
    if (!any) {
        write_pair(out, {static_cast<double>(q), 0.0});
        return 0;
    }
    const Pair result = gate_output(*mode, q, count, v, t, changed, s1_.DELT);
    st(1) = nint(result.value);
    for (int k = 0; k < count; ++k) st(k + 2) = v[k];
    write_pair(out, result);
    return 0;
}

// Mode 1 gives VHOLD except on a step with a crossing, where VGT or VLE marks its direction; other
// modes give the level of the comparison, equality counting as VLE. The detector runs before the
// mode is looked at, so its stored sample stays current.
int korva_x2comp__(const Int* iinterp, const Int* mode, const double* a, const double* b, const double* vgt,
                   const double* vhold, const double* vle, double* out) {
    const double va = *a, vb = *b;
    const Pair z = detect_crossing(va - vb);
    Pair result;
    if (*mode == 1) {
        result.value = *vhold;
    } else {
        result.value = va > vb ? *vgt : *vle;
    }
    if (z.value != 0.0) {
        result.value = z.value > 0.0 ? *vgt : *vle;
        if (interpolating(iinterp)) result.time = z.time;
    }
    write_pair(out, result);
    return 0;
}

// Gives a one-step pulse at TSTART and every PERIOD after it. f(1) is the pulse height and f(2)
// the time the next pulse is due.
int korva_xigen__(const Int* mode, const Int* iinterp, const double* tstart, const double* amp,
                  const double* period, double* out) {
    const StorView<double> f = claim_storf(2);
    const StorView<Int> i = claim_stori(1);
    const double time = s1_.TIME;
    if (first_step()) {
        i(1) = 0;
        // Dividing by the step gives a one-step pulse the area AMP: 1.0 at a step of 50 us becomes
        // a height of 20000.
        f(1) = *mode == 1 ? *amp / s1_.DELT : *amp;
        f(2) = *tstart;
    }
    Pair result;
    if (time >= f(2)) {
        result.value = f(1);
        if (interpolating(iinterp)) result.time = time - f(2);
        // Pulses given so far; the count stays below the integer limit.
        i(1) = stored_index("KORVA_XIGEN", i(1), 0, std::numeric_limits<Int>::max() - 1) + 1;
        // Computed from the pulse count rather than by adding PERIOD repeatedly, so rounding
        // errors do not build up over a long run.
        f(2) = *tstart + i(1) * *period;
    }
    write_pair(out, result);
    return 0;
}

// st(1) is the time into the period, st(2) the period, st(3) the length of its first part, st(4)
// and st(5) the slopes of the triangle, and st(6) the frequency argument as given. high(1)
// remembers that the interpolated square wave was high.
int korva_xsgen__(const Int* type, const Int* iinterp, const double* phase, const double* f, const double* duty,
                  const double* hi, const double* lo, double* out) {
    const StorView<double> st = claim_storf(6);
    const StorView<Logical> high = claim_storl(1);
    const double delt = s1_.DELT;
    const double freq = *f;

    const bool first = first_step();
    const bool differs = std::fabs(freq - st(6)) > 1e-20;
    // A frequency that only changed its sign keeps the set-up made (the
    // period depends on its magnitude alone), but is still reported.
    const bool sign_only = differs && std::fabs(freq + st(6)) < 1e-20;
    if (!first && sign_only) generator_frequency(freq);
    if (first || (differs && !sign_only)) {
        const double fused = generator_frequency(freq);
        high(1) = kFalse;
        const double period = 1.0 / fused;
        const double zero = 0.0, hundred = 100.0;
        const double d = limit_(&zero, &hundred, duty);
        const double up = period * d / 100.0;
        const double down = period - up;
        // A ramp of half a step or less gets slope 0, which also avoids dividing by zero at a duty
        // of 0 or 100. At 50 Hz, duty 25, HI 1 and LO -1, up is 5 ms, down 15 ms, and the slopes
        // are 400 and 133.3 per second.
        const double rise = up > 0.5 * delt ? (*hi - *lo) / up : 0.0;
        const double fall = down > 0.5 * delt ? (*hi - *lo) / down : 0.0;
        // PHASE, in degrees, counts only at the start. A later frequency change keeps the time
        // already spent in the period, so the wave does not restart.
        if (first) st(1) = *phase * period / 360.0;
        st(2) = period;
        st(3) = up;
        st(4) = rise;
        st(5) = fall;
        st(6) = freq;
    }

    const double period = st(2), up = st(3);
    double s = st(1);
    Pair result;
    if (s >= period || s < 0.0) {
        const bool wrapped = s >= period;
        s = wrap_into_period(s, period);
        st(1) = s;
        // The square wave rises where the period begins, so the time left after wrapping is the
        // age of that edge.
        if (wrapped && interpolating(iinterp) && *type == 2) result.time = s;
    }
    switch (*type) {
        case 2:
            if (interpolating(iinterp)) {
                if (s < up) {
                    result.value = *hi;
                    high(1) = kTrue;
                } else {
                    result.value = *lo;
                    // The flag limits the falling edge to one report, on the first low step after
                    // a high one.
                    if (is_true(high(1))) {
                        result.time = s - up;
                        high(1) = kFalse;
                    }
                }
            } else {
                result.value = s < up ? *hi : *lo;
            }
            break;
        case 1:
            result.value = s <= up ? *lo + s * st(4) : *hi - (s - up) * st(5);
            break;
        default:
            result.value = *lo;
            break;
    }
    // Advanced after the output is formed, so the stored time is already that of the next call,
    // which does any wrapping.
    st(1) = s + delt;
    write_pair(out, result);
    return 0;
}

// State 0 waits for the input, 1 runs the delay until f(1), and 2 passes the input through. An
// input that drops during the delay cancels it without any output.
int korva_xondlay__(const Int* iinterp, const double* tdelay, const double* in, double* out) {
    const StorView<double> f = claim_storf(1);
    const StorView<Int> state = claim_stori(1);
    const Pair input = read_pair(in);
    const double time = s1_.TIME;
    const Int a = nint(input.value);
    Pair result;
    double t = 0.0;
    if (state(1) == 0 && a != 0) {
        f(1) = time + *tdelay;
        // The delay runs from the edge itself, not from the step that noticed it. An edge 20 us
        // before t = 1 s with a delay of 1 ms is due at 1.00098 s; the step at 1.001 s then
        // reports it as 20 us old.
        if (interpolating(iinterp)) f(1) = f(1) - input.time;
        state(1) = 1;
    }
    // Tested in the same call that starts the delay, so a delay of 0 switches on at once.
    if (state(1) == 1) {
        if (a == 0) {
            state(1) = 0;
        } else if (time >= f(1)) {
            state(1) = 2;
            result.value = input.value;
            t = time - f(1);
        }
    } else if (state(1) == 2) {
        result.value = input.value;
        if (a == 0) {
            state(1) = 0;
            t = input.time;
        }
    }
    if (interpolating(iinterp)) result.time = t;
    write_pair(out, result);
    return 0;
}

// f(1) keeps the output and f(2) the end of the pulse. A new rise through 0.5 during a pulse moves
// the end, so the pulse is extended. An input already high on the first step does not trigger.
int korva_xmstab__(const Int* iinterp, const double* width, const double* in, double* out) {
    const StorView<double> f = claim_storf(3);
    const Pair input = read_pair(in);
    const Pair z = detect_crossing(input.value - 0.5);
    const double time = s1_.TIME;
    if (first_step()) f(2) = 1.0e6;
    const double w = *width <= 0.0 ? 0.0 : *width;
    const bool trigger = z.value > 0.0;
    Pair result{f(1), 0.0};
    if (interpolating(iinterp)) {
        if (trigger) {
            // The age comes from the input pair, since z.time is derived only from the values at
            // two steps and cannot know when a logic signal really switched.
            result = {1.0, input.time};
            f(2) = time - input.time + w;
        }
        if (time >= f(2)) {
            result = {0.0, time - f(2)};
            // Setting the end far ahead again makes the end of the pulse an event reported once.
            f(2) = 1.0e6;
        }
    } else {
        if (trigger) {
            result.value = 1.0;
            f(2) = time + w;
        }
        if (time >= f(2)) result.value = 0.0;
    }
    f(1) = result.value;
    write_pair(out, result);
    return 0;
}

// Switches at the upper level h and the lower level l and holds its state in between. With INV 0,
// HI 0.6 and LO 0.4, inputs 0.3, 0.5, 0.7, 0.5 give 0, 0, 1, 1; INV 1 swaps the outputs.
int korva_xhbuff__(const Int* inv, const Int* iinterp, const double* in, const double* hi, const double* lo,
                   double* out) {
    const StorView<Int> st = claim_stori(1);
    const double x = *in;
    const double h = std::max(*hi, *lo);
    const double l = *lo;
    // Both detectors run on every call, ahead of the branches, so each has the previous sample
    // when its level is crossed.
    const Pair zh = detect_crossing(x - h);
    const Pair zl = detect_crossing(x - l);
    if (first_step()) st(1) = *inv;
    Pair result;
    Int q = st(1);
    if (x >= h) {
        q = 1 - *inv;
        if (interpolating(iinterp) && zh.value != 0.0) result.time = zh.time;
    } else if (x <= l) {
        q = *inv;
        if (interpolating(iinterp) && zl.value != 0.0) result.time = zl.time;
    }
    st(1) = q;
    result.value = static_cast<double>(q);
    write_pair(out, result);
    return 0;
}

// st(1) is the output, st(2) the previous clock, st(3) and st(4) the previous inputs. Storing the
// present signals on the first step keeps a clock that is already high from counting as an edge.
int korva_xflip__(const Int* qinit, const Int* edge, const Int* type, const Int* iinterp, const double* x,
                  const double* y, const double* clk, double* out) {
    const StorView<Int> st = claim_stori(4);
    const Pair px = read_pair(x), py = read_pair(y), pc = read_pair(clk);
    const Int c = nint(pc.value), xn = nint(px.value), yn = nint(py.value);
    if (first_step()) {
        st(1) = *qinit;
        st(2) = c;
        st(3) = xn;
        st(4) = yn;
    }
    const Int q = st(1);
    Pair result{static_cast<double>(q), 0.0};
    Int next = q;
    if (clock_triggers(*edge, c, st(2))) {
        // The inputs of the previous call are the default: without interpolation, a change
        // arriving on the same step as the clock is not yet seen.
        Int xs = st(3), ys = st(4);
        if (interpolating(iinterp) && (xn != st(3) || yn != st(4))) {
            const double tc = pc.time, tx = px.time, ty = py.time;
            // A tie counts as clock first. In korva_xshift__ each stage changes with the clock's
            // own time, so the next stage sees equal times and takes the old bit; otherwise one
            // clock could carry a bit through several stages.
            if (tc >= tx && tc >= ty) {
                // the clock came first: the inputs as they were
            } else if (tc < tx && tc > ty && ty != 0.0) {
                xs = xn;
            } else if (tc > tx && tc < ty && tx != 0.0) {
                ys = yn;
            } else {
                xs = xn;
                ys = yn;
            }
        }
        next = flip_next(*type, q, xs != 0, ys != 0);
        result.value = static_cast<double>(next);
        if (interpolating(iinterp) && next != q) result.time = pc.time;
    }
    st(1) = next;
    st(2) = c;
    st(3) = xn;
    st(4) = yn;
    write_pair(out, result);
    return 0;
}

// States 0 and 2 are off and on; 1 and 3 are the delays TON and TOFF between them. The input is
// not looked at during a delay, so one that has started always completes.
int korva_xttrans__(const Int* init, const double* ton, const double* toff, const double* in, double* out) {
    const StorView<double> f = claim_storf(2);
    const StorView<Int> state = claim_stori(1);
    const Pair input = read_pair(in);
    const double delt = s1_.DELT;
    if (first_step()) state(1) = *init == 1 ? 2 : 0;
    const Int a = nint(input.value);
    Pair result;
    switch (state(1)) {
        case 0:
            if (a != 0) {
                state(1) = 1;
                f(1) = *ton;
                f(2) = input.time;
            }
            break;
        case 1:
            f(1) = f(1) - delt;
            if (f(1) < 0.0) {
                state(1) = 2;
                // f(1) is now minus the overshoot, and f(2) the age of the input edge when it was
                // noticed. With a 50 us step, TON 120 us and an edge 10 us old, the countdown goes
                // 70, 20, -30, and the event is 10 + 30 = 40 us old.
                result = {1.0, f(2) - f(1)};
            }
            break;
        case 2:
            result.value = 1.0;
            if (a == 0) {
                state(1) = 3;
                f(1) = *toff;
                f(2) = input.time;
            }
            break;
        case 3:
            result.value = 1.0;
            f(1) = f(1) - delt;
            if (f(1) < 0.0) {
                state(1) = 0;
                result = {0.0, f(2) - f(1)};
            }
            break;
        default:
            break;
    }
    write_pair(out, result);
    return 0;
}

// A chain of N flip-flops, each claiming its own four STORI slots through korva_xflip__, so N must
// stay the same throughout a run. With N of 0 or less the input passes straight through and
// nothing is claimed.
int korva_xshift__(const Int* n, const Int* edge, const Int* iinterp, const Int* initbits, const double* clk,
                   const double* in, double* out) {
    const double clock[2] = {clk[0], clk[1]};
    double data[2] = {in[0], in[1]};
    if (*n <= 0) {
        write_pair(out, read_pair(data));
        return 0;
    }
    static constexpr double kNoInput[2] = {0.0, 0.0};
    constexpr Int kDataType = 2;
    double stage_out[2] = {0.0, 0.0};
    for (int k = 1; k <= *n; ++k) {
        const Int qinit = init_bit(*initbits, k);
        korva_xflip__(&qinit, edge, &kDataType, iinterp, data, kNoInput, clock, stage_out);
        // The pair just produced becomes the next stage's input, including its time, which that
        // stage compares with the clock's.
        data[0] = stage_out[0];
        data[1] = stage_out[1];
    }
    write_pair(out, read_pair(stage_out));
    return 0;
}
}
