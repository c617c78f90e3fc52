// The switching fixture case (the circuit is drawn in Main.dta): a
// saturating UMEC core whose windings are switched by breakers.
//
// Network side: the 25 kV 50 Hz source of winding 1, at its voltage zero
// at 1.03 ms; the breaker between it and winding 1, armed to close at that
// instant (inside a step), then ordered open at 15 ms (it opens at the
// next current zero, inside a later step) and closed again at 25 ms (on a
// step boundary); the breaker of the 100 ohm load on winding 2, ordered
// closed at 10 ms (on a step boundary); the saturation of the core, on
// from the first step.
// Output side: channels 1..8 as the map file lists them.
#include <string_view>

#include "casefiles/network_access.h"
#include "kernel/records.h"
#include "models/breakers.h"
#include "models/sources.h"
#include "module_template.h"
#include "network/records.h"
#include "network/switch_service.h"
#include "network/umec.h"

namespace {

using korva::Int;
using korva::cases::ModuleClaims;
using korva::cases::NetworkSide;
using korva::cases::OutputSide;

constexpr ModuleClaims kMain{.channels = 8, .page_nodes = 3, .transformers = 1, .branches = 3};

enum Branch : int { kSource = 1, kLineBreaker, kLoadBreaker };

constexpr double kPi = 3.14159265358979323846;
constexpr double kOmega = 2.0 * kPi * 50.0;
constexpr double kClose = 1.03e-3;   // the line breaker closes (0.6 of a step in)
constexpr double kLoadOn = 0.010;    // the load breaker closes
constexpr double kOpen = 0.015;      // the line breaker is ordered open
constexpr double kReclose = 0.025;   // and closed again
constexpr double kOn = 0.001, kOff = 1.0e6, kLoad = 100.0;  // ohm

// Whether an order given at `at` acts in the present step (the orders in
// force at its start do).
bool in_force(double at) { return s1_.TIME - 0.5 * s1_.DELT >= at; }

}  // namespace

extern "C" int dsdyn_() {
    const NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();
    {
        const Int brn = m.branch(kSource);
        const double tramp = 0.0, mag = 25.0, phase = -kOmega * kClose;
        const korva::Logical ac = korva::kTrue;
        korva_1pvsrc__(&ss, &brn, &tramp, &ac, &mag, &kOmega, &phase);
    }
    {
        // Open and armed to close at kClose; from the step after the one
        // it closes in, a breaker under the orders below.
        const Int brk = m.branch(kLineBreaker);
        if (korva::is_true(s1_.DATAINIT)) {
            constexpr std::string_view kName = "LINE";
            const double none = 0.0;
            korva_initswbr__(&ss, &brk, &kOn, &kOff, &none, &none, kName.data(), static_cast<korva::Len>(kName.size()));
            korva_turnoff__(&ss, &brk, &korva::kCheckTimed, &kClose);
        } else if (s1_.TIME - s1_.DELT > kClose) {
            const Int icmd = in_force(kOpen) && !in_force(kReclose) ? 0 : 1, immed = 0;
            korva_breaker__(&ss, &brk, &kOn, &kOff, &immed, &icmd);
        }
    }
    {
        const Int brk = m.branch(kLoadBreaker), icmd = in_force(kLoadOn) ? 1 : 0, immed = 0;
        korva_breaker__(&ss, &brk, &kLoad, &kOff, &immed, &icmd);
    }
    {
        const Int mode = 1, t = m.transformer(1);
        const double f = 50.0;
        umecsat5_(&mode, &t, &f);
    }
    return 0;
}

extern "C" int dsout_() {
    const OutputSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();
    const Int t = m.transformer(1);
    m.pgb(1) = s0_.VNODE(m.node(1), ss);
    m.pgb(2) = s0_.VNODE(m.node(2), ss);
    m.pgb(3) = s0_.TWCUR(1, t);
    m.pgb(4) = s0_.TWCUR(2, t);
    m.pgb(5) = umec_.UMINJ(1, t);
    m.pgb(6) = umec_.UMINJ(2, t);
    m.pgb(7) = branches_.CBR(m.branch(kLineBreaker), ss);
    m.pgb(8) = korva::is_true(branches_.OPENBR(m.branch(kLineBreaker), ss)) ? 0.0 : 1.0;
    return 0;
}
