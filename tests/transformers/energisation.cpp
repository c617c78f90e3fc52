/*
 * Writes the data page of a saturating core with its sources, breakers and loads, then hands it to
 * run_case with a callback that drives the sources, the breakers and the core's saturation. The
 * page builders and the callbacks share one numbering: branches count in the order they are
 * written, so moving a line on a page means changing the branch numbers in the callback. The same
 * description of a switching also becomes a ReferenceCase built from the same constants, so that
 * the engine and the independent integration solve one circuit.
 */
#include "energisation.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "kernel/records.h"
#include "models/breakers.h"
#include "models/sources.h"
#include "network/switch_service.h"
#include "network/umec.h"
#include "knee_core.h"

namespace korva::test {
namespace {

// The branch of a load on winding w.
std::string load_branch(int w, Load load) {
    char ohms[32];
    std::snprintf(ohms, sizeof ohms, "%.3E", load_ohms(load));
    return " " + std::to_string(w) + " 0 R " + ohms + " /\n";
}

// The page of an energisation: the source branches first (branch j for the
// source of driven winding j, phase A, B, C), then the series impedances,
// then the loads.
std::string page_of(const Energisation& e, int& nodes) {
    const CoreShape sh = core_shape_of(e.type);
    const std::vector<int> d = driven(e);
    nodes = sh.windings + (e.behind ? static_cast<int>(d.size()) : 0);
    std::string br = "BRANCHES:\n";
    for (std::size_t j = 0; j < d.size(); ++j) {
        // Behind an impedance each source gets a node of its own after the windings: with six
        // windings and three phases, nodes 7, 8 and 9 feed windings 1, 3 and 5. Otherwise the
        // source sits on the winding's node itself.
        const int at = e.behind ? sh.windings + 1 + static_cast<int>(j) : d[j];
        br += " 0 " + std::to_string(at) + " E 0.0 /\n";
    }
    for (std::size_t j = 0; e.behind && j < d.size(); ++j) {
        br += " " + std::to_string(sh.windings + 1 + static_cast<int>(j)) + " " + std::to_string(d[j]) +
              " RL 0.5 0.01 /\n";
    }
    for (int w = 1; w <= sh.windings; ++w) {
        // Load::none leaves the winding's node without a branch, whereas Load::open still writes
        // one of 1e9 ohm.
        if (is_driven(e, w) || e.load == Load::none) continue;
        br += load_branch(w, e.load);
    }
    return br + "TRANSFORMERS:\n" + knee_core(e.type, sh.windings, sh.branches);
}

// The page of a switching: the sources (branches 1..d, at nodes nw+1 ..
// nw+d), the breakers from them to the driven windings (branches d+1 ..
// 2d), then the loads.
std::string switching_page(const Switching& s, int& nodes) {
    const CoreShape sh = core_shape_of(s.type);
    // Only the drive matters here, to share driven() and is_driven() with the plain energisation.
    const Energisation e{s.what, s.type, s.drive, s.load};
    const std::vector<int> d = driven(e);
    nodes = sh.windings + static_cast<int>(d.size());
    std::string br = "BRANCHES:\n";
    for (std::size_t j = 0; j < d.size(); ++j) br += " 0 " + std::to_string(sh.windings + 1 + static_cast<int>(j)) + " E 0.0 /\n";
    for (std::size_t j = 0; j < d.size(); ++j) {
        br += " " + std::to_string(sh.windings + 1 + static_cast<int>(j)) + " " + std::to_string(d[j]) + " S /\n";
    }
    for (int w = 1; w <= sh.windings; ++w) {
        if (is_driven(e, w) || s.load == Load::none) continue;
        br += load_branch(w, s.load);
    }
    return br + "TRANSFORMERS:\n" + knee_core(s.type, sh.windings, sh.branches, s.area);
}

// The last order at or before t wins, so the orders must be in ascending time. Closed at 0.01 and
// open at 0.03 give closed at 0.02 and open at 0.03 itself; before the first order, or with none,
// the result is open.
bool ordered_closed(const std::vector<BreakerOrder>& orders, double t) {
    bool closed = false;
    for (const BreakerOrder& o : orders) {
        if (o.time <= t) closed = o.closed;
    }
    return closed;
}

}  // namespace

CaseTrace switch_core(ScratchDir& dir, const Switching& s, double delt, bool remove_chatter, double finish,
                      const std::string& params) {
    int nodes = 0;
    const std::string page = switching_page(s, nodes);
    const int sources = static_cast<int>(driven({s.what, s.type, s.drive, s.load}).size());
    const double phase_a = s.phase;
    const std::vector<BreakerOrder> orders = s.orders;
    const bool timed = s.timed;
    auto network_side = [sources, phase_a, orders, delt, timed] {
        // The orders in force at the start of the step act in it.
        const Int icmd = ordered_closed(orders, s1_.TIME - 0.5 * delt) ? 1 : 0;
        for (int j = 0; j < sources; ++j) {
            // Breakers follow the sources on the page: with three sources, source branches 1 to 3
            // pair with breaker branches 4 to 6.
            const Int ss = 1, brn = j + 1, brk = sources + j + 1, immed = 0;
            const double tramp = 0.0, phase = phase_a - 2.0 * kEnergisePi / 3.0 * j;
            const Logical ac = kTrue;
            korva_1pvsrc__(&ss, &brn, &tramp, &ac, &kEnergiseMag, &kEnergiseOmega, &phase);
            if (!timed) {
                korva_breaker__(&ss, &brk, &kBreakerOn, &kBreakerOff, &immed, &icmd);
            } else if (is_true(s1_.DATAINIT)) {
                // Open, armed to close at the order's instant.
                constexpr std::string_view kName = "TIMED";
                const double none = 0.0;
                korva_initswbr__(&ss, &brk, &kBreakerOn, &kBreakerOff, &none, &none, kName.data(),
                                 static_cast<Len>(kName.size()));
                // Only the first order is used, so a timed switching needs at least one; front()
                // of an empty vector is undefined. The address passed is that of the closure's own
                // copy of the orders.
                korva_turnoff__(&ss, &brk, &kCheckTimed, &orders.front().time);
            }
        }
        // MODE is 1 from the first call, so saturation is never ramped in here.
        const Int mode = 1, t = 1;
        const double f = 50.0;
        umecsat5_(&mode, &t, &f);
    };
    const std::string all = (remove_chatter ? "" : " REMOVE_CHATTER = NO\n") + params;
    return run_case(dir, page, nodes, finish, network_side, all, delt, 0.0);
}

ReferenceCase reference_case(const Switching& s, double finish) {
    ReferenceCase c;
    c.type = s.type;
    const Energisation e{s.what, s.type, s.drive, s.load};
    const std::vector<int> d = driven(e);
    for (int w = 1; w <= core_shape_of(s.type).windings; ++w) {
        ReferenceWinding x;
        // A winding that is not driven gives j equal to d.size(), which clears driven. With three
        // phases, winding 3 gives j = 1 and a phase 120 degrees behind phase A.
        const auto j = std::find(d.begin(), d.end(), w) - d.begin();
        x.driven = j < static_cast<long>(d.size());
        x.phase = s.phase - 2.0 * kEnergisePi / 3.0 * static_cast<double>(j);
        // Load::none must be tested before the division, as load_ohms gives 0 for it. In kA/kV the
        // conductance is plainly 1/ohm: 1000 ohm becomes 0.001.
        x.load = x.driven || s.load == Load::none ? 0.0 : 1.0 / load_ohms(s.load);
        c.windings.push_back(x);
    }
    c.orders = s.orders;
    c.mag = kEnergiseMag;
    c.omega = kEnergiseOmega;
    c.ron = kBreakerOn;
    c.roff = kBreakerOff;
    c.finish = finish;
    c.area = s.area;
    return c;
}

// The 0 returned for Load::none means that there is no branch, not a short circuit, so callers
// must exclude that case first.
double load_ohms(Load load) {
    switch (load) {
        case Load::open: return 1e9;
        case Load::kohm: return 1000.0;
        case Load::hundred: return 100.0;
        case Load::shorted: return 0.01;
        case Load::none: break;
    }
    return 0.0;
}

// The type indexes the table directly and unchecked, so it must be 0 to 5.
CoreShape core_shape_of(int type) {
    static constexpr CoreShape kShapes[] = {{6, 15}, {6, 17}, {6, 19}, {2, 5}, {3, 7}, {4, 9}};
    return kShapes[type];
}

// The order gives the phases, as position j sets a lag of j times 120 degrees. Three_phase needs a
// winding 5, which only types 0 to 2 have.
std::vector<int> driven(const Energisation& e) {
    return e.drive == Drive::three_phase ? std::vector<int>{1, 3, 5} : std::vector<int>{1};
}

bool is_driven(const Energisation& e, int w) {
    const std::vector<int> d = driven(e);
    return std::find(d.begin(), d.end(), w) != d.end();
}

CaseTrace energise(ScratchDir& dir, const Energisation& e, double delt, bool remove_chatter, double print,
                   double finish) {
    int nodes = 0;
    const std::string page = page_of(e, nodes);
    const int sources = static_cast<int>(driven(e).size());
    const bool ramp = e.ramp;
    auto network_side = [sources, ramp] {
        for (int j = 0; j < sources; ++j) {
            const Int ss = 1, brn = j + 1;
            // Phase A starts at angle zero, so its sine voltage passes through zero at time 0.
            const double tramp = 0.0, phase = -2.0 * kEnergisePi / 3.0 * j;
            const Logical ac = kTrue;
            korva_1pvsrc__(&ss, &brn, &tramp, &ac, &kEnergiseMag, &kEnergiseOmega, &phase);
        }
        // MODE 1 on the first step switches saturation on at once; from the
        // second step it ramps in over half a period.
        const Int mode = ramp && is_true(s1_.DATAINIT) ? 0 : 1, t = 1;
        const double f = 50.0;
        umecsat5_(&mode, &t, &f);
    };
    const std::string params = remove_chatter ? "" : " REMOVE_CHATTER = NO\n";
    return run_case(dir, page, nodes, finish, network_side, params, delt, print);
}

// w counts from 1 and the arrays from 0; the first index picks the first transformer.
double whole_current(const StepState& s, int w) { return s.twcur[0][w - 1] + s.uminj[0][w - 1]; }

}  // namespace korva::test
