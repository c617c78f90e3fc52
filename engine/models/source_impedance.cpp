// Three-phase source with impedance and its shared routines (see
// source_impedance.h).
#include "models/source_impedance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/routines.h"
#include "kernel/storage_claim.h"
#include "models/harm_registry.h"
#include "network/records.h"

namespace korva {
namespace {

// Models a three-phase voltage source behind R2 in series with R1 parallel to L1, with an optional
// R0 parallel to L0 for the zero sequence. esys65_b__ drives given branches, while esys65_ stamps
// the matrix and injects at nodes. Both run set_up on the first step of a start from data, then
// advance_source and regulate on every call. advance_source turns the magnitude and angle of slots
// 2 and 3 into EMFs and history currents; regulate follows it and leaves in those slots what the
// next call uses.
constexpr int kSlots = 65;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 2.094395102393195;
constexpr double kDegToRad = 0.017453292519943;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPeakPhase = 0.816496580927726;     // sqrt(2/3): line-to-line RMS to phase peak
constexpr double kEnvelopeToRms = 0.740480489693061;  // pi/(3 sqrt 2)
constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kOneThird = 0.333333333333333;
constexpr double kSmall = 1e-6;
constexpr Int kWithZeroSequence = 3;
constexpr Int kWithoutZeroSequence = 4;

// True only on the first step of a start from data. Checks that a resumed run needs as well go by
// first_step_of_run() instead.
bool first_step() { return is_true(s1_.DATAINIT); }

// 1/x, with |x| < 1e-10 giving +-1e10 (the guard of the base impedance).
double guarded_inverse(double x) {
    if (std::fabs(x) < 1e-10) return x >= 0.0 ? 1e10 : -1e10;
    return 1.0 / x;
}

// --- the shared kernels, on slots already claimed --------------------------

double lag(double* s, double k, double t, double x) {
    // The first step fixes the coefficient and starts the output at k x, so the filter begins
    // settled; a later change of t has no effect, one of k does. DELT 50 us and t 1 ms give
    // 0.0488, and a t of practically zero gives 1, which passes the input straight through.
    if (first_step()) {
        s[0] = std::fabs(t) < 1e-20 ? 1.0 : 1.0 - std::exp(-s1_.DELT / t);
        s[1] = k * x;
    }
    s[1] += (k * x - s[1]) * s[0];
    return s[1];
}

// Integrator gain DELT/(2T), none for T below 1e-8 in magnitude.
double integrator_gain(double t) { return std::fabs(t) < 1e-8 ? 0.0 : 0.5 * s1_.DELT / t; }

// Trapezoidal integrator: slot 0 holds the last gain times input, slot 1 the output, slot 2 the
// gain fixed on the first step. The first output is y0 plus twice gain times x, since the earlier
// input is taken equal to the present one.
double integrate(double* s, double y0, double lo, double hi, double gain, double x) {
    if (first_step()) {
        s[1] = y0;
        s[2] = gain;
        s[0] = gain * x;
    }
    const double a = s[2] * x;
    double y = a + s[1] + s[0];
    s[0] = a;
    // The limited value is what gets stored, so the integrator does not wind up and leaves a limit
    // as soon as the input turns round. The lower limit is applied last and wins if the two cross.
    if (y > hi) y = hi;
    if (y < lo) y = lo;
    s[1] = y;
    return y;
}

// The slots hold the history current and EMF of the last call. With the voltage just solved they
// first give the branch current i, and from it the next history current. A positive i flows out of
// the source, so vl is the drop across the parallel part with its sign reversed. v must come from
// the solution that used the stored history current.
double branch_history(double* s, double a1, double a2, double a3, double g, double v, double e, double& i) {
    i = s[0] - v * g;
    const double vl = v - s[1] + a3 * i;
    s[0] = (a1 * i + e + a2 * vl) * g;
    s[1] = e;
    return s[0];
}

// Companion coefficients of R || L (both 0 when R or L is below 1e-6).
void parallel_rl(double r, double l, double& a1, double& a2) {
    if (l < kSmall || r < kSmall) {
        a1 = a2 = 0.0;
        return;
    }
    // The trapezoidal rule on R parallel to L gives a1 = 1/(1/R + DELT/(2L)), the equivalent
    // resistance, and a2 = a1 (1/R - DELT/(2L)), the weight of the previous voltage.
    const double d = r * s1_.DELT + 2.0 * l;
    a1 = 2.0 * l * r / d;
    a2 = (2.0 * l - r * s1_.DELT) / d;
}

// --- argument set of both variants ------------------------------------------

struct Args {
    // Filled by position in both entry points, so a field added or moved here must be added or
    // moved in both lists. The values are copies, which lets esys65_ negate emag without touching
    // the caller's.
    Int ss, ssm, nma, nmb, nmc, imode, izero;
    double z1, phi1, rn, z0, phi0, fbase, freq, emag, tmag, ka, kb, kc, ph, vbase, sbase, vref, vmbase, tv,
        tiv, pref, tpq, tip;
};

// R2 in series with R1 parallel to L1 for the positive sequence, R0 parallel to L0 for the zero
// sequence, in ohm and henry. The order matters to the direct data form, which fills the struct by
// position.
struct Impedance {
    double r1, l1, r2, r0, l0;
};

// all() gates regulation: with a phase missing, magnitude and angle stay with the arguments
// whatever the mode.
struct Terminals {
    std::array<Int, 3> node{};  // phase terminals, 0 when absent
    Int neutral = 0;
    bool all() const { return node[0] > 0 && node[1] > 0 && node[2] > 0; }
};

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

[[noreturn]] void stop(const char* routine, std::initializer_list<const char*> lines) {
    for (const char* l : lines) say({l});
    quit(routine, 0);
}

void numbered(Int number, const Terminals& t, Int ss, double zb) {
    const double r1 = static_cast<double>(ss);
    outmsg_(&number, &t.node[0], &t.node[1], &t.node[2], &r1, &zb, "", 0);
}

// The subsystem, the regulated-bus nodes and (after the caller's own
// checks) the terminals, before anything else is read or written.
void check_regulated_bus(const char* routine, const Args& a) {
    // With no bus node given, ssm is never used as an index and goes unchecked. A partly given bus
    // is checked here, yet regulate measures it as zero.
    if (a.nma > 0 || a.nmb > 0 || a.nmc > 0) {
        check_subsystem(routine, a.ssm);
        for (Int n : {a.nma, a.nmb, a.nmc}) {
            if (n > 0) check_node(routine, n, a.ssm);
        }
    }
}

// The impedance of the data, or the end of the run.
Impedance impedance_of(const char* routine, bool with_branches, const Args& a, const Terminals& t, double zb,
                       double omega) {
    Impedance z{};
    if (a.z1 > 0.0) {
        if (a.z1 < 1e-5 * zb) numbered(408, t, a.ss, zb);
        // The comparison of phi1 with itself catches a NaN, which passes both range tests.
        if (a.phi1 > 89.99 || a.phi1 <= 0.0 || !(a.phi1 == a.phi1)) {
            stop(routine, {"Invalid +ve Sequence Impedance Entered!", "0 < Phase Angle < 89.9 deg!", "Aborting....."});
        }
        if (!(a.fbase > 0.0)) stop(routine, {"Invalid base frequency FBASE: it must be > 0!", "Aborting....."});
        if (a.izero == 1 && a.z0 < 1e-5 * zb) numbered(409, t, a.ss, zb);
        if (a.izero == 1 && !(a.phi0 > 0.0 && a.phi0 < 90.0)) {
            stop(routine, {"Invalid Zero Sequence Impedance Entered!", "0<Phase Angle< 90 deg and ",
                           "Mag. must be > 0.01% of base impedance!", "Aborting....."});
        }
        if (a.rn < 2.0) numbered(410, t, a.ss, zb);
        // R2 + R1 || jX1 with |Z| = Z1 and angle PHI1 at FBASE, and the
        // angle PHI1 again at RN times FBASE.
        const double phi = a.phi1 * kDegToRad;
        const double phi0 = a.phi0 * kDegToRad;
        // s is the series reactance wanted at FBASE. Writing X1 = d^2 + s turns the condition of
        // equal angle at RN times FBASE into e d^2 + f d + g = 0. Z1 = 10 ohm at 80 deg with RN 2
        // gives s = 9.848, d = 0.183, X1 = 9.88, R1 about 169 and R2 about 1.16 ohm.
        const double s = a.z1 * std::sin(phi);
        const double rn = a.rn;
        const double e = std::sqrt(s) * rn * (1.0 - rn);
        const double f = std::tan(phi) * s * (1.0 - rn * rn);
        const double g = (rn - 1.0) * s * std::sqrt(s);
        const double h = std::sqrt(f * f - 4.0 * e * g);
        double d = (-f - h) / (2.0 * e);
        // e and g have opposite signs for a positive RN other than 1, so one root is positive and
        // one negative. The first is positive for RN above 1, the second for RN below 1.
        if (d < 0.0) d = (-f + h) / (2.0 * e);
        const double x1 = d * d + s;
        z.l1 = x1 / omega;
        z.r1 = std::sqrt(s / (x1 - s)) * x1;
        const double j = std::pow(x1 * rn / z.r1, 2);
        const double o = x1 * rn / (std::tan(phi) * z.r1);
        z.r2 = z.r1 * (o - j) / (1.0 + j);
        // A parallel R and L of magnitude Z0 and angle PHI0. This is worked out even when no zero
        // sequence is asked for and PHI0 was not checked; set_up then ignores the result.
        z.r0 = a.z0 / std::cos(phi0);
        z.l0 = a.z0 / (omega * std::sin(phi0));
    } else {
        // A Z1 that is not positive selects direct data: -Z1 is R1, RN is L1, PHI1 is R2, Z0 is R0
        // and PHI0 is L0.
        z = {-a.z1, a.rn, a.phi1, a.z0, a.phi0};
        if (a.izero == 1 && (z.r0 < 1e-5 * zb || omega * z.l0 < 1e-5 * zb)) {
            if (with_branches) {
                stop(routine, {"Invalid Zero Sequence Impedance Entered!", "0<Phase Angle< 90 deg and ",
                               "Mag. must be > 0.01% of base impedance!", "Aborting....."});
            }
            numbered(409, t, a.ss, zb);
        }
    }
    return z;
}

// First step from data: the impedance, the companion terms and the bases
// in slots 1..20 and the integrator gains.
Impedance set_up(const char* routine, bool with_branches, const Args& a, const Terminals& t, double* s) {
    if (!(a.vbase > 0.0)) stop(routine, {"Invalid base voltage VBASE: it must be > 0!", "Aborting....."});
    const double omega = kTwoPi * a.fbase;
    s[17] = a.izero;
    // Base impedance in ohm from kV and MVA: 230 kV and 100 MVA give 529.
    const double zb = a.sbase >= 1e-10 ? a.vbase * a.vbase / a.sbase : 1.0e10;
    const Impedance z = impedance_of(routine, with_branches, a, t, zb, omega);

    double g1;
    // Without a usable R1 or L1 the parallel part counts as a short and R2 alone remains, its
    // conductance capped at 1e6. Otherwise g1 is 1/(R2 + a1), with the a1 that parallel_rl gives
    // for slot 12; the two must stay consistent.
    if (z.l1 < kSmall || z.r1 < kSmall) {
        g1 = z.r2 < kSmall ? 1.0e6 : 1.0 / z.r2;
    } else {
        g1 = (2.0 * z.l1 + s1_.DELT * z.r1) /
             (s1_.DELT * z.r1 * z.r2 + 2.0 * z.l1 * z.r2 + 2.0 * z.l1 * z.r1);
    }
    s[7] = g1;
    bool terminals_present = true;
    for (Int n : t.node) terminals_present = terminals_present && n > 0;
    // The zero sequence is dropped when its data are too small or a phase is absent, because its
    // coupling needs all three terminals. From here on slot 17, not the izero argument, decides.
    if (z.r0 < kSmall || z.l0 < kSmall || !terminals_present) s[17] = 0.0;
    if (nint(s[17]) == 1) {
        const double g0 = 1.0 / z.r0 + s1_.DELT / (2.0 * z.l0);
        s[9] = g0;
        const double x = 1.0 / g0 - 1.0 / g1;
        if (std::fabs(x) <= 1e-10) {
            s[8] = s[10] = 0.0;
        } else {
            s[8] = 3.0 * (1.0 / x + g1);
            // Works out to (g0 - g1)/3, the mutual conductance between phases. With g1 0.5 and g0
            // 0.2, x is 3, slot 8 is 2.5 and slot 10 is -0.1.
            s[10] = -g1 * g1 / s[8];
        }
        parallel_rl(z.r0, z.l0, s[15], s[16]);
    } else {
        s[8] = s[9] = s[10] = s[15] = s[16] = 0.0;
    }
    parallel_rl(z.r1, z.l1, s[12], s[13]);
    s[14] = z.r2;
    // One step behind zero, so that the first advance in advance_source lands on an angle of 0.
    s[1] = -s1_.DELT * kTwoPi * a.freq;
    s[18] = 1.0 / a.vbase;
    s[19] = guarded_inverse(a.vmbase);
    s[20] = guarded_inverse(a.sbase);
    // These are the gain slots of the two integrators in regulate. integrate stores a gain only on
    // the first step, so a mode switched on later relies on the values set here; a gain of 0
    // freezes that loop.
    s[54] = a.tiv >= 1e-8 ? 0.5 * s1_.DELT / a.tiv : 0.0;
    s[57] = a.tip >= 1e-8 ? 0.5 * s1_.DELT / a.tip : 0.0;
    return z;
}

// Currents and voltages belong to the last solution, histories to the coming one. Only esys65_
// uses the currents; esys65_b__ reads its own from the branches.
struct Step {
    std::array<double, 3> v{};  // terminal voltages (zero sequence removed when modelled)
    std::array<double, 3> h{};  // history currents of the phases
    std::array<double, 3> i{};  // currents of rrl3 (I outputs)
    double h0 = 0.0;            // zero-sequence history
    double i0 = 0.0;
};

// Steps 2..10 of every call up to the history currents: flags, magnitude,
// angle, EMFs, terminal voltages, histories.  `s` is slot 0's address.
Step advance_source(const Args& a, const Terminals& t, double* s) {
    // These flags stay up once raised, so after a regulating mode ends slots 2 and 3 keep the
    // regulator's last values instead of returning to EMAG and PH.
    if (t.all()) {
        if (a.imode == 1 || a.imode == 2) s[5] = 1.0;
        if (a.imode == 1 || a.imode == 3) s[6] = 1.0;
    }
    if (s[5] < 0.5) s[2] = a.emag / a.vbase;
    if (s[6] < 0.5) s[3] = a.ph;
    double v = s[2] * kPeakPhase * a.vbase;
    const double theta = s[3];

    s[1] += s1_.DELT * kTwoPi * a.freq;
    // One turn is taken off per step, enough while a step spans less than a cycle.
    if (s[1] > kTwoPi) s[1] -= kTwoPi;
    const double ang[3] = {s[1] + theta, s[1] + theta - kThird, s[1] + theta + kThird};

    // The magnitude ramps with time constant tmag in mode 0 only. In the other modes slot 22, the
    // filter's output, follows v, so that a return to mode 0 continues without a jump. The first
    // step calls lag in any mode to get its coefficient stored.
    if (a.imode == 0 || first_step()) {
        v = lag(&s[21], 1.0, a.tmag, v);
    } else {
        s[22] = v;
    }
    // Overrides the settled start that lag has just made, so the EMF begins at zero and mode 0
    // ramps up from there.
    if (first_step()) {
        v = 0.0;
        s[22] = 0.0;
    }

    const double k[3] = {a.ka, a.kb, a.kc};
    std::array<double, 3> e{};
    for (int p = 0; p < 3; ++p) e[p] = t.node[p] != 0 ? v * k[p] * std::sin(ang[p]) : 0.0;
    const bool zero = nint(s[17]) == 1;
    // With the zero sequence modelled, the common part of EMFs and voltages leaves the phases and
    // passes through its own branch, R0 parallel to L0. Otherwise it stays in the phases and sees
    // the positive-sequence impedance.
    const double e0 = (e[0] + e[1] + e[2]) * kOneThird;
    if (zero) {
        for (double& x : e) x -= e0;
    }
    Step st;
    for (int p = 0; p < 3; ++p) {
        if (t.node[p] == 0) continue;
        st.v[p] = s0_.VNODE(t.node[p], a.ss) - (t.neutral > 0 ? s0_.VNODE(t.neutral, a.ss) : 0.0);
    }
    const double v0 = (st.v[0] + st.v[1] + st.v[2]) * kOneThird;
    if (zero) {
        for (double& x : st.v) x -= v0;
    }
    for (int p = 0; p < 3; ++p) {
        // Three slots per phase from 23 on, then the zero-sequence branch at 32, which has no
        // series resistance and so passes 0 for a3.
        st.h[p] = branch_history(&s[23 + 3 * p], s[12], s[13], s[14], s[7], st.v[p], e[p], st.i[p]);
    }
    if (zero) st.h0 = branch_history(&s[32], s[15], s[16], 0.0, s[9], v0, e0, st.i0);
    return st;
}

struct Outputs {
    double p, q, e, phout;
};

// Steps 12..16: measurement, powers, mode transfer, regulation.
Outputs regulate(const Args& a, const std::array<double, 3>& v, const std::array<double, 3>& i, double* s) {
    double vmax = 0.0, vmin = 0.0;
    if (a.nma > 0 && a.nmb > 0 && a.nmc > 0) {
        const double vm[3] = {s0_.VNODE(a.nma, a.ssm), s0_.VNODE(a.nmb, a.ssm), s0_.VNODE(a.nmc, a.ssm)};
        vmax = std::max({vm[0], vm[1], vm[2]});
        vmin = std::min({vm[0], vm[1], vm[2]});
    }
    // The largest minus the smallest phase voltage averages 3 sqrt(2)/pi times the line-to-line
    // RMS: for 230 kV about 310.6 kV, which the gain of 0.7405 brings back to 230. The lag removes
    // the ripple. All three filters run in every mode, so they carry current values when a mode
    // change needs them.
    const double vmes = lag(&s[40], kEnvelopeToRms, a.tv, vmax - vmin) * s[19];
    // When the zero sequence is modelled the three v sum to zero, so a common part in the currents
    // adds nothing to P or Q.
    const double p = lag(&s[44], 1.0, a.tpq, v[0] * i[0] + v[1] * i[1] + v[2] * i[2]) * s[20];
    const double q = lag(&s[48], 1.0, a.tpq,
                         (i[0] * (v[1] - v[2]) + i[1] * (v[2] - v[0]) + i[2] * (v[0] - v[1])) * kInvSqrt3) *
                     s[20];

    const Int previous = nint(s[4]);
    // Hands over without a jump. integrate returns the new increment plus its slots 1 and 0;
    // presetting slot 0 to minus that increment and slot 1 to the present value makes its first
    // output equal the present value. A loop that was already running, as both are after mode 1,
    // is left alone.
    if (previous != 1 && previous != a.imode) {
        const double verror = a.vref - vmes;
        const double perror = a.pref - p;
        if (previous != 2) {
            s[52] = -verror * s[54];
            s[53] = s[2];
        }
        if (previous != 3) {
            s[55] = -perror * s[57];
            s[56] = s[3];
        }
    }
    double e = s[2];
    double theta = s[3];
    const bool voltage = a.imode == 1 || a.imode == 2;
    const bool angle = a.imode == 1 || a.imode == 3;
    // On the first step of a start from data the loop begins from the 0.0 passed here, whatever
    // slot 2 holds; later steps ignore that argument.
    if (voltage) e = integrate(&s[52], 0.0, -3.0 * a.vref, 3.0 * a.vref, s[54], a.vref - vmes);
    if (angle) theta = integrate(&s[55], 0.0, -kPi, kPi, s[57], a.pref - p);
    s[2] = e;
    s[3] = theta;
    // Written last, because the transfer above compares it with the mode of this call.
    s[4] = a.imode;
    // The angle is kept in radians in slot 3 and leaves in degrees.
    return {p, q, e, theta * kRadToDeg};
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" double rpnew2_(const double* k, const double* t, const double* x) {
    const StorView<double> s = claim_stor(2);
    return lag(s.data(), *k, *t, *x);
}

// The time constant counts on the first step only, when integrate stores the gain; the limits are
// taken afresh on every call.
extern "C" double innew3_(const double* y0, const double* lo, const double* hi, const double* t, const double* x) {
    const StorView<double> s = claim_stor(3);
    return integrate(s.data(), *y0, *lo, *hi, integrator_gain(*t), *x);
}

extern "C" double rrl3_(const double* a1, const double* a2, const double* a3, const double* g, const double* v,
                        const double* e, double* i) {
    const StorView<double> s = claim_stor(3);
    return branch_history(s.data(), *a1, *a2, *a3, *g, *v, *e, *i);
}

extern "C" int esys65_b__(const Int* ss, const Int* bra, const Int* brb, const Int* brc, const Int* brab,
                          const Int* brbc, const Int* brca, const Int* ssm, const Int* nma, const Int* nmb,
                          const Int* nmc, const double* z1, const double* phi1, const double* rn, const double* z0,
                          const double* phi0, const double* fbase, const double* freq, const Int* imode,
                          const double* emag, const double* tmag, const double* ka, const double* kb,
                          const double* kc, const double* ph, const double* vbase, const double* sbase,
                          const double* vref, const double* vmbase, const double* tv, const double* tiv,
                          const double* pref, const double* tpq, const double* tip, const Int* izero, double* p,
                          double* q, double* e, double* phout) {
    constexpr const char* kName = "ESYS65_B";
    const StorView<double> claim = claim_stor(kSlots);
    // The shift by one makes the indices match slot numbers starting at 1, so s[0] is outside the
    // claim and must not be touched.
    double* s = claim.data() - 1;  // s[k] is slot k
    const Args a{*ss,    *ssm, *nma,   *nmb,  *nmc,   *imode, *izero, *z1,    *phi1, *rn,   *z0,   *phi0,
                 *fbase, *freq, *emag, *tmag, *ka,    *kb,    *kc,    *ph,    *vbase, *sbase, *vref, *vmbase,
                 *tv,    *tiv, *pref,  *tpq,  *tip};
    const Int phase_br[3] = {*bra, *brb, *brc};
    const Int coupling_br[3] = {*brab, *brbc, *brca};
    // Comes before the loop below, which indexes the branch tables. A branch number of 0 or less
    // means absent and is skipped throughout.
    if (first_step_of_run()) {
        check_subsystem(kName, a.ss);
        for (Int b : phase_br) {
            if (b > 0) check_branch(kName, b, a.ss);
        }
        for (Int b : coupling_br) {
            if (b > 0) check_branch(kName, b, a.ss);
        }
        check_regulated_bus(kName, a);
    }
    Terminals t;
    // The model's currents flow from the neutral into the terminal.  A
    // branch drawn from its terminal to ground carries them the other way
    // round: its history current is written, and its current read, negated.
    std::array<double, 3> sense{1.0, 1.0, 1.0};
    for (int k = 0; k < 3; ++k) {
        const Int b = phase_br[k];
        if (b <= 0) continue;
        const Int to = branches_.IET(b, a.ss), from = branches_.IEF(b, a.ss);
        t.node[k] = to != 0 ? to : from;
        if (to == 0) sense[k] = -1.0;
        // The neutral is taken from the phase A branch alone and serves all three phases; without
        // that branch it is ground.
        if (k == 0) t.neutral = to != 0 ? from : to;
    }
    if (first_step_of_run()) {
        for (Int n : t.node) {
            if (n != 0) {
                Int node = n;
                korva_testnn__(kName, &node, &a.ss, 8);
            }
        }
    }
    if (first_step()) {
        const Impedance z = set_up(kName, true, a, t, s);
        const bool zero = nint(s[17]) == 1;
        for (Int b : phase_br) {
            if (b <= 0) continue;
            branches_.DEFRDBR(b, a.ss) = kTrue;
            // Three equal couplings between phases stand for the mutual conductance, so the phase
            // branch keeps g1 + 3 s[10], which equals g0. For g1 0.5 and g0 0.2 the phase branches
            // get 0.2 and the couplings 0.1.
            branches_.GEQ(b, a.ss) = zero ? s[7] + 3.0 * s[10] : s[7];
            harm_branch__.BRANCH_R(b, a.ss) = guarded_inverse(branches_.GEQ(b, a.ss));
        }
        if (zero) {
            for (Int b : coupling_br) {
                if (b <= 0) continue;
                branches_.GEQ(b, a.ss) = -s[10];
                branches_.DEFRDBR(b, a.ss) = kTrue;
                // A coupling without conductance (Z0 equal to Z1) is open.
                harm_branch__.BRANCH_R(b, a.ss) = s[10] != 0.0 ? -1.0 / s[10] : 1.0e10;
            }
        }
        add_harm_entry(zero ? kWithZeroSequence : kWithoutZeroSequence, a.ss,
                       {*bra, *brb, *brc, *brab, *brbc, *brca},
                       {z.r2, z.r1, z.l1, zero ? z.r0 : 0.0, zero ? z.l0 : 0.0});
        // advance_source refreshes these from the arguments except in a regulated mode, where it
        // needs the starting values put here.
        s[2] = a.emag / a.vbase;
        s[3] = a.ph;
    }
    const Step st = advance_source(a, t, s);
    for (int k = 0; k < 3; ++k) {
        // Assigned, not added: the branch carries the history current of this source alone.
        if (phase_br[k] > 0) branches_.CCBR(phase_br[k], a.ss) = sense[k] * (st.h[k] + st.h0);
    }
    std::array<double, 3> i{};
    for (int k = 0; k < 3; ++k) i[k] = phase_br[k] > 0 ? sense[k] * branches_.CBR(phase_br[k], a.ss) : 0.0;
    for (int k = 0; k < 3; ++k) {
        const Int b = coupling_br[k];
        if (b <= 0) continue;
        const double c = branches_.CBR(b, a.ss);
        i[k] -= c;            // A-B leaves A and enters B, and so on round
        i[(k + 1) % 3] += c;
    }
    const Outputs out = regulate(a, st.v, i, s);
    *p = out.p;
    *q = out.q;
    *e = out.e;
    *phout = out.phout;
    return 0;
}

extern "C" int esys65_(const Int* ss, const Int* na, const Int* nb, const Int* nc, const Int* nz, const Int* ssm,
                       const Int* nma, const Int* nmb, const Int* nmc, const double* z1, const double* phi1,
                       const double* rn, const double* z0, const double* phi0, const double* fbase,
                       const double* freq, const Int* imode, const double* emag, const double* tmag,
                       const double* ka, const double* kb, const double* kc, const double* ph, const double* vbase,
                       const double* sbase, const double* vref, const double* vmbase, const double* tv,
                       const double* tiv, const double* pref, const double* tpq, const double* tip,
                       const Int* izero, double* p, double* q, double* e, double* phout, double* ia, double* ib,
                       double* ic) {
    constexpr const char* kName = "ESYS65";
    const StorView<double> claim = claim_stor(kSlots);
    double* s = claim.data() - 1;
    // A source whose three phase nodes are ground and whose neutral is live is treated as a
    // single-phase source at the neutral node with the EMF negated. For nonnegative node numbers
    // the zero sum means all three are 0.
    const bool reversed = *na + *nb + *nc == 0 && *nz != 0;
    Args a{*ss,    *ssm,  *nma,  *nmb, *nmc, *imode, *izero, *z1,    *phi1,  *rn,   *z0,     *phi0, *fbase, *freq,
           *emag,  *tmag, *ka,   *kb,  *kc,  *ph,    *vbase, *sbase, *vref,  *vmbase, *tv,   *tiv,  *pref,  *tpq,
           *tip};
    Terminals t;
    if (reversed) {
        t.node = {*nz, 0, 0};
        t.neutral = *na;
        a.emag = -a.emag;
    } else {
        t.node = {*na, *nb, *nc};
        t.neutral = *nz;
    }
    if (first_step_of_run()) {
        check_subsystem(kName, a.ss);
        for (Int n : {*na, *nb, *nc, *nz}) check_node(kName, n, a.ss);
        check_regulated_bus(kName, a);
    }
    if (first_step()) {
        set_up(kName, false, a, t, s);
        const double g1 = s[7], c = s[10];
        const bool zero = nint(s[17]) == 1;
        // Conductance between two nodes goes in with a plus sign off the diagonal, and the
        // mirrored element is copied to keep the matrix symmetric; only conductance to ground is
        // put on the diagonal here.
        auto stamp_pair = [&](Int i, Int j, double g) {
            s0_.GM(i, j, a.ss) += g;
            s0_.GM(j, i, a.ss) = s0_.GM(i, j, a.ss);
            fill_.NZMAP(i, j, a.ss) = fill_.NZMAP(j, i, a.ss) = 1;
        };
        auto stamp_terminal = [&](Int n, double g) {
            if (t.neutral <= 0) {
                s0_.GM(n, n, a.ss) += g;
            } else {
                stamp_pair(n, t.neutral, g);
            }
        };
        for (Int n : t.node) {
            if (n > 0) stamp_terminal(n, g1);
        }
        if (zero) {
            stamp_pair(t.node[0], t.node[1], -c);
            stamp_pair(t.node[0], t.node[2], -c);
            stamp_pair(t.node[1], t.node[2], -c);
            // Added to the g1 already stamped, this leaves g1 + 3c = g0 from each phase to the
            // neutral, the same network that esys65_b__ builds from branches.
            for (Int n : t.node) stamp_terminal(n, 3.0 * c);
        }
        for (Int n : {t.node[0], t.node[1], t.node[2], t.neutral}) {
            if (n > 0) {
                s0_.CNORT(n, a.ss) = 1.0e-7;
                s0_.NORTF(n, a.ss) = kTrue;
            }
        }
        s[2] = a.emag / a.vbase;
        s[3] = a.ph;
    }
    const Step st = advance_source(a, t, s);
    std::array<double, 3> i{};
    double out_neutral = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (t.node[k] <= 0) continue;
        s0_.CNORT(t.node[k], a.ss) += st.h[k] + st.h0;
        out_neutral += st.h[k] + st.h0;
        i[k] = st.i[k] + st.i0;
    }
    // A live neutral takes the opposite of all phase injections, zero-sequence part included, so
    // the source injects no net current.
    if (t.neutral > 0) s0_.CNORT(t.neutral, a.ss) -= out_neutral;
    Outputs out = regulate(a, st.v, i, s);
    // Undoes the negated EMF for the caller. ib and ic need no sign, since the reversed form has
    // one terminal and leaves them at zero.
    const double sign = reversed ? -1.0 : 1.0;
    *p = sign * out.p;
    *q = sign * out.q;
    *e = sign * out.e;
    *phout = sign * out.phout;
    *ia = sign * i[0];
    *ib = i[1];
    *ic = i[2];
    return 0;
}
