// Six-pulse valve group and its oscillators (see valve_group.h).
#include "models/valve_group.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "blocks/basic_blocks.h"
#include "blocks/converter_controls.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/storage_claim.h"
#include "network/pe_switch.h"
#include "network/records.h"

namespace korva {
namespace {

// One group takes 40 head slots, 3 oscillator slots, 6 x 25 valve slots and 7 tail slots, 200 in
// all. Modes 2 and 3 step back by exactly this length, so the parts must keep adding up to it.
constexpr int kGroupSlots = 200;
constexpr int kHeadSlots = 40;
constexpr int kTailSlots = 7;
constexpr int kOscillatorSlots = 3;
constexpr int kValveSlots = 25;
constexpr int kValveBase = 43;  // valve k's record base s = n + 43 + 25 (k - 1)
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSixty = 1.047197551196598;
constexpr double kOneTwenty = 2.094395102393195;
constexpr double kThird = 0.333333333333333;
constexpr double kDeblockTime = 0.04;

bool first_step() { return is_true(s1_.DATAINIT); }

// Clamps instead of wrapping: 6.5 rad becomes 6.283, not 0.217.
double within_turn(double x) { return std::clamp(x, 0.0, kTwoPi); }

[[noreturn]] void refuse(std::initializer_list<const char*> lines) {
    for (const char* l : lines) fio::write_list(io_.IUOUT, {l});
    quit("G6P200", 0);
}

struct GroupArgs {
    Int ss, na, nb, nc;
    std::array<Int, 6> br;
    Int mode, kp, iblk;
    double gp, f0;
};

// Runs before any storage is claimed; n is therefore the number of slots in use ahead of this
// group, and fewer than 200 leaves no room for a preceding group's record.
void check_group(const GroupArgs& a, Int n) {
    check_subsystem("G6P200", a.ss);
    for (Int node : {a.na, a.nb, a.nc}) check_node("G6P200", node, a.ss);
    for (Int b : a.br) check_branch("G6P200", b, a.ss);
    if (!(a.f0 > 0.0)) refuse({"G6P200: the nominal frequency F0 must be > 0"});
    if (a.mode < -2 || a.mode > 3) refuse({"G6P200: MODE must be one of -2, -1, 0, 1, 2, 3"});
    if ((a.mode == 2 || a.mode == 3) && n < kGroupSlots) {
        refuse({"G6P200: MODE 2 and 3 take the oscillator of the valve group",
                "called just before this one, but there is none"});
    }
    if (a.kp < 0 && a.gp >= 0.0) refuse({"Reference to source voltages is obsolete", "Please use KP = 0 or 1 only"});
}

// STOR(index), or a scratch slot for an index beyond the array (a case
// that claims more storage than the engine holds runs its first step on
// scratch slots; the storage check after that step ends the run).
double& stor_at(Int index) {
    // Every index out of range shares this one slot, and it is cleared on each such access, so
    // nothing written there is kept.
    static double scratch = 0.0;
    if (index < 1 || index > kStorSize) {
        scratch = 0.0;
        return scratch;
    }
    return s2_.STOR(index);
}

// A node number of zero or less counts as ground, at 0 V.
double node_v(Int node, Int ss) { return node > 0 ? s0_.VNODE(node, ss) : 0.0; }

// Commutation voltages a1, a2, a3 of the mode.
std::array<double, 3> commutation_voltages(const GroupArgs& a) {
    const double va = node_v(a.na, a.ss), vb = node_v(a.nb, a.ss), vc = node_v(a.nc, a.ss);
    const double m = (va + vb + vc) * kThird;
    // With va as a sine, a1 rises through zero at 0 degrees in modes 0 and 3, at 60 in modes 2 and
    // -2, at 30 in mode -1 and at -30 in mode 1. These match the angle shifts that fire3_ applies,
    // so both must change together.
    switch (a.mode) {
        case -2:
        case 2: return {m - vc, vb - m, m - va};
        case -1: return {va - vc, vb - vc, vb - va};
        case 1: return {va - vb, va - vc, vb - vc};
        default: return {va - m, m - vc, vb - m};
    }
}

}  // namespace
}  // namespace korva

using namespace korva;

// Turns the oscillator angle into six firing pulses and the time elapsed since each firing
// instant. Both branches must leave the oscillator's three slots claimed, because the valve
// records follow them.
extern "C" int fire3_(const double* va, const double* vb, const double* vc, const double* gp, const double* gi,
                      const Int* /*kp*/, const double* f0, const Int* mode, double* fmeas, const double* aord,
                      double* pulse, double* tfire) {
    double theta = 0.0, d = 0.0;
    if (*mode == 2 || *mode == 3) {
        // The previous group's record ends where this one begins: its
        // oscillator lies 200 slots back, its measured frequency (its slot
        // 40) just before that.
        const Int first = s2_.NEXC + 1;
        const StorView<double> own = claim_stor(kOscillatorSlots);
        const Int prev = first - kGroupSlots;
        theta = stor_at(prev);
        // The borrowed angle and integral are copied into this group's own slots, so that a
        // following group in mode 2 or 3 can borrow them in turn.
        own(1) = theta;
        own(2) = stor_at(prev + 1);
        *fmeas = prev > 1 ? stor_at(prev - 1) : *f0;
        d = *mode == 2 ? -kSixty : 0.0;
    } else {
        // The shift is 30 degrees per unit of mode: -60 for mode -2, +30 for mode 1.
        d = *mode * 0.5 * kSixty;
        const double vbase = 100.0, phoff = 0.0, tsync = kDeblockTime;
        double error = 0.0;
        tveka3_(va, vb, vc, gp, gi, &vbase, f0, &phoff, &tsync, &theta, &error, fmeas);
    }
    theta += d;
    if (theta > kTwoPi) {
        theta -= kTwoPi;
    } else if (theta < 0.0) {
        theta += kTwoPi;
    }
    std::array<double, 6> th{};
    th[0] = theta;
    // Each valve lags the one before by 60 degrees. With theta at 50 degrees the angles are 50,
    // 350, 290, 230, 170 and 110.
    for (int k = 1; k < 6; ++k) {
        th[k] = th[k - 1] - kSixty;
        if (th[k] <= 0.0) th[k] += kTwoPi;
    }
    const double w = *fmeas * kTwoPi;
    const double wd = w * s1_.DELT;
    for (int k = 0; k < 6; ++k) {
        pulse[k] = 0.0;
        tfire[k] = 0.0;
        // The order was passed within the last step. At 50 Hz with a 50 us step, wd is 0.9
        // degrees; an angle 0.3 degrees past the order gives tfire = 16.7 us. The floor keeps
        // tfire above zero when the angle equals the order exactly.
        if (th[k] <= *aord + wd && th[k] >= *aord) {
            tfire[k] = std::max((th[k] - *aord) / w, s1_.DELT * 1e-5);
            pulse[k] = 1.0;
        } else if (th[k] > *aord + wd && th[k] < *aord + wd + kOneTwenty) {
            pulse[k] = 1.0;
        }
    }
    return 0;
}

// Phase-locked oscillator: slot 1 holds the angle, slot 2 the integral of the error and slot 3 the
// voltage scale, which must be set before the call.
extern "C" int tvplo3_(const double* va, const double* vb, const double* vc, const double* gp, const double* gi,
                       const double* /*vbas*/, const double* f0, double* freq, double* theta) {
    const StorView<double> s = claim_stor(kOscillatorSlots);
    const double c = s(3);
    double th = s(1);
    *theta = th;
    const double valpha = (*va - (*vb + *vc) / 2.0) * 1.414213562373095 * 0.577350269189626 * c;
    const double vbeta = (*vb - *vc) * 0.707106781186548 * c;
    // For balanced voltages with va = V sin(phi), this equals 1.225 V c sin(phi - th), so it
    // vanishes when th follows phase A.
    const double error = std::sin(th) * vbeta + std::cos(th) * valpha;
    s(2) += error * s1_.DELT;
    const double nominal = kTwoPi * *f0;
    // The frequency stays within 20 % of nominal, so with a positive f0 the angle only moves
    // forward and needs wrapping at the upper end alone.
    const double lo = 0.8 * nominal, hi = 1.2 * nominal;
    const double raw = *gp * error + *gi * s(2) + nominal;
    const double w = limit_(&lo, &hi, &raw);
    th += w * s1_.DELT;
    if (th >= kTwoPi) th -= kTwoPi;
    s(1) = th;
    *theta = th;
    *freq = w * 0.159154943091895;
    return 0;
}

// Runs one step of the group: pulses from the oscillator, blocking, the six switches, the zero
// crossing of the commutation voltage, then the measured angles. The storage claims must keep this
// order, since the valve slots are addressed by fixed offsets from n.
extern "C" int g6p200_(const Int* ss, const Int* na, const Int* nb, const Int* nc, const Int* br1, const Int* br2,
                       const Int* br3, const Int* br4, const Int* br5, const Int* br6, const double* aord,
                       const double* gp, const double* gi, const double* f0, const Int* iblk, const Int* kp,
                       const Int* mode, double* alpha, double* gamma, const double* ron, const double* roff,
                       const double* vfd, const double* vbrk, const double* text) {
    const GroupArgs a{*ss, *na, *nb, *nc, {*br1, *br2, *br3, *br4, *br5, *br6}, *mode, *kp, *iblk, *gp, *f0};
    const Int n = s2_.NEXC;
    if (first_step_of_run()) check_group(a, n);
    const StorView<double> head = claim_stor(kHeadSlots);
    double* s = head.data() - 1;  // s[k] is slot k of the group, k = 1..40
    auto valve = [&](int k, int j) -> double& { return stor_at(n + kValveBase + kValveSlots * (k - 1) + j); };
    if (first_step()) {
        s[4] = 1.0;
        // The period is fixed from the nominal frequency; the measured one in slot 40 does not
        // alter it.
        s[17] = 1.0 / a.f0;
        s[18] = 0.0;
        s[40] = a.f0;
        stor_at(n + 43) = 0.01;  // the oscillator's scale, 1/VBASE of 100
    }
    const double ao = within_turn(*aord);

    std::array<double, 6> pulse{}, tfire{};
    double fmeas = a.f0;
    if (a.gp >= 0.0) {
        double v[3] = {node_v(a.na, a.ss), node_v(a.nb, a.ss), node_v(a.nc, a.ss)};
        // KP = 0 removes the mean of the three node voltages, so a common offset does not reach
        // the oscillator.
        if (a.kp == 0) {
            const double m = (v[0] + v[1] + v[2]) * kThird;
            for (double& x : v) x -= m;
        }
        fire3_(&v[0], &v[1], &v[2], gp, gi, kp, f0, mode, &fmeas, &ao, pulse.data(), tfire.data());
    } else {
        // A negative GP means no oscillator: the pulses come from slots 32 to 37, tfire stays zero
        // and the frequency stays at F0. The three slots are still claimed to keep the valve
        // records in place.
        for (int k = 0; k < 6; ++k) pulse[k] = s[32 + k];
        (void)claim_stor(kOscillatorSlots);
    }
    s[40] = fmeas;
    // The valve whose commutation voltage is watched next (1..6).
    const int next = stored_index("G6P200", s[4], 1, 6);

    // A time past the end of the run, which cannot be reached.
    const double cancelled = s1_.FINTIM + 1.0;
    auto block_all = [&] {
        for (int k = 1; k <= 6; ++k) {
            pulse[k - 1] = 0.0;
            valve(k, 4) = cancelled;
        }
        s[18] = 0.0;
    };
    if (a.iblk == 0 || s1_.TIME < kDeblockTime) {
        block_all();
    } else if (a.iblk >= -6 && a.iblk <= -1) {
        // IBLK from -6 to -1 suppresses one valve: -3 clears the pulse of valve 3 and leaves the
        // others.
        pulse[-a.iblk - 1] = 0.0;
        valve(-a.iblk, 4) = cancelled;
        s[18] = 0.0;
    } else if (a.iblk == -7) {
        // IBLK = -7 keeps only the valve before the watched one and its partner three places away.
        // With next = 1 these are valves 6 and 3.
        const int last = next - 1 == 0 ? 6 : next - 1;
        const int opposite = last + 3 > 6 ? last - 3 : last + 3;
        block_all();
        pulse[last - 1] = 1.0;
        pulse[opposite - 1] = 1.0;
    } else if (a.iblk < -7) {
        s[18] = 0.0;
    }

    for (int k = 0; k < 6; ++k) {
        s[32 + k] = pulse[k];
        const Int gate = nint(pulse[k]);
        Int type = 1;
        korva_peswitch__(&a.ss, &a.br[k], ron, roff, &gate, &tfire[k], &type, vbrk, vfd, text);
    }

    // Zero crossing of the next valve's commutation voltage, found from the
    // voltages of the last two solutions.
    const std::array<double, 3> c = commutation_voltages(a);
    // Valves 1 and 4 share a1, 2 and 5 share a2, 3 and 6 share a3; the first three look for a
    // rising crossing and the others for a falling one. The previous value must be read before
    // slots 1 to 3 are overwritten.
    const int which = (next - 1) % 3;
    const double now = c[which], prev = s[1 + which];
    const bool rising = now > prev;
    const bool crossed = now * prev <= 0.0 && (next <= 3 ? rising : !rising);
    s[1] = c[0];
    s[2] = c[1];
    s[3] = c[2];
    if (crossed) {
        // x is the part of a step since the crossing: from -2 to 6 it is 6/8 = 0.75. The voltages
        // are one step old, so the crossing lies 1.75 steps before TIME.
        const double x = std::fabs(now - prev) > 1e-8 ? now / (now - prev) : 0.0;
        s[10 + next] = s1_.TIME - (x * s1_.DELT + s1_.DELT);
        // The bypass pair is derived from this index, so it is held while IBLK is -7.
        if (a.iblk != -7) s[4] = next + 1 > 6 ? 1.0 : next + 1.0;
    }

    // Measured angles.
    s[18] += s1_.DELT;
    const double period = s[17];
    const double time = s1_.TIME, delt = s1_.DELT;
    // For one period after the last reset of slot 18 the crossing times may be stale, so the
    // ordered angle and its complement to pi are reported and stored for every valve.
    if (s[18] <= period) {
        *alpha = ao;
        *gamma = kPi - ao;
        for (int k = 0; k < 6; ++k) {
            s[5 + k] = *alpha;
            s[20 + k] = *gamma;
        }
    } else {
        double latest_on = 0.0;
        int on_valve = 0;
        for (int k = 1; k <= 6; ++k) {
            const double ton = valve(k, kPeTurnOnAt), tz = s[10 + k];
            // Only a turn-on within the last two steps updates a valve's angle. At 50 Hz, 1 ms
            // after the crossing gives 0.314 rad; alpha then follows the valve with the latest
            // turn-on.
            if (tz < ton && time - ton < 2.0 * delt && ton - tz < period) s[4 + k] = (ton - tz) * fmeas * kTwoPi;
            if (ton > latest_on) {
                latest_on = ton;
                on_valve = k;
            }
        }
        if (on_valve > 0) *alpha = within_turn(s[4 + on_valve]);
        double latest_tz = 0.0;
        int off_valve = 0;
        for (int k = 1; k <= 6; ++k) {
            const double toff = valve(k, kPeTurnOffAt);
            // Valve k's margin ends at the crossing recorded for valve k - 1 (valve 6 for valve
            // 1), which comes 300 degrees after its own.
            const double tz = s[10 + (k == 1 ? 6 : k - 1)];
            if (toff < tz && tz - toff < period && time - tz < 2.0 * delt && tz < time) {
                s[19 + k] = (tz - toff) * fmeas * kTwoPi;
                if (off_valve == 0 || tz > latest_tz) {
                    latest_tz = tz;
                    off_valve = k;
                }
            }
        }
        if (off_valve > 0) *gamma = within_turn(s[19 + off_valve]);
    }
    // Valves k and k + 3 form one leg; when both conduct or both are closed, no extinction margin
    // remains and gamma is forced to zero.
    for (int k = 1; k <= 3; ++k) {
        const bool both_conduct = valve(k, 14) > 0.5 && valve(k + 3, 14) > 0.5;
        const bool both_closed =
            !is_true(branches_.OPENBR(a.br[k - 1], a.ss)) && !is_true(branches_.OPENBR(a.br[k + 2], a.ss));
        if (both_conduct || both_closed) *gamma = 0.0;
    }
    (void)claim_stor(kTailSlots);
    return 0;
}
