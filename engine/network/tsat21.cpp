// The saturable three-phase transformer (see tsat21.h).
//
// Each call claims 21 STOR slots, s = NEXC on entry, slot k = STOR(s + k):
//   s+1  unused                     s+2  curve term 4 aa al
//   s+3  0.5 / al                   s+4  current offset i0 (i(0) = 0)
//   s+5  knee flux fyk (kV s)       s+6  unused
//   s+7  DELT / 2                   s+8  flux decay factor d
//   s+9  current limit 1.2 cim (kA) s+10 the V of the curve constants
//   s+11, s+13, s+15  flux of windings A, B, C (kV s)
//   s+12, s+14, s+16  decayed voltage u of A, B, C of the last call (kV)
//   s+17 .. s+19      magnetising current of A, B, C (kA), positive from
//                     the first node through the winding to the second
//   s+20 1 - a^2 and s+21 a / sqrt(3), the weights of the voltage advance
//        by a = 2 pi F DELT (0 unless all three windings are in use).
//
// The curve: i(lambda) = (f1 + sqrt(f1^2 + 4 aa al)) / (2 al) - i0 with
// f1 = |lambda| - fyk, odd in lambda, zero at zero flux, of slope 1/al (the
// air-core inductance) far above the knee; aa is chosen so that the rated
// peak flux gives about the peak magnetising current.
//
// Reads: VNODE, NBUS (s0_), IEF/IET (branches_), DELT, DATAINIT, RUNINIT (s1_).
// Writes: the 21 slots, CNORT and NORTF (s0_) of the winding nodes, and
//   through rcbranch_ the damping branches of tsat21b_.
// Refuses (ends the run under "TSAT21" or "TSAT21B"): a subsystem or branch
//   number out of range; S, V or F not positive, or XAIR and IMAG for which
//   the curve has no solution, when the curve constants are computed; no
//   winding in use on the first call of a run, a run resumed from a
//   snapshot included (message 403 with the routine's name, after the lines
//   that show the winding nodes).
#include "network/tsat21.h"

#include <cmath>
#include <string>
#include <string_view>

#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/routines.h"
#include "kernel/storage_claim.h"
#include "models/rc_branch.h"
#include "network/records.h"

namespace korva {
namespace {

constexpr int kSlots = 21;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.414213562373095;
constexpr double kThird = 0.333333333333333;
constexpr double kInvSqrt3 = 0.577350269189626;

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

struct Arguments {
    Int nodes[3][2];
    Int ss;
    double s, v, xair, vknee, f, tc, imag, nll;
    Int enable;
};

// Winding k (0-based) is in use when its nodes are nodes of the subsystem
// and not both ground.
bool in_use(const Arguments& a, int k) {
    const Int n1 = a.nodes[k][0];
    const Int n2 = a.nodes[k][1];
    const Int nbus = s0_.NBUS(a.ss);
    return n1 >= 0 && n2 >= 0 && !(n1 == 0 && n2 == 0) && n1 <= nbus && n2 <= nbus;
}

double decay_factor(double tc) {
    if (tc > 5.0) return 0.1;
    if (tc >= 0.01) return 0.5 / tc;
    if (tc >= -1e-8) return 0.0;
    // A time constant below DELT/4 in magnitude would make the flux
    // recursion grow: it is held there.
    return 0.5 / std::max(std::fabs(tc), s1_.DELT / 4.0);
}

// The curve constants for the present arguments into the slots.
void curve_constants(const StorView<double>& s, const Arguments& a, std::string_view routine) {
    if (!(a.s > 0.0) || !(a.v > 0.0) || !(a.f > 0.0)) {
        say({std::string(routine) + ": rating S, voltage V and frequency F must be positive:", a.s, a.v, a.f});
        quit(routine, 0);
    }
    const double clo = std::max(std::fabs(a.xair), 0.002);
    const double az = a.v * a.v / (a.s * kTwoPi * a.f);
    const double al = clo * az;
    const double cmo = std::min(std::max(a.imag, 1e-5), 0.99);
    const double cim = cmo * a.s * kSqrt2 / a.v;
    const double fym = a.v * kSqrt2 / (kTwoPi * a.f);
    double kv = std::fabs(a.vknee);
    if (kv < 1.01) kv = 1.25;
    const double fyk = kv * fym;
    const double z = al / (fyk * fyk);
    const double b = (al * cim - fym) / fyk;
    const double y = (al * cim - fym + fyk) * cim;
    const double disc = b * b - 4.0 * z * y;
    const double aa = disc >= 0.0 ? -(b + std::sqrt(disc)) * 0.5 / z : 0.0;
    if (!(disc >= 0.0) || !(aa > 0.0)) {
        say({std::string(routine) + ": no saturation curve fits the air-core reactance and magnetising current:",
             a.xair, a.imag});
        quit(routine, 0);
    }
    s(2) = aa * 4.0 * al;
    s(3) = 0.5 / al;
    s(5) = fyk;
    s(4) = (-fyk + std::sqrt(fyk * fyk + s(2))) * s(3);
    s(9) = 1.2 * cim;
    s(10) = a.v;
}

// No winding of the call is in use: what to change, then message 403 with
// the routine's name, which ends the run.
[[noreturn]] void no_winding_in_use(const Arguments& a, std::string_view routine) {
    const Int nbus = s0_.NBUS(a.ss);
    say({std::string(routine) + ": none of the three windings is in use in subsystem " + std::to_string(a.ss) +
         ", which has " + std::to_string(nbus) + " nodes:"});
    std::string nodes = "winding nodes";
    for (int k = 0; k < 3; ++k) {
        nodes += std::string(k == 0 ? " " : ", ") + "ABC"[k] + " " + std::to_string(a.nodes[k][0]) + " " +
                 std::to_string(a.nodes[k][1]);
    }
    say({nodes + "; a winding needs two nodes of 0 to " + std::to_string(nbus) + ", not both 0."});
    say_resumed_from_snapshot(kNodeMapRecord, "these winding nodes");
    const Int n = 403;
    FText<72> text;
    text.assign(routine);
    outmsg_(&n, &a.ss, &a.ss, &a.ss, &a.tc, &a.tc, text.data(), text.size());
    quit(routine, 0);  // message 403 ends the run itself
}

// The whole call; `damping`: the branches of tsat21b_ (nullptr for
// tsat21_).
void run(const Arguments& a, const Int* damping, std::string_view routine) {
    const StorView<double> s = claim_stor(kSlots);
    check_subsystem(routine, a.ss);
    const bool use[3] = {in_use(a, 0), in_use(a, 1), in_use(a, 2)};
    const bool all = use[0] && use[1] && use[2];

    // On a run resumed from a snapshot the nodes come from its node map.
    if (first_step_of_run() && !use[0] && !use[1] && !use[2]) no_winding_in_use(a, routine);
    const bool setup = is_true(s1_.DATAINIT);
    if (setup) {
        s(7) = s1_.DELT * 0.5;
        s(8) = decay_factor(a.tc);
        if (damping == nullptr && a.nll > 1e-10) {
            say({"Warning - The No Load Losses specified in the"});
            say({"TSAT21 argument list are non-zero!"});
            say({"This feature has been disabled in TSAT21 because"});
            say({"the losses should be placed across each winding,"});
            say({"not to ground.  Update your NIVLO component to"});
            say({"make the NLL argument 0.0 and then put"});
            say({"resistors across each winding."});
        }
        const double angle = all ? kTwoPi * a.f * s1_.DELT : 0.0;
        s(20) = 1.0 - angle * angle;
        s(21) = angle * kInvSqrt3;
        for (int k = 0; k < 3; ++k) {
            if (!use[k]) continue;
            for (const Int n : a.nodes[k]) {
                if (n > 0) s0_.NORTF(n, a.ss) = kTrue;
            }
        }
        if (damping != nullptr) {
            const double r = a.v * 50.0 * a.v / a.s;
            const double c = s1_.DELT * 5000000.0 / r;
            for (int k = 0; k < 3; ++k) {
                if (damping[k] > 0) rcbranch_(&a.ss, &damping[k], &r, &c);
            }
        }
    }
    if (setup || std::fabs(a.v - s(10)) > 1e-6) curve_constants(s, a, routine);
    if (std::fabs(a.vknee) < 1e-6) return;

    double v[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = 0.0;
        if (!use[k]) continue;
        const Int n1 = a.nodes[k][0];
        const Int n2 = a.nodes[k][1];
        if (n1 > 0) v[k] += s0_.VNODE(n1, a.ss);
        if (n2 > 0) v[k] -= s0_.VNODE(n2, a.ss);
    }
    double w[3] = {(v[2] - v[1]) * s(21) + s(20) * v[0], (v[0] - v[2]) * s(21) + s(20) * v[1],
                   (v[1] - v[0]) * s(21) + s(20) * v[2]};
    const bool zero_sequence_out = a.xair <= 1e-6 && all;
    if (zero_sequence_out) {
        const double mean = (w[0] + w[1] + w[2]) * kThird;
        for (double& x : w) x -= mean;
    }
    const double d = s(8);
    for (int k = 1; k <= 3; ++k) {
        if (!use[k - 1]) {
            s(16 + k) = 0.0;
            continue;
        }
        const double lambda_old = s(2 * k + 9);
        const double u_old = s(2 * k + 10);
        const double u = w[k - 1] - lambda_old * d;
        const double lambda = (u + u_old) * s(7) + lambda_old;
        s(2 * k + 10) = u;
        const double f1 = std::fabs(lambda) - s(5);
        double i = (f1 + std::sqrt(f1 * f1 + s(2))) * s(3) - s(4);
        const bool hold = a.vknee < 0.0 && i >= s(9);
        if (!hold) s(2 * k + 9) = lambda;
        if (lambda < 0.0) i = -i;
        s(16 + k) = i;
    }
    if (zero_sequence_out) {
        const double mean = (s(17) + s(18) + s(19)) * kThird;
        for (int k = 17; k <= 19; ++k) s(k) -= mean;
    }
    if (a.enable == 0) {
        s(17) = s(18) = s(19) = 0.0;
        return;
    }
    for (int k = 1; k <= 3; ++k) {
        if (!use[k - 1]) continue;
        const double i = s(16 + k);
        const Int n1 = a.nodes[k - 1][0];
        const Int n2 = a.nodes[k - 1][1];
        if (n2 > 0) s0_.CNORT(n2, a.ss) += i;
        if (n1 > 0) s0_.CNORT(n1, a.ss) -= i;
    }
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int tsat21_(const Int* a1, const Int* a2, const Int* b1, const Int* b2, const Int* c1, const Int* c2, const Int* ss,
            const double* s, const double* v, const double* xair, const double* vknee, const double* f,
            const double* tc, const double* imag, const double* nll, const Int* enable) {
    const Arguments a{{{*a1, *a2}, {*b1, *b2}, {*c1, *c2}}, *ss, *s, *v, *xair, *vknee, *f, *tc, *imag, *nll, *enable};
    run(a, nullptr, "TSAT21");
    return 0;
}

int tsat21b_(const Int* bra, const Int* brb, const Int* brc, const Int* ss, const double* s, const double* v,
             const double* xair, const double* vknee, const double* f, const double* tc, const double* imag,
             const Int* enable) {
    const Int m = *ss;
    const Int br[3] = {*bra, *brb, *brc};
    check_subsystem("TSAT21B", m);
    Arguments a{{{0, 0}, {0, 0}, {0, 0}}, m, *s, *v, *xair, *vknee, *f, *tc, *imag, 0.0, *enable};
    for (int k = 0; k < 3; ++k) {
        if (br[k] == 0) continue;
        check_branch("TSAT21B", br[k], m);
        a.nodes[k][0] = branches_.IEF(br[k], m);
        a.nodes[k][1] = branches_.IET(br[k], m);
    }
    run(a, br, "TSAT21B");
    return 0;
}
}
