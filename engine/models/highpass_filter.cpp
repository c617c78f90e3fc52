// Damped high-pass filter (see highpass_filter.h).
#include "models/highpass_filter.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/storage_claim.h"
#include "models/harm_registry.h"
#include "network/records.h"

namespace korva {
namespace {

// Runs a series capacitor and a parallel R-L pair as one conductance with one history current. A
// start from data derives the companion terms in the claimed slots and stamps them into the
// network; later steps and a resumed run reuse those slots. Each call takes the filter current
// from the history current still in slot 9, then lets advance() replace it, then injects the new
// one, and this order must be kept. The node form and the branch form differ in where G goes and
// how the current is found.
constexpr double kTwoPi = 6.283185307179586;
constexpr Int kFilterKind = 5;

struct Rlc {
    double r, l, c;  // ohm, H, F
};

// A NaN fails the comparison with zero, so it is refused along with infinities, zero and negative
// values.
bool usable(double x) { return x > 0.0 && std::isfinite(x); }

void refuse_values(std::string_view routine, const Rlc& v) {
    fio::write_list(io_.IUOUT, {std::string(routine) + ": the filter needs R, L and C above zero; R =", v.r,
                                " ohm, L =", v.l, " H, C =", v.c, " F"});
    quit(routine, 0);
}

// The companion terms of slots 1..6 for the filter values; slots 7.. := 0.
template <typename View>
void set_up(const View& s, int slots, const Rlc& v) {
    // With DELT = 50 us, R = 100 ohm, L = 10 mH and C = 50 uF: rc = 0.5, rl = 400, a1 = 80 and G =
    // 1/80.5 = 0.01242 S. Slots 5 and 6 add up to 1, so the history current is a weighted mean of
    // slots 7 and 8.
    const double delt = s1_.DELT;
    const double rc = delt / (2.0 * v.c);
    const double rl = 2.0 * v.l / delt;
    const double a1 = v.r * rl / (v.r + rl);
    const double g = 1.0 / (rc + a1);
    s(1) = g;
    s(2) = rc;
    s(3) = 1.0 / rc;
    s(4) = 1.0 / v.r - 1.0 / rl;
    s(5) = rc * g;
    s(6) = a1 * g;
    for (int k = 7; k <= slots; ++k) s(k) = 0.0;
}

// One step of the companion model for filter current c (into the positive
// end) and filter voltage vf; leaves the new history current in slot 9.
template <typename View>
void advance(const View& s, double c, double vf) {
    // The capacitor itself carries -c, hence the sign. Slot 7 is read here before the next line
    // renews it.
    const double vc = (s(7) - c) * s(2);
    s(7) = vc * s(3) - c;
    s(8) = (vf - vc) * s(4) + c;
    s(9) = s(5) * s(7) + s(6) * s(8);
}

double node_voltage(Int n, Int ss) { return n > 0 ? s0_.VNODE(n, ss) : 0.0; }

void inject(Int np, Int nn, Int ss, double h) {
    if (np > 0) s0_.CNORT(np, ss) += h;
    if (nn > 0) s0_.CNORT(nn, ss) -= h;
}

void mark_norton(Int np, Int nn, Int ss) {
    if (np > 0) s0_.NORTF(np, ss) = kTrue;
    if (nn > 0) s0_.NORTF(nn, ss) = kTrue;
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" int hp15_(const Int* ss_arg, const Int* np_arg, const Int* nn_arg, const double* f0, const double* fn,
                     const double* qf, const double* qmvar, const double* vkv, double* i) {
    const StorView<double> s = claim_stor(15);
    const Int ss = *ss_arg, np = *np_arg, nn = *nn_arg;
    if (first_step_of_run()) {
        check_subsystem("HP15", ss);
        check_node("HP15", np, ss);
        check_node("HP15", nn, ss);
    }
    if (is_true(s1_.DATAINIT)) {
        Rlc v{};
        if (*f0 > 0.0) {
            // MVAr over kV squared is siemens: 100 MVAr at 100 kV and 50 Hz gives 0.01 S, so C =
            // 31.83 uF. Tuned to 500 Hz, L = 3.183 mH, and R is 10 ohm times the quality factor.
            v.c = *qmvar / (*vkv * *vkv * kTwoPi * *f0);
            const double wn = kTwoPi * *fn;
            v.l = 1.0 / (wn * wn * v.c);
            v.r = v.l * wn * *qf;
        } else {
            v = {-*f0, *fn, *qf * 1e-6};
        }
        if (!usable(v.r) || !usable(v.l) || !usable(v.c)) refuse_values("HP15", v);
        set_up(s, 15, v);
        if (np != 0 && nn != 0) {
            s0_.GM(np, nn, ss) += s(1);
            s0_.GM(nn, np, ss) = s0_.GM(np, nn, ss);
            fill_.NZMAP(np, nn, ss) = fill_.NZMAP(nn, np, ss) = 1;
        }
        add_harm_entry(kFilterKind, ss, {np, nn}, {v.r, v.l, v.c, 0.0});
        mark_norton(np, nn, ss);
    }
    // True when exactly one end is grounded; the sum is then the number of the other node.
    if ((np == 0) != (nn == 0)) s0_.GNORT(np + nn, ss) += s(1);
    const double vf = node_voltage(np, ss) - node_voltage(nn, ss);
    const double current = s(9) - vf * s(1);
    s(10) = current;
    *i = current;
    advance(s, current, vf);
    inject(np, nn, ss, s(9));
    return 0;
}

extern "C" int hp15_b__(const Int* ss_arg, const Int* brn_arg, const double* r, const double* l, const double* c) {
    const StorView<double> s = claim_storf(10);
    const Int ss = *ss_arg, brn = *brn_arg;
    const Int b = std::abs(brn);
    if (first_step_of_run()) {
        check_subsystem("HP15_B", ss);
        check_branch("HP15_B", b, ss);
    }
    const Int from = branches_.IEF(b, ss), to = branches_.IET(b, ss);
    const Int np = brn > 0 ? from : to;
    const Int nn = brn > 0 ? to : from;
    if (is_true(s1_.DATAINIT)) {
        const Rlc v{*r, *l, *c * 1e-6};
        if (!usable(v.r) || !usable(v.l) || !usable(v.c)) refuse_values("HP15_B", v);
        set_up(s, 10, v);
        branches_.GEQ(b, ss) = s(1);
        harm_branch__.BRANCH_R(b, ss) = 1.0 / s(1);  // rc + a1
        add_harm_entry(kFilterKind, ss, {np, nn}, {v.r, v.l, v.c, static_cast<double>(brn)});
        mark_norton(np, nn, ss);
    }
    const double vf = node_voltage(np, ss) - node_voltage(nn, ss);
    const double cbr = branches_.CBR(b, ss);
    // CBR stands where hp15_ uses G times the voltage. It counts along the branch's own direction,
    // so its sign turns when brn exchanges the ends.
    const double current = brn > 0 ? s(9) - cbr : s(9) + cbr;
    s(10) = -current;
    advance(s, current, vf);
    inject(np, nn, ss, s(9));
    return 0;
}
