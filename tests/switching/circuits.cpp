/*
 * Builds test circuits by writing straight into the shared network records, and advances a
 * separate reference model of one R-L circuit without touching those records. The builders rely on
 * order: new_subsystem clears everything, so branches are added after it. In the reference model,
 * step drives the rest: history fixes the history term, solve gives a full-interval solution, and
 * take moves the state all or part of the way to it.
 */
#include "circuits.h"

#include <algorithm>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "network/records.h"
#include "support/network_records.h"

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

Int add_rl(Int f, Int t, double r, double l, double e) { return add_rlc_branch(1, f, t, r, l, 0.0, kStep, e); }

Int add_switch(Int f, Int t, double g_on, double g_off, bool closed, Int iorv, double level) {
    const Int b = add_switch_branch(1, f, t, closed ? g_on : g_off);
    auto& br = branches_;
    br.GEQON(b, 1) = g_on;
    br.GEQOFF(b, 1) = g_off;
    br.OPENBR(b, 1) = to_logical(!closed);
    int1_.IORV(b, 1) = iorv;
    br.SWLVL(b, 1) = level;
    // A fraction of 1.5 lies beyond the interval, so the switch starts with no event pending.
    int1_.SWFRAC(b, 1) = 1.5;
    return b;
}

Int add_arrester(double level) {
    constexpr Int kBase = 100;
    new_subsystem(1);
    options_.INTERPOLATE(1) = kTrue;
    // The open-conductance slot carries the storage offset here: conductances go to 101-103,
    // source voltages to 104-106 and the four breakpoints to 107-110.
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
    // Must follow a history() call, which leaves the two ends in eta_prev_ and eta_.
    if (restore) eta_ = eta_prev_ + (eta_ - eta_prev_) * x;
}

void SwitchedRl::step(double e, double ed, bool start, const std::vector<Stop>& stops) {
    double covered = 0.0;
    // The source over a solution from the last accepted instant: its end
    // value extrapolated by the part of the step already covered; at an
    // instant, the value interpolated to it.
    auto regular = [&] { return e + (e - ed) * covered; };
    // With ed = 0, e = 10 and covered = 0.4, this gives 4 and regular() gives 14.
    auto instant = [&] { return ed + (e - ed) * covered; };
    if (start) take(solve(ed), 1.0, false);
    history();
    for (const Stop& stop : stops) {
        // Each solution spans a full interval from the last stop, so the fraction is measured from
        // there: stops at 0.4 and 0.7 take 0.4, then 0.3.
        take(solve(regular()), stop.at - covered, true);
        covered = stop.at;
        if (!stop.half) {
            g_ = stop.g;
            take(solve(instant()), 1.0, false);
        }
        history();
    }
    // Lands on the step's end: from 4 towards 14, the remaining 0.6 gives 10.
    take(solve(regular()), 1.0 - covered, covered > 0.0);
}

}  // namespace korva::test
