/*
 * Sets up a one-subsystem network in the engine's global records, advances it and fits phasors to
 * sampled waveforms. new_app_network comes first, because app_branch passes on the DELT it stores.
 * Branches follow, then one app_step per time step; app_v reads the node voltages as the latest
 * step left them.
 */
#include "apparatus_network.h"

#include <cmath>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "network/records.h"
#include "network/routines.h"
#include "support/fake_case.h"
#include "support/network_records.h"

namespace korva::test {

void new_app_network(Int nodes, double delt) {
    reset_network_records();
    reset_fake_case();
    s1_.DELT = delt;
    s1_.FINTIM = 10.0;
    int2_.NSS = 1;
    s0_.NBUS(kAppSs) = nodes;
    options_.INTERPOLATE(kAppSs) = kTrue;
    options_.EXTRAPOLATE(kAppSs) = kTrue;
    options_.REMOVE_CHATTER(kAppSs) = kTrue;
}

Int app_branch(Int f, Int t, double r, double l, double c_uF) {
    return add_rlc_branch(kAppSs, f, t, r, l, c_uF, s1_.DELT);
}

Int app_model_branch(Int f, Int t, double geq) {
    const Int b = add_switch_branch(kAppSs, f, t, geq);
    branches_.DEFRDBR(b, kAppSs) = kTrue;
    branches_.RESISTOR(b, kAppSs) = kTrue;
    // Equal on and off values keep the conductance at geq whichever state the switch is in.
    branches_.GEQON(b, kAppSs) = branches_.GEQOFF(b, kAppSs) = geq;
    int1_.IORV(b, kAppSs) = 0;
    return b;
}

Int app_switch_branch(Int f, Int t, double geq) {
    const Int b = add_switch_branch(kAppSs, f, t, geq);
    branches_.OPENBR(b, kAppSs) = kTrue;
    return b;
}

void app_step(Int n, const std::function<void()>& dsdyn, bool resumed) {
    ctrl_.NSTEP = n;
    // Taken from n rather than summed, so rounding does not build up over a long run.
    s1_.TIME = n * s1_.DELT;
    // A resumed step sets RUNINIT but not DATAINIT, even at n = 0, so korva_buildgm__ below is
    // skipped.
    s1_.DATAINIT = to_logical(n == 0 && !resumed);
    s1_.RUNINIT = to_logical(n == 0 || resumed);
    korva_resetdsd__();
    s1_.MAINPASS = kTrue;
    dsdyn();
    if (is_true(s1_.DATAINIT)) korva_buildgm__();
    intsolvi_();
}

// Node 0 is ground and reads 0 V.
double app_v(Int node) { return node > 0 ? s0_.VNODE(node, kAppSs) : 0.0; }

// x needs at least as many samples as t. For x = sin(wt) the fit gives a = 1 for the sine term
// alone, so the result is -j.
std::complex<double> phasor_of(const std::vector<double>& t, const std::vector<double>& x, double w) {
    // Normal equations of x ~ a cos(wt) + b sin(wt) + d.
    double m[3][4] = {};
    for (std::size_t k = 0; k < t.size(); ++k) {
        const double f[3] = {std::cos(w * t[k]), std::sin(w * t[k]), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += f[i] * f[j];
            m[i][3] += f[i] * x[k];
        }
    }
    // Elimination without row exchanges: over whole periods the diagonal is about N/2, N/2, N for
    // N samples, so the pivots stay well above zero. An empty t or w = 0 would give a zero pivot.
    for (int i = 0; i < 3; ++i) {
        for (int r = i + 1; r < 3; ++r) {
            const double q = m[r][i] / m[i][i];
            for (int j = i; j < 4; ++j) m[r][j] -= q * m[i][j];
        }
    }
    double sol[3];
    for (int i = 2; i >= 0; --i) {
        double s = m[i][3];
        for (int j = i + 1; j < 3; ++j) s -= m[i][j] * sol[j];
        sol[i] = s / m[i][i];
    }
    // a cos + b sin = Re((a - j b) e^{jwt})
    return {sol[0], -sol[1]};
}

}  // namespace korva::test
