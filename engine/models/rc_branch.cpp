// Series R-C branches set up by models (see rc_branch.h).
//
// With r_c = DELT/(2C) (C in farad, DELT * 500000 / C for C in microfarad)
// the trapezoidal branch has G = 1/(R + r_c), G2C = 1/r_c, RCG = G r_c and
// RSL = G r_c R; without the capacitor G = 1/R.  The other companion terms
// belong to an inductor and are cleared.
#include "models/rc_branch.h"

#include <algorithm>
#include <cmath>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"

namespace korva {
namespace {

constexpr double kNoCapacitance = 1e-12;  // microfarad

// Takes a conductance change of a branch held in GM into the matrix: the
// readers' form keeps +g off the diagonal and only what joins a node to
// ground on it (completed on the first step of a start from data).
void restamp(Int brn, Int ss, double dg) {
    const Int f = branches_.IEF(brn, ss);
    const Int t = branches_.IET(brn, ss);
    if (f == 0 || t == 0) {
        const Int n = f + t;
        if (n != 0) s0_.GM(n, n, ss) += dg;
        return;
    }
    s0_.GM(f, t, ss) += dg;
    s0_.GM(t, f, ss) = s0_.GM(f, t, ss);
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" int rcbranch_(const Int* ss_arg, const Int* br_arg, const double* r_arg, const double* c_arg) {
    if (!is_true(s1_.DATAINIT)) return 0;
    const Int ss = *ss_arg;
    const Int brn = *br_arg;
    check_subsystem("RCBRANCH", ss);
    check_branch("RCBRANCH", brn, ss);
    const double r = *r_arg;
    const double c = *c_arg;
    auto& b = branches_;

    double g = 0.0;
    const bool capacitor = c >= kNoCapacitance;
    const double rc = capacitor ? s1_.DELT * 500000.0 / c : 0.0;
    if (!(r + rc > 0.0) || !std::isfinite(r + rc)) {
        fio::write_list(io_.IUOUT, {"RCBRANCH: no finite conductance for R =", r, " ohm and C =", c, " uF"});
        quit("RCBRANCH", 0);
    }
    g = 1.0 / (r + rc);
    if (capacitor) {
        b.G2C(brn, ss) = 1.0 / rc;
        b.RCG(brn, ss) = g * rc;
        b.RSL(brn, ss) = g * rc * r;
        b.CAPACITR(brn, ss) = kTrue;
        harm_branch__.BRANCH_C(brn, ss) = c * 1e-6;
    } else {
        b.G2C(brn, ss) = 0.0;
        b.RCG(brn, ss) = 0.0;
        b.RSL(brn, ss) = 0.0;
        b.CAPACITR(brn, ss) = kFalse;
    }
    b.RLG(brn, ss) = b.RCL(brn, ss) = b.RSC(brn, ss) = b.G2L(brn, ss) = 0.0;

    // A branch of the matrix (neither switch nor ideal) carries its old
    // conductance in GM: the solution must see the new one.
    if (!is_true(b.SWITCH(brn, ss)) && !is_true(b.IDEALBR(brn, ss))) restamp(brn, ss, g - b.GEQ(brn, ss));
    if (brn <= int2_.NBR(ss)) {
        const Int low = std::min(b.IEF(brn, ss) == 0 ? b.IET(brn, ss) : b.IEF(brn, ss),
                                 b.IET(brn, ss) == 0 ? b.IEF(brn, ss) : b.IET(brn, ss));
        if (low > 0 && low < s8_.MXINV(ss)) s8_.MXINV(ss) = low;
    }
    b.GEQ(brn, ss) = b.GEQD(brn, ss) = b.GEQON(brn, ss) = b.GEQOFF(brn, ss) = g;
    b.RESISTOR(brn, ss) = kTrue;
    b.INDUCTOR(brn, ss) = kFalse;
    harm_branch__.BRANCH_R(brn, ss) = r;
    return 0;
}
