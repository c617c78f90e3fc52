// case-arrester-switching: phase A of a 345 kV, 60 Hz three-phase source
// energises phase A of an unloaded 100 km line at the peak of its voltage;
// the travelling surge doubles at the open end, where a metal-oxide arrester
// (built-in curve, 276 kV base) clamps it.  Later a shunt reactor and then
// a load are switched onto the receiving end.  Phases B and C of the line
// are out of service.
//
// Page "Main" (data file Main.dta, which also holds the arrester's V-I
// record):
//   page nodes 10, 11, 12  source buses, phases A, B, C
//   page node 1            sending end of phase A of the line
//   page node 6            receiving end of phase A, with the arrester
//   page nodes 2, 3        sending ends of phases B and C (open)
//   page nodes 4, 5        receiving ends of phases B and C (open)
//   page node 7            the shunt reactor, behind its breaker
//   page nodes 8, 9        the load (R, then L to ground), behind its breaker
//   b(1)..b(3)   the source branches (ground to nodes 10, 11, 12)
//   b(4)         the shunt reactor (node 7 to ground)
//   b(5)         the line breaker (nodes 10-1), closed at 0.1042 s
//   b(6)         the reactor breaker (nodes 6-7), closed at 0.21 s
//   b(7)         the load breaker (nodes 6-8), closed at 0.5 s
//   b(8)         the arrester (ground to node 6)
//   b(9), b(10)  the load (nodes 8-9, 9 to ground)
// The line is the page's transmission line (TLINES: of Main.dta), which the
// line models advance every step; no code here addresses it.
//
// Saved signals: STOI 1..3 the close orders of the load, reactor and line
// breakers; STOF 1 the receiving-end voltage (kV), 2 the phase-A source
// bus voltage (kV), 3 the line current (kA), 4 the arrester current (kA,
// into the arrester), 5 the arrester's absorbed energy (kJ).
// Channels: 1 the receiving-end voltage, 2 the phase-A source bus voltage
// (kV), 3 the line current (kA), 4 the arrester current of the step before
// (kA).  The energy is kept in STOF 5 only; it is not an output channel.

#include <array>
#include <string_view>

#include "casefiles/network_access.h"
#include "casefiles/services.h"
#include "inline_logic.h"
#include "kernel/records.h"
#include "models/arrester.h"
#include "models/breakers.h"
#include "models/sources.h"
#include "module_template.h"
#include "network/records.h"

namespace {

using korva::Int;
using korva::Logical;
using korva::cases::ModuleClaims;

constexpr ModuleClaims kMain{.saved_integers = 3,
                             .saved_doubles = 5,
                             .channels = 4,
                             .page_nodes = 12,
                             .transformers = 0,
                             .subsystems = 1,
                             .branches = 10};

// The three-phase source (data of the drawing's source component).
constexpr double kTramp = 0.0;
constexpr Logical kIac = korva::kTrue;
constexpr double kMag = 281.69132042;     // kV peak, phase to ground
constexpr double kFreq = 376.991118431;   // rad/s
constexpr double kPhase = 0.0;            // rad

// The arrester: bases of its per-unit curve, enabled throughout.
constexpr double kArresterVbase = 276.0;  // kV
constexpr double kArresterIbase = 1.0;    // kA
constexpr Int kArresterOn = 1;

// The single-phase breakers, each closed from its own instant on.
constexpr double kRon = 0.005;
constexpr double kRoff = 1.0e6;
constexpr double kChop = 0.0;
constexpr Int kImmed = 0;

// Closing instants (s), in the order the timed states are formed.
constexpr std::array<double, 3> kClosing = {0.1042,  // line, at the peak of phase A
                                            0.21,    // reactor
                                            0.5};    // load

struct Breaker {
    int branch;      // b(k)
    int state;       // index of its timed state in kClosing
    Int id;          // component identifier of the drawing
    int order_slot;  // STOI slot of its close order
};

// In the order of their calls.
constexpr std::array<Breaker, 3> kBreakers = {{
    {7, 2, 22933296, 1},  // load
    {6, 1, 22927432, 2},  // reactor
    {5, 0, 22926888, 3},  // line
}};
constexpr std::array<std::string_view, 1> kBreakerName = {"BOpen"};

// Page nodes and branches measured on the output side.
constexpr int kReceivingEnd = 6;
constexpr int kSourceBusA = 10;
constexpr int kLineBreaker = 5;
constexpr int kArrester = 8;

}  // namespace

extern "C" int dsdyn_() {
    using namespace korva;
    cases::NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();

    const Int arrester = m.branch(kArrester);
    vzno50_(&ss, &arrester, &kArresterVbase, &kArresterIbase, &kArresterOn);

    // The timed states: 1 until the breaker's instant, 0 from then on.
    std::array<double, 3> state{};
    for (std::size_t k = 0; k < kClosing.size(); ++k) state[k] = cases::timed_state(kClosing[k]);

    // Each breaker, then its report (0 closed, 2 open), sent on the first
    // step of every run and when it changes.
    for (const Breaker& br : kBreakers) {
        const Int b = m.branch(br.branch);
        const Int icmd = nint(1.0 - state[static_cast<std::size_t>(br.state)]);
        korva_breaker1__(&ss, &b, &kRon, &kRoff, &kChop, &kImmed, &icmd);
        const std::array<Int, 1> value = {2 * e_btoi__(&branches_.OPENBR(b, ss))};
        cases::report_breakers(br.id, value, kBreakerName);
        m.stoi(br.order_slot) = icmd;
    }

    const Int ba = m.branch(1), bb = m.branch(2), bc = m.branch(3);
    korva_3phvsrc__(&ss, &ba, &bb, &bc, &kTramp, &kIac, &kMag, &kFreq, &kPhase);

    // The arrester current that the output side kept in the step before.
    m.pgb(4) = m.stof(4);
    return 0;
}

extern "C" int dsout_() {
    using namespace korva;
    cases::OutputSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();

    const Int ground = 0;
    const Int bus_a = m.node(kSourceBusA);
    const Int receiving = m.node(kReceivingEnd);
    const double v_bus = korva_vvdc__(&ss, &bus_a, &ground);
    const double v_end = korva_vvdc__(&ss, &receiving, &ground);
    const double i_line = branches_.CBR(m.branch(kLineBreaker), ss);
    const Int arrester = m.branch(kArrester);
    // The arrester branch runs from ground to the node: its current into
    // the arrester is the branch current reversed.
    const double i_arrester = -branches_.CBR(arrester, ss);
    const double energy = e_vzno50__(&ss, &arrester);

    m.pgb(1) = v_end;
    m.pgb(2) = v_bus;
    m.pgb(3) = i_line;

    m.stof(1) = v_end;
    m.stof(2) = v_bus;
    m.stof(3) = i_line;
    m.stof(4) = i_arrester;
    m.stof(5) = energy;
    return 0;
}
