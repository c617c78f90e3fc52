// Permanent-magnet machine (see pm_machine.h).
//
// Reads:  TIME, DELT, DATAINIT, RUNINIT (s1_), VNODE (s0_), the module data
//         file.
// Writes: its 30 STORF slots and NSTORF, CNORT, GNORT and NORTF of its
//         nodes, the snubber branches (through rcbranch_), the registry
//         harm_spec__.

#include "models/pm_machine.h"

#include <array>
#include <cmath>
#include <string_view>

#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/storage_claim.h"
#include "models/dense_matrix.h"
#include "models/machine_support.h"
#include "models/rc_branch.h"
#include "models/harm_registry.h"
#include "network/records.h"

namespace korva {
namespace {

// Each call reloads the machine constants, rebuilds the per-unit equations for the present speed,
// advances the winding currents by one implicit step and leaves a Norton current and conductance
// at each connected node. set_up turns the data records into the constants of slots 0..16 and 26,
// which later steps read back. Slots 17..25 carry the angle, the last inputs and the currents from
// step to step. The terminals are checked ahead of set_up because set_up already indexes network
// arrays by node.
constexpr std::string_view kRoutine = "PM_MACHINE";
constexpr double kTwoPi = 6.283185307179586;
constexpr double kQuarterTurn = 1.570796326794896;
constexpr int kSlots = 30;
constexpr int kN = 5;  // states

void say(std::string_view line) { fio::write_list(io_.IUOUT, {line}); }

[[noreturn]] void refuse(std::string_view line) {
    say(line);
    quit(kRoutine, 0);
}

// At most one turn is added or taken off, so the argument must lie within a turn of 0..2pi. A
// stored angle plus a step of less than a turn meets this, and so does the quarter turn subtracted
// afterwards.
double wrap(double a) {
    if (a > kTwoPi) a -= kTwoPi;
    if (a < 0.0) a += kTwoPi;
    return a;
}

// Slot s+k of the claimed run (s = its first slot).
struct Slots {
    StorView<double> v;
    double& operator[](int k) const { return v(k + 1); }
};

// The subsystem and the three nodes (0 is ground), on the first step of
// every run before any is read: on a run resumed from a snapshot they come
// from the snapshot's node map.
void check_terminals(Int ss, const Int* nodes) {
    check_subsystem(kRoutine, ss);
    for (int k = 0; k < 3; ++k) check_node(kRoutine, nodes[k], ss);
}

void set_up(const Slots& s, Int ss, const Int* nodes, const std::array<Int, 3>& snubbers) {
    double vrat = 0.0, irat = 0.0, wrat = 0.0;
    machine::read_data_record(kRoutine, 1, {vrat, irat, wrat});
    std::array<double, 7> x{};
    machine::read_data_record(kRoutine, 2, {x[0], x[1], x[2], x[3], x[4], x[5], x[6]});
    std::array<double, 3> r{};
    machine::read_data_record(kRoutine, 3, {r[0], r[1], r[2]});
    double fldf = 0.0;
    machine::read_data_record(kRoutine, 4, {fldf});
    double rc = 0.0;
    machine::read_data_record(kRoutine, 5, {rc});
    double kr = 0.0, ktc = 0.0;
    machine::read_data_record(kRoutine, 6, {kr, ktc});

    // The tests are written as !(x > 0) so that a NaN is refused as well; the comparison x <= 0
    // would let it through.
    if (!(vrat > 0.0 && irat > 0.0 && wrat > 0.0)) {
        refuse("PM_MACHINE: the rated voltage, current and frequency must be positive");
    }
    if (!(x[6] > 0.0)) refuse("PM_MACHINE: the zero-sequence leakage reactance xls must be positive");
    if (!(rc > 0.0)) refuse("PM_MACHINE: the interface resistance rc must be positive");
    if (!(kr > 0.0)) refuse("PM_MACHINE: the snubber resistance kr must be positive");

    const double vb = vrat * 0.577350269189626;
    s[0] = vb;
    s[1] = irat;
    s[2] = wrat;
    for (int k = 0; k < 7; ++k) s[4 + k] = x[k];
    for (int k = 0; k < 3; ++k) s[11 + k] = r[k];
    s[14] = fldf;
    const double xd = x[0], xq = x[1], xmd = x[2], xmq = x[3], xkd = x[4], xkq = x[5];
    // Determinant of the d-axis reactance matrix [xd xmd; xmd xkd]; slot 15 keeps its inverse,
    // which scales the d rows of A and B. With xd = xkd = 1.0 and xmd = 0.9 it is 0.19 and the
    // slot holds 5.26.
    const double dd = xd * xkd - xmd * xmd;
    if (!(dd > 1e-10)) {
        say("Unrealistic D axis data");
        quit(kRoutine, 0);
    }
    s[15] = 1.0 / dd;
    const double dq = xq * xkq - xmq * xmq;
    if (!(dq > 1e-10)) {
        say("Unrealistic Q axis data");
        quit(kRoutine, 0);
    }
    s[16] = 1.0 / dq;
    for (int k = 17; k <= 25; ++k) s[k] = 0.0;
    s[26] = 1.0 / rc;

    for (int k = 0; k < 3; ++k) {
        if (nodes[k] != 0) s0_.NORTF(nodes[k], ss) = kTrue;
    }
    const double zb = vb / irat;
    const double rsn = kr * zb;
    // Microfarads that make R times C equal ktc steps: ktc 5, DELT 50e-6 s and rsn 10 ohm give 25
    // uF, and 10 ohm times 25 uF is 250 us. A ktc of 0 gives no capacitance, which rcbranch_ turns
    // into a plain resistor.
    const double csn = ktc * s1_.DELT * 1.0e6 / rsn;
    for (Int br : snubbers) rcbranch_(&ss, &br, &rsn, &csn);

    for (int k = 0; k < 3; ++k) {
        // Each connected phase is registered as an inductance to ground: the d-axis reactance in
        // ohm divided by the rated angular frequency.
        if (nodes[k] != 0) add_harm_entry(1, ss, {nodes[k], 0}, {xd * zb / wrat});
    }
}

// Column-major 5x5 element (i, j), 1-based.
double& at(std::array<double, kN * kN>& m, int i, int j) { return m[(i - 1) + kN * (j - 1)]; }

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int pmmachine_(const Int* ss_, const Int* nodes, const Int* bra, const Int* brb, const Int* brc, const double* w_,
               double* te) {
    const Slots s{claim_storf(kSlots)};
    const Int ss = *ss_;
    if (first_step_of_run()) check_terminals(ss, nodes);
    if (is_true(s1_.DATAINIT)) set_up(s, ss, nodes, {*bra, *brb, *brc});

    const double w = *w_, delt = s1_.DELT;
    const double vb = s[0], irat = s[1], wrat = s[2];
    const double xd = s[4], xq = s[5], xmd = s[6], xmq = s[7], xkd = s[8], xkq = s[9], xls = s[10];
    const double rs = s[11], rkd = s[12], rkq = s[13], fldf = s[14], kd = s[15], kq = s[16], gc = s[26];

    // 1, 2. Node voltages (pu), advanced by one step's rotation.
    std::array<double, 3> v{};
    for (int k = 0; k < 3; ++k) v[k] = nodes[k] != 0 ? s0_.VNODE(nodes[k], ss) / vb : 0.0;
    const double kr = delt * w * wrat;
    v[0] += (v[2] - v[1]) * kr;
    v[1] += (v[0] - v[2]) * kr;
    v[2] += (v[1] - v[0]) * kr;

    // 3, 4. Rotor angle and the rotor-frame voltages.
    const double theta = wrap(s[17] + delt * w * wrat);
    s[17] = theta;
    const double theta1 = wrap(theta - kQuarterTurn);
    // Copies go to the transform, because v itself is needed again for the injections. With the
    // angle set back a quarter turn, the first output is used as the q voltage and the second as
    // the d voltage; the inverse transform below must take iq and id in that same order.
    double va = v[0], vbb = v[1], vc = v[2], dq_d = 0.0, dq_q = 0.0, dq_o = 0.0;
    const Int fwd = 1, back = -1;
    trdqo_(&va, &vbb, &vc, &dq_d, &dq_q, &dq_o, &theta1, &fwd);
    const double vq = dq_d, vd = dq_q, v0 = dq_o;

    // 5. Inputs averaged over the step.
    const std::array<double, kN> u = {(vd + s[18]) / 2.0, (vq - w * fldf + s[19]) / 2.0, (v0 + s[20]) / 2.0, 0.0,
                                      0.0};
    // Stored only after u has been formed from the old values. set_up leaves these slots at zero,
    // so on the first step u holds half the input: vd = 1 gives 0.5.
    s[18] = vd;
    s[19] = vq - w * fldf;
    s[20] = v0;

    // 6. State equation dx/dt = wrat (A x + B u).
    std::array<double, kN * kN> a{}, b{};
    // A and B follow from inverting the 2x2 reactance matrix of each axis. Row order is id, iq,
    // i0, ikd, ikq; the zero-sequence row stands alone, and the terms in w couple the axes. The
    // magnet's speed voltage is not in A: it enters through the second input.
    at(a, 1, 1) = -xkd * rs * kd;
    at(a, 1, 2) = xkd * xq * kd * w;
    at(a, 1, 4) = xmd * rkd * kd;
    at(a, 1, 5) = xkd * xmq * kd * w;
    at(a, 2, 1) = -xkq * xd * kq * w;
    at(a, 2, 2) = -xkq * rs * kq;
    at(a, 2, 4) = -xkq * xmd * kq * w;
    at(a, 2, 5) = xmq * rkq * kq;
    at(a, 3, 3) = -rs / xls;
    at(a, 4, 1) = xmd * rs * kd;
    at(a, 4, 2) = -xmd * xq * kd * w;
    at(a, 4, 4) = -xd * rkd * kd;
    at(a, 4, 5) = -xmd * xmq * kd * w;
    at(a, 5, 1) = xmq * xd * kq * w;
    at(a, 5, 2) = xmq * rs * kq;
    at(a, 5, 4) = xmq * xmd * kq * w;
    at(a, 5, 5) = -xq * rkq * kq;
    at(b, 1, 1) = xkd * kd;
    at(b, 1, 4) = -xmd * kd;
    at(b, 2, 2) = xkq * kq;
    at(b, 2, 5) = -xmq * kq;
    at(b, 3, 3) = 1.0 / xls;
    at(b, 4, 1) = -xmd * kd;
    at(b, 4, 4) = xd * kd;
    at(b, 5, 2) = -xmq * kq;
    at(b, 5, 5) = xq * kq;

    // 7. Trapezoidal step: G = (I - A1)^-1 (I + A1), H = (I - A1)^-1 B1.
    std::array<double, kN * kN> minus{}, plus{}, inv{}, work{}, g{}, h{};
    for (int i = 1; i <= kN; ++i) {
        for (int j = 1; j <= kN; ++j) {
            const double a1 = at(a, i, j) * delt * 0.5 * wrat;
            const double id = i == j ? 1.0 : 0.0;
            at(minus, i, j) = id - a1;
            at(plus, i, j) = id + a1;
            // B takes the full step while A takes half, because u is already the mean of the old
            // and new inputs.
            at(b, i, j) *= delt * wrat;
        }
    }
    const Int n = kN;
    std::array<Int, kN> l{}, m{};
    matinv_(minus.data(), inv.data(), &n, &n, work.data(), l.data(), m.data());
    const double one = 1.0;
    mymatmul_(inv.data(), plus.data(), &n, &n, &n, g.data(), &one);
    mymatmul_(inv.data(), b.data(), &n, &n, &n, h.data(), &one);
    std::array<double, kN> x{}, xn{};
    for (int k = 0; k < kN; ++k) x[k] = s[21 + k];
    for (int i = 1; i <= kN; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= kN; ++j) sum += at(g, i, j) * x[j - 1] + at(h, i, j) * u[j - 1];
        xn[i - 1] = sum;
    }
    for (int k = 0; k < kN; ++k) s[21 + k] = xn[k];
    const double id = xn[0], iq = xn[1], i0 = xn[2], ikd = xn[3], ikq = xn[4];

    // 8, 9. Phase currents and the Norton injections.
    double ia = 0.0, ib = 0.0, ic = 0.0, cd = iq, cq = id, co = i0;
    trdqo_(&ia, &ib, &ic, &cd, &cq, &co, &theta1, &back);
    const std::array<double, 3> iph = {ia, ib, ic};
    for (int k = 0; k < 3; ++k) {
        const Int node = nodes[k];
        if (node == 0) continue;
        // The conductance gc added to the node draws gc times the solved voltage. Injecting gc
        // times the advanced voltage cancels that draw as far as the two voltages agree, leaving
        // the machine current, which is positive into the machine and so subtracted.
        s0_.CNORT(node, ss) += v[k] * vb * gc - iph[k] * irat;
        s0_.GNORT(node, ss) += gc;
    }

    // 10. Torque.
    const double psid = xmd * ikd + xd * id + fldf;
    const double psiq = xmq * ikq + xq * iq;
    *te = (psid * iq - psiq * id) * 0.5;
    return 0;
}
}
