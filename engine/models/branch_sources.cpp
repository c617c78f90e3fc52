// Voltage sources writing EBR of source branches (see branch_sources.h).
#include "models/branch_sources.h"

#include <cmath>
#include <cstdlib>

#include "casefiles/services.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/storage_claim.h"
#include "network/records.h"

namespace korva {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 2.094395102393195;   // 120 degrees
constexpr double kDeltaShift = 0.523598776;    // 30 degrees
constexpr double kSqrt3 = 1.732050807568877;
constexpr double kThreeCycles = 18.84955592;   // 6 pi: three cycles in rad
constexpr double kPerThreeCycles = 0.053051648;  // 1 / (6 pi)

bool first_step() { return is_true(s1_.DATAINIT); }

double sign_of(Int br) { return br < 0 ? -1.0 : 1.0; }

// The branches as given; a negative number is refused, since these sources
// write EBR at the number they were handed.
void check_branches(std::string_view routine, Int ss, std::initializer_list<Int> brs) {
    check_subsystem(routine, ss);
    for (Int b : brs) check_branch(routine, b, ss);
}

// EBR of the three branches from one angle a: A at a, B 120 degrees behind,
// C 120 degrees ahead, each scaled by its sign.
void write_three(Int ss, Int bra, Int brb, Int brc, double a, double v, double sa = 1.0, double sb = 1.0,
                 double sc = 1.0) {
    branches_.EBR(bra, ss) = std::sin(a) * v * sa;
    branches_.EBR(brb, ss) = std::sin(a - kThird) * v * sb;
    branches_.EBR(brc, ss) = std::sin(a + kThird) * v * sc;
}

// The ramped magnitude of ebr3p2_/ebr1p2_ from their one STOR slot.
double ramped_magnitude(std::string_view routine, Int ss, std::initializer_list<Int> brs, double mag,
                        double tramp) {
    const StorView<double> s = claim_stor(1);
    if (first_step_of_run()) check_branches(routine, ss, brs);
    if (first_step() && tramp > s1_.DELT) s(1) = 1.0 / tramp;
    return s1_.TIME < tramp ? mag * s1_.TIME * s(1) : mag;
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" double e_omegaref__(const double* w) {
    const StorView<double> f = claim_storf(2);
    double theta = 0.0;
    if (!first_step()) {
        const double dt = s1_.TIME - f(1);
        theta = f(2) + dt * *w;
    }
    f(1) = s1_.TIME;
    if (theta > kTwoPi) {
        theta -= kTwoPi;
    } else if (theta < 0.0) {
        theta += kTwoPi;
    }
    f(2) = theta;
    return theta;
}

extern "C" int esys1_(const Int* nss, const Int* bra, const Int* brb, const Int* brc, const double* mag,
                      const double* f, const double* phase) {
    const StorView<double> s = claim_stor(1);
    const Int ss = std::abs(*nss);
    // A negative branch number inverts that phase; its magnitude is checked.
    if (first_step_of_run()) check_branches("ESYS1", ss, {std::abs(*bra), std::abs(*brb), std::abs(*brc)});
    if (first_step()) s(1) = -s1_.DELT * *f;
    const double w = std::fabs(*f);
    double theta = s(1) + s1_.DELT * w;
    double v = *mag;
    if (*f < 0.0 && s1_.TIME < kThreeCycles / w) v = *mag * s1_.TIME * w * kPerThreeCycles;
    if (theta > kTwoPi) theta -= kTwoPi;
    s(1) = theta;

    double a = theta + *phase;
    if (*nss <= 0) {
        a += kDeltaShift;
        v *= kSqrt3;
    }
    write_three(ss, std::abs(*bra), std::abs(*brb), std::abs(*brc), a, v, sign_of(*bra), sign_of(*brb),
                sign_of(*brc));
    return 0;
}

extern "C" int ebr3p2_(const Int* ss, const Int* bra, const Int* brb, const Int* brc, const double* mag,
                       const double* w, const double* phase, const double* tramp) {
    const double v = ramped_magnitude("EBR3P2", *ss, {*bra, *brb, *brc}, *mag, *tramp);
    const double a = e_omegaref__(w) + *phase;
    write_three(*ss, *bra, *brb, *brc, a, v);
    return 0;
}

extern "C" int ebr1p2_(const Int* ss, const Int* brn, const double* mag, const double* w, const double* phase,
                       const double* tramp, const Int* idc) {
    const double v = ramped_magnitude("EBR1P2", *ss, {*brn}, *mag, *tramp);
    const double a = e_omegaref__(w) + *phase;
    branches_.EBR(*brn, *ss) = *idc != 0 ? v : v * std::sin(a);
    return 0;
}
