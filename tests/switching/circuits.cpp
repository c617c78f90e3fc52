#include "circuits.h"

#include <algorithm>

#include "casefiles/branches.h"
#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network_solver/network_fixture.h"

namespace korva::test {

void new_subsystem(Int nodes) {
    reset_network_records();
    s1_.DELT = kStep;
    int2_.NSS = 1;
    s0_.NBUS(1) = nodes;
}

void at_step(Int n) {
    ctrl_.NSTEP = n;
    s1_.TIME = n * kStep;
    s1_.DATAINIT = s1_.RUNINIT = to_logical(n == 0);
    s1_.MAINPASS = kTrue;
}

Int add_rl(Int f, Int t, double r, double l, double e) {
    const Int b = ++int2_.NBR(1);
    const CompanionTerms k = companion_terms(r, l, kNoCapacitor, kStep);
    auto& br = branches_;
    br.IEF(b, 1) = f;
    br.IET(b, 1) = t;
    br.RESISTOR(b, 1) = to_logical(r > 0.0);
    br.INDUCTOR(b, 1) = to_logical(l > 0.0);
    br.SOURCE(b, 1) = to_logical(e != 0.0);
    br.G2L(b, 1) = k.G2L;
    br.G2C(b, 1) = k.G2C;
    br.GEQ(b, 1) = br.GEQD(b, 1) = k.Geq;
    br.RLG(b, 1) = k.RLG;
    br.RCG(b, 1) = k.RCG;
    br.RCL(b, 1) = k.RCL;
    br.RSC(b, 1) = k.RSC;
    br.RSL(b, 1) = k.RSL;
    br.EBR(b, 1) = br.EBRD(b, 1) = e;
    if (f == 0 || t == 0) {
        s0_.GM(f + t, f + t, 1) += k.Geq;
    } else {
        s0_.GM(f, t, 1) += k.Geq;
        s0_.GM(t, f, 1) += k.Geq;
        s0_.GM(f, f, 1) += k.Geq;
        s0_.GM(t, t, 1) += k.Geq;
        fill_.NZMAP(f, t, 1) = fill_.NZMAP(t, f, 1) = 1;
    }
    return b;
}

Int add_switch(Int f, Int t, double g_on, double g_off, bool closed, Int iorv, double level) {
    const Int b = ++int2_.NBR(1);
    auto& br = branches_;
    br.SWBR(++br.NSWBR(1), 1) = b;
    br.SWITCH(b, 1) = kTrue;
    br.IEF(b, 1) = f;
    br.IET(b, 1) = t;
    br.GEQON(b, 1) = g_on;
    br.GEQOFF(b, 1) = g_off;
    br.GEQ(b, 1) = br.GEQD(b, 1) = closed ? g_on : g_off;
    br.OPENBR(b, 1) = to_logical(!closed);
    int1_.IORV(b, 1) = iorv;
    br.SWLVL(b, 1) = level;
    int1_.SWFRAC(b, 1) = 1.5;
    if (f != 0 && t != 0) fill_.NZMAP(f, t, 1) = fill_.NZMAP(t, f, 1) = 1;
    return b;
}

Int add_arrester(double level) {
    constexpr Int kBase = 100;
    new_subsystem(1);
    options_.INTERPOLATE(1) = kTrue;
    const Int b = add_switch(1, 0, kArresterG[0], kBase, true, 5, level);
    branches_.EBROFF(b, 1) = 3;
    for (int k = 0; k < 3; ++k) {
        s2_.STOR(kBase + 1 + k) = kArresterG[k];
        s2_.STOR(kBase + 4 + k) = kArresterE[k];
    }
    for (int k = 0; k < 4; ++k) s2_.STOR(kBase + 7 + k) = k;
    return b;
}

int count_containing(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

SwitchedRl::SwitchedRl(double rs, double r, double l, double g_switch)
    : gs_(1.0 / rs), grl_(1.0 / (r + 2.0 * l / kStep)), rl_(2.0 * l / kStep), g_(g_switch) {}

// The node equations with the inductor replaced by its trapezoidal
// companion over one interval: i = (v2 + eta) / (R + 2L/dt).
SwitchedRl::Solution SwitchedRl::solve(double e) const {
    const double a11 = gs_ + g_, a12 = -g_, a22 = g_ + grl_;
    const double b1 = gs_ * e, b2 = -grl_ * eta_;
    const double det = g_ * (gs_ + grl_) + gs_ * grl_;  // a11 a22 - a12^2, free of cancellation
    Solution s;
    s.v1 = (b1 * a22 - a12 * b2) / det;
    s.v2 = (a11 * b2 - a12 * b1) / det;
    s.i = grl_ * (s.v2 + eta_);
    s.vl = rl_ * s.i - eta_;
    return s;
}

void SwitchedRl::history() {
    eta_prev_ = eta_;
    eta_ = rl_ * i + vl;
}

void SwitchedRl::take(const Solution& s, double x, bool restore) {
    v1 += (s.v1 - v1) * x;
    v2 += (s.v2 - v2) * x;
    i += (s.i - i) * x;
    vl += (s.vl - vl) * x;
    if (restore) eta_ = eta_prev_ + (eta_ - eta_prev_) * x;
}

void SwitchedRl::step(double e, double ed, bool start, const std::vector<Stop>& stops) {
    double covered = 0.0;
    // The source over a solution from the last accepted instant: its end
    // value extrapolated by the part of the step already covered; at an
    // instant, the value interpolated to it.
    auto regular = [&] { return e + (e - ed) * covered; };
    auto instant = [&] { return ed + (e - ed) * covered; };
    if (start) take(solve(ed), 1.0, false);
    history();
    for (const Stop& stop : stops) {
        take(solve(regular()), stop.at - covered, true);
        covered = stop.at;
        if (!stop.half) {
            g_ = stop.g;
            take(solve(instant()), 1.0, false);
        }
        history();
    }
    take(solve(regular()), 1.0 - covered, covered > 0.0);
}

}  // namespace korva::test
