// Synchronous machine model (see sync_machine.h; record layout in
// sync_machine_data.h).
//
// Reads:  TIME, DELT, DATAINIT (s1_), VNODE (s0_), NBUS, NSS.
// Writes: the machine record in STOR and NEXC (s2_), CNORT, GNORT, NORTF
//         (s0_), CNORTS (int4_), MXINV (s8_), the registry harm_spec__, the
//         2 STORF slots of e_cpfsync__ and NSTORF.

#include "models/sync_machine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/harm_registry.h"
#include "models/sync_machine_data.h"
#include "network/records.h"

namespace korva::machine {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThirdTurn = 2.094395102393195;
constexpr double kSqrt2 = 1.414213562373095;
constexpr double kHalfSqrt3 = 0.866025;
constexpr std::string_view kRoutine = "NEWSNC";

double& rs(int k) { return slot(k); }

double wrap(double a) {
    if (a > kTwoPi) a -= kTwoPi;
    if (a < 0.0) a += kTwoPi;
    return a;
}

using Currents = std::array<double, 6>;  // i_d i_fd i_kd i_q i_fq i_kq

struct AxisVoltages {
    double alpha, beta;
};

AxisVoltages transform(int row, const std::array<double, 3>& v) {
    return {rs(row) * v[0] + rs(row + 1) * v[1] + rs(row + 2) * v[2],
            rs(row + 3) * v[0] + rs(row + 4) * v[1] + rs(row + 5) * v[2]};
}

struct Increment {
    Currents d;
    double vd, vq;
};

Increment increments(const Currents& c, AxisVoltages v, double eterm, double m, double theta, double omega,
                     double delt) {
    const double s = std::sin(theta), co = std::cos(theta);
    const double vd = s * v.beta + co * v.alpha;
    const double vq = s * v.alpha - co * v.beta;
    const bool two_q = rs(12) > 0.5;
    const double imd = c[0] + c[1] + c[2];
    const double imq = c[3] + c[4] + c[5];
    const int z = find_zone(imd);
    const double psid = d_flux(c[0], imd, z);
    const double psiq = imq * rs(41) + c[3] * rs(27);
    const std::array<double, 3> sd = {vd - omega * psiq - rs(281) * c[0], m * eterm - m * rs(282) * c[1],
                                      -m * rs(283) * c[2]};
    const std::array<double, 3> sq = {omega * psid + vq - rs(281) * c[3], -m * rs(284) * c[4],
                                      two_q ? -m * rs(285) * c[5] : 0.0};
    const auto apply = [delt](int base, const std::array<double, 3>& x, double* out) {
        const double a11 = rs(base), a12 = rs(base + 1), a13 = rs(base + 2);
        const double a22 = rs(base + 3), a23 = rs(base + 4), a33 = rs(base + 5);
        out[0] = delt * (a11 * x[0] + a12 * x[1] + a13 * x[2]);
        out[1] = delt * (a12 * x[0] + a22 * x[1] + a23 * x[2]);
        out[2] = delt * (a13 * x[0] + a23 * x[1] + a33 * x[2]);
    };
    Increment r{};
    apply(180 + 6 * (z - 1) + 1, sd, &r.d[0]);
    if (two_q) {
        apply(251, sq, &r.d[3]);
    } else {
        r.d[3] = delt * (rs(251) * sq[0] + rs(252) * sq[1]);
        r.d[4] = delt * (rs(252) * sq[0] + rs(254) * sq[1]);
        r.d[5] = 0.0;
    }
    r.vd = vd;
    r.vq = vq;
    return r;
}

struct StepResult {
    Currents c;
    double vd, vq;
};

// Two passes (start and end of the step), averaged.
StepResult solve_axes(const std::array<double, 3>& v, double ef, double m, double delt, double omega, double th1,
                      double th2, const Currents& c0) {
    const double e = rs(264) * ef;
    const double wb = rs(18);
    const AxisVoltages v1 = transform(266, v);
    const AxisVoltages v2 = transform(272, v);
    const Increment d1 = increments(c0, v1, e, m, th1, omega, delt);
    rs(23) = d1.vd / wb;
    rs(24) = e / wb;
    rs(25) = d1.vq / wb;
    Currents mid;
    for (int k = 0; k < 6; ++k) mid[k] = c0[k] + d1.d[k];
    const Increment d2 = increments(mid, v2, e, m, th2, omega, delt);
    StepResult r{};
    for (int k = 0; k < 6; ++k) r.c[k] = c0[k] + (d1.d[k] + d2.d[k]) / 2.0;
    r.vd = d2.vd;
    r.vq = d2.vq;
    return r;
}

void check_terminals(Int ss, const std::array<Int, 3>& nodes) {
    check_subsystem(kRoutine, ss);
    for (Int n : nodes) {
        if (n == 0) refuse("NEWSNC: a terminal node of the synchronous machine is ground; give three nodes");
        check_node(kRoutine, n, ss);
    }
}

double readout(Int k) {
    return k >= 1 && k <= kRecordSlots ? rs(k) : 0.0;
}

}  // namespace
}  // namespace korva::machine

using namespace korva;
using namespace korva::machine;

extern "C" {

int newsnc_(const Int* ss_, const Int* na, const Int* nb, const Int* nc, const double* pord, const double* smag,
            const double* sang, const Int* iang, const Int* mswitch, const double* nmach, const Int* izero,
            const Int* iswing, const double* wimp, const double* tm, const Int* ipc, const Int* iuse,
            const double* hmul, const double* damp, const double* wref, const double* ef, const Int* imul,
            const double* rmul, double* ifld, double* vneut, double* ineut, double* ldang, double* theta,
            double* speed, double* te, double* p, double* q, double* tmbal, double* tefilt, Int* ion, Int* iswon,
            const Int* k1, double* r1, const Int* k2, double* r2, const Int* k3, double* r3, const Int* k4,
            double* r4, const Int* k5, double* r5, const Int* k6, double* r6, const Int* ifmode) {
    const Int ss = *ss_;
    const std::array<Int, 3> nodes = {*na, *nb, *nc};
    const double time = s1_.TIME, delt = s1_.DELT;
    const bool first = is_true(s1_.DATAINIT);

    // 1. The call's own terms.
    double gm = 0.0, gs = 0.0;
    std::array<double, 3> jm{}, jsrc{}, esrc{};
    // Also on the first step of a run resumed from a snapshot: the factors
    // that run starts with were not formed with this step's interface
    // conductance.
    bool retriangulate = first || is_true(s1_.RUNINIT);

    // 2. Set-up.
    if (first) {
        check_terminals(ss, nodes);
        set_up(*mswitch);
        const double n = *nmach;
        if (n > 0.0) {
            for (Int node : nodes) add_harm_entry(1, ss, {node, 0}, {1.0 / (2.0 * rs(263) * n)});
            if (rs(262) >= 1e-10) {
                for (Int node : nodes) add_harm_entry(0, ss, {node, 0}, {1.0 / (rs(262) * n)});
            }
        }
    }
    if (*iswing == 1 && !(rs(21) > 0.0)) {
        refuse("NEWSNC: the swing equation needs a positive inertia constant H");
    }

    // 3. Time-step change.
    if (form_step_dependent()) retriangulate = true;

    const double wb = rs(18), vbase = rs(17), cbase = rs(16), pbase = rs(288);
    const double gi = rs(262), gx = rs(179);

    // 4. Mode flags.
    const bool source_active = !(rs(kSlotFromFirstStep) == 1.0 || time > rs(318) + 0.04);
    rs(kSlotSourceActive) = source_active ? 1.0 : 0.0;
    const double trampv = std::max(rs(172), 0.0);
    const Int request = (first || time > trampv + 0.04) ? *mswitch : 0;
    const bool machine_before = rs(kSlotHasRun) == 1.0;
    const bool machine_on = request == 1 || machine_before;
    if (machine_on) rs(kSlotHasRun) = 1.0;

    // 5. Terminal quantities.
    std::array<double, 3> v{};
    for (int k = 0; k < 3; ++k) v[k] = s0_.VNODE(nodes[k], ss);
    const double v3 = v[0] + v[1] + v[2];
    double pri = 0.0;
    for (double& x : v) {
        x -= v3 * 0.333333333333333;
        pri += x * x;
    }
    pri *= gi;

    // 6. Measured power of the start-up source.
    std::array<double, 3> isrc{};
    double ps = 0.0, qs = 0.0;
    if (source_active) {
        if (!first) {
            for (int k = 0; k < 3; ++k) isrc[k] = rs(323 + k) - v[k] * rs(321);
        }
        for (int k = 0; k < 3; ++k) ps += v[k] * isrc[k];
        const double vab = v[0] - v[1], vbc = v[1] - v[2], vca = v[2] - v[0];
        qs = (vab * isrc[2] + vca * isrc[1] + vbc * isrc[0]) * 0.577350269189626;
    }

    // 7. Power filter.
    double pf = ps, qf = qs;
    if (source_active && time > trampv + 0.025) {
        if (rs(330) != 1.0) {
            rs(330) = 1.0;
            rs(331) = ps;
            rs(332) = qs;
            rs(333) = ps;
            rs(334) = qs;
        }
        pf = rs(336) * rs(331) + rs(335) * (ps + rs(333));
        qf = rs(336) * rs(332) + rs(335) * (qs + rs(334));
        rs(331) = pf;
        rs(332) = qf;
    }
    rs(333) = ps;
    rs(334) = qs;

    // 8. Start-up source.
    double vs = 0.0;
    if (source_active) {
        vs = std::max(*smag, 0.0);
        if (trampv > 0.0001) vs = std::min(vs, rs(173) * time);
        double alpha = rs(322) + delt * wb;
        if (alpha > kTwoPi) alpha -= kTwoPi;
        rs(322) = alpha;
        if (rs(330) == 1.0 && *iang == 1 && !machine_on) {
            const double sys = rs(170) < 0.0001 ? pbase * 0.0001 : rs(170) * pbase;
            const double dp = std::clamp(*pord - ps, -0.8 * sys, 0.8 * sys);
            rs(175) = rs(257) * dp / sys;
            rs(176) += rs(175) * delt;
            if (rs(177) != 1.0) {
                rs(178) = *sang;
                rs(177) = 1.0;
            }
        }
        const double phis = rs(177) == 1.0 ? alpha + rs(176) + rs(178) : alpha + *sang;
        rs(2) = phis;
        rs(kSlotSourceAngle) = phis - delt * wb;
        rs(295) = vs / vbase;
        if (machine_on) {
            if (!machine_before) rs(318) = time;
            const double n = std::max(1.0, 20.0 - 500.0 * (time - rs(318)));
            gs = 0.05 * nint(n) * rs(320);
        } else {
            gs = rs(261);
        }
        std::array<double, 3> corr{};
        if (first) {
            for (int k = 326; k <= 328; ++k) rs(k) = 0.0;
            for (int k = 351; k <= 356; ++k) rs(k) = 0.0;
        } else {
            for (int k = 0; k < 3; ++k) {
                const double x = 0.45 * (isrc[k] + rs(326 + k));
                const int f = 351 + 2 * k;
                const double y = rs(350) * rs(f + 1) + rs(349) * (x + rs(f));
                rs(f) = x;
                rs(f + 1) = y;
                corr[k] = machine_on ? 0.0 : x - y;
            }
        }
        for (int k = 0; k < 3; ++k) rs(326 + k) = isrc[k];
        esrc[0] = kSqrt2 * vs * std::sin(phis);
        esrc[1] = kSqrt2 * vs * std::sin(phis - kThirdTurn);
        esrc[2] = -esrc[0] - esrc[1];
        for (int k = 0; k < 3; ++k) {
            jsrc[k] = gs * esrc[k] + corr[k];
            rs(323 + k) = jsrc[k];
        }
    }

    // 9. Source conductance changes; the source of the step before.
    if (gs > 1.0001 * rs(321) || gs < 0.9999 * rs(321)) {
        retriangulate = true;
        rs(321) = gs;
    }
    std::array<double, 3> eprev{};
    double gsprev = gs;
    if (!first) {
        for (int k = 0; k < 3; ++k) eprev[k] = rs(340 + k);
        gsprev = rs(343);
    }
    for (int k = 0; k < 3; ++k) rs(340 + k) = esrc[k];
    rs(343) = gs;

    // 10.
    const double n = std::max(*nmach, 0.0);

    // 11, 12. Initial conditions.
    const auto initial_conditions = [&](double& th, double& id, double& iq, double& ifd) {
        double pp = 0.0, qq = 0.0;
        if (n >= 0.0001) {
            pp = (pf / n + pri) * rs(260);
            qq = (qf / n) * rs(260);
        }
        icconv_(&rs(295), &rs(kSlotSourceAngle), &pp, &qq, &th, &id, &iq, &ifd);
        rs(297) = pp;
        rs(298) = qq;
    };
    if (!machine_on && rs(kSlotFromFirstStep) != 1.0) {
        double th = 0.0, id = 0.0, iq = 0.0, ifd = 0.0;
        initial_conditions(th, id, iq, ifd);
        rs(302) = ifd;
    }
    if (machine_on && !machine_before) {
        double th, id, iq, ifd, w;
        if (rs(kSlotFromFirstStep) == 1.0) {
            th = rs(kSlotInitialAngle);
            id = rs(162);
            iq = rs(163);
            ifd = rs(164);
            if (*izero >= 1) id = iq = ifd = 0.0;
            w = rs(165);
        } else {
            initial_conditions(th, id, iq, ifd);
            w = wb;
        }
        const Currents c0 = {id, ifd, 0.0, iq, 0.0, 0.0};
        for (int k = 0; k < 6; ++k) rs(301 + k) = c0[k];
        rs(290) = th;
        rs(291) = w;
        rs(374) = nint(10.0 * w);
        rs(375) = 10.0 * w - rs(374);
        for (int k : {310, 311, 316, 317}) rs(k) = 0.0;
        rs(174) = 1.0e7;
    }

    // 13. Machine step.
    double out_ifld = 0.0, out_ldang = 0.0, out_te = 0.0, wnew = wb, pout = 0.0, qout = 0.0, th2 = 0.0;
    double pzero = 0.0;
    if (machine_on) {
        const double th1 = rs(290);
        double w;
        if (*iswing == 1) {
            w = rs(291);
        } else if (*ipc == 1) {
            w = *wimp + rs(292);
        } else {
            w = *wimp;
        }
        th2 = wrap(th1 + delt * w);
        Currents c0;
        for (int k = 0; k < 6; ++k) c0[k] = rs(301 + k);
        if (!(rs(12) > 0.5)) c0[5] = 0.0;
        const double m = *imul == 1 ? *rmul : 1.0;
        double efield;
        if (!machine_before) {
            efield = rs(265) * c0[1];
        } else {
            efield = *ifmode == 1 ? *ef / rs(264) : *ef;
        }
        const StepResult sr = solve_axes(v, efield, m, delt, w, th1, th2, c0);
        for (int k = 0; k < 6; ++k) rs(301 + k) = sr.c[k];
        const double id = sr.c[0], ifd = sr.c[1], ikd = sr.c[2], iq = sr.c[3], ifq = sr.c[4], ikq = sr.c[5];
        const double vq1 = std::fabs(sr.vq) < 1e-6 ? -1e-6 : sr.vq;
        out_ldang = std::atan2(sr.vd, -vq1);
        out_ifld = rs(265) * ifd;

        // Zero sequence.
        const double i0prev = rs(311);
        rs(310) = i0prev;
        const double i0 = rs(312) * v3 + rs(313) * i0prev;
        rs(311) = i0;
        rs(317) = 3.0 * n * i0;
        *ineut = rs(317);
        rs(316) = rs(315) * i0 + rs(314) * v3;
        *vneut = rs(316);
        pzero = -n * i0prev * v3;

        // Fluxes and torque.
        const double imd = id + ifd + ikd, imq = iq + ifq + ikq;
        const double psid = d_flux(id, imd, find_zone(imd));
        const double psiq = imq * rs(41) + iq * rs(27);
        rs(3) = imd;
        rs(4) = imq;
        rs(5) = psid;
        rs(6) = psiq;
        out_te = (psid * iq - psiq * id) * 0.5;

        // Mechanics.
        wnew = w;
        if (*iswing == 1) {
            const double tloss = rs(22);
            const double wpu = w * rs(286);
            const double tnet = *tm - out_te - 0.2 * tloss * wpu - 0.8 * tloss * std::fabs(wpu) * wpu;
            const double tdamp = (*iuse == 1 && *damp > 0.0) ? (*wref - w) * rs(286) * *damp : 0.0;
            const double h = *iuse == 1 ? (*hmul > 0.02 ? 1.0 / *hmul : 50.0) : 1.0;
            const double w10 = std::round(rs(374)) + rs(375) + (tnet + tdamp) * rs(287) * h * delt * 10.0;
            wnew = w10 / 10.0;
        }
        rs(290) = th2;
        rs(291) = wnew;
        rs(374) = nint(10.0 * wnew);
        rs(375) = 10.0 * wnew - rs(374);

        // Powers.
        const double p1 = (sr.vq * iq + sr.vd * id) * 0.5 * rs(286) * pbase;
        const double q1 = (sr.vd * iq - sr.vq * id) * 0.5 * rs(286) * pbase;
        pout = -n * (p1 + pri);
        qout = -n * q1;

        // Power control of the speed.
        double corr = 0.0;
        if (*iswing != 1 && *ipc == 1) {
            const double sysflt = rs(170);
            const double xsys = sysflt < 0.1 * n ? 10.0 : (sysflt >= 100.0 * n ? 0.01 : n * rs(258));
            double e = (*pord - pout) * rs(260);
            e = n < 0.0001 ? e * 10000.0 : e / n;
            e = std::clamp(e, -0.8, 0.8);
            corr = (0.25 * rs(259) + xsys) * e * rs(257);
        }
        rs(292) = corr;

        // Phase currents.
        const double s = std::sin(th2), c = std::cos(th2);
        const double ialpha = s * iq + c * id;
        const double ibeta = s * id - c * iq;
        const double ia = -n * cbase * ialpha;
        const double ib_part = kHalfSqrt3 * (-n * cbase * ibeta);
        const std::array<double, 3> iph = {ia, -0.5 * ia + ib_part, -0.5 * ia - ib_part};

        // Interface.
        double nx = rs(174);
        if (n > 1.05 * nx || n < 0.95 * nx) {
            nx = n;
            rs(174) = n;
            retriangulate = true;
        }
        gm = nx * (gx + gi);
        for (int k = 0; k < 3; ++k) {
            const double h = rs(370) * rs(371 + k) - nx * rs(369) * v[k];
            rs(371 + k) = h;
            jm[k] = iph[k] - n * i0 + nx * gx * v[k] - h;
            rs(7 + k) = iph[k] - n * i0 - nx * gi * v[k];
        }
    }

    // 14. Network interface.
    const double gtot = gm + gs + rs(174) * rs(368);
    for (int k = 0; k < 3; ++k) {
        const Int node = nodes[k];
        s0_.GNORT(node, ss) += gtot;
        double inj = jm[k] + jsrc[k];
        if (first && std::fabs(inj) < 1e-9) inj = 1e-9;
        s0_.CNORT(node, ss) += inj;
        int4_.CNORTS(node, ss) += (gs - gsprev) * eprev[k];
        if (first) s0_.NORTF(node, ss) = kTrue;
        if (retriangulate && node < s8_.MXINV(ss)) s8_.MXINV(ss) = node;
    }

    // 15-17. Outputs.
    double tout;
    double wpu_out = 0.0;
    if (machine_on) {
        *speed = wnew;
        *p = pout + pzero;
        *q = qout;
        *theta = th2;
        *ldang = out_ldang;
        *ifld = out_ifld;
        tout = out_te;
        *ion = 1;
        *iswon = *iswing >= 1 ? 1 : 0;
        wpu_out = wnew * rs(286);
    } else {
        *ifld = rs(265) * rs(302);
        *speed = wb;
        *p = pf;
        *q = qf;
        double tel = 0.0;
        if (n >= 0.0001) {
            const double pp = pf * rs(260) / n + pri * rs(260);
            const double qq = -qf * rs(260) / n;
            const double i = std::hypot(pp, qq) / std::max(vs / vbase, 0.5);
            tel = (pf / n + pri) * rs(260) + i * i * rs(26);
        }
        tout = tel;
        *vneut = *ineut = *ldang = *theta = 0.0;
        *ion = 0;
        *iswon = 0;
    }
    *te = tout;
    double tf;
    if (time > trampv + 0.025) {
        tf = rs(346) * rs(348) + rs(345) * (tout + rs(347));
        rs(347) = tout;
        rs(348) = tf;
    } else {
        tf = tout;
        rs(347) = tout;
        rs(348) = tout;
    }
    *tefilt = tf;
    const double tloss = rs(22);
    *tmbal = machine_on ? tf + wpu_out * (0.8 * tloss * std::fabs(wpu_out) + 0.2 * tloss) : tf + tloss;
    if (*ifmode == 1) *ifld /= rs(265);

    // 18. Read-outs.
    *r1 = readout(*k1);
    *r2 = readout(*k2);
    *r3 = readout(*k3);
    *r4 = readout(*k4);
    *r5 = readout(*k5);
    *r6 = readout(*k6);

    // 19.
    s2_.NEXC += kRecordSlots;
    return 0;
}

int e_findva__(const double* p, const double* q, const double* v, const double* angle, const double* r,
               const double* x, double* e, double* eang) {
    const double a = *v * *v + *p * *r + *q * *x;
    const double c = *q * *r - *p * *x;
    *e = *v == 0.0 ? 0.0 : std::sqrt(a * a + c * c) / std::fabs(*v);
    if (a == 0.0) {
        const double half_pi = 1.570796326794897;
        *eang = *angle - (c > 0.0 ? half_pi : (c < 0.0 ? -half_pi : 0.0));
    } else {
        *eang = *angle - std::atan(c / a);
    }
    return 0;
}

int e_cpfsync__(const double* p, const double* q, const double* v, const double* angle, const double* scale,
                double* emag, double* eang) {
    auto f = claim_storf(2);
    if (is_true(s1_.DATAINIT)) {
        const double r = s1_.DELT * (-0.08485) + 0.001015;
        const double x = s1_.DELT * 5.103 - 0.000398152;
        double e = 0.0, a = 0.0;
        e_findva__(p, q, v, angle, &r, &x, &e, &a);
        f(1) = *scale * e;
        f(2) = a;
    }
    *emag = f(1);
    *eang = f(2);
    return 0;
}

int xtrf1_(const double* va, const double* vb, const double* vc, double* valpha, double* vbeta) {
    const AxisVoltages a = transform(266, {*va, *vb, *vc});
    *valpha = a.alpha;
    *vbeta = a.beta;
    return 0;
}

int xtrf2_(const double* va, const double* vb, const double* vc, double* valpha, double* vbeta) {
    const AxisVoltages a = transform(272, {*va, *vb, *vc});
    *valpha = a.alpha;
    *vbeta = a.beta;
    return 0;
}

Int fndzon_(const double* im) { return find_zone(*im); }

double dflux_(const double* id, const double* im, const Int* zone) { return d_flux(*id, *im, *zone); }

int dltcrt_(const double* c, const double* valpha, const double* vbeta, const double* eterm, const double* m,
            const double* theta, const double* omega, const double* delt, double* dc, double* vd, double* vq) {
    Currents cc;
    for (int k = 0; k < 6; ++k) cc[k] = c[k];
    const Increment r = increments(cc, {*valpha, *vbeta}, *eterm, *m, *theta, *omega, *delt);
    for (int k = 0; k < 6; ++k) dc[k] = r.d[k];
    *vd = r.vd;
    *vq = r.vq;
    return 0;
}

int macslv_(const double* va, const double* vb, const double* vc, const double* ef, const double* m,
            const double* two, const double* delt, const double* omega, const double* theta1,
            const double* theta2, double* c, double* vd, double* vq) {
    Currents c0;
    for (int k = 0; k < 6; ++k) c0[k] = c[k];
    if (!(*two > 0.5)) c0[5] = 0.0;
    const StepResult r = solve_axes({*va, *vb, *vc}, *ef, *m, *delt, *omega, *theta1, *theta2, c0);
    for (int k = 0; k < 6; ++k) c[k] = r.c[k];
    *vd = r.vd;
    *vq = r.vq;
    return 0;
}
}
