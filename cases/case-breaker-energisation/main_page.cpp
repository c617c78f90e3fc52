// case-breaker-energisation: a 345 kV, 60 Hz three-phase source energises a
// 100 km line with an open far end through a three-phase breaker that is
// ordered open on the first step of a start from data and closed on every
// later step.
//
// Page "Main" (data file Main.dta):
//   page nodes 3, 4, 5   source-side bus, phases A, B, C
//   page nodes 6, 7, 8   sending end of the line, phases A, B, C
//   page nodes 1, 2, 9   receiving end of the line, phases A, B, C
//   b(1)..b(3)  the source branches (ground to nodes 3, 4, 5)
//   b(4)..b(6)  the breaker poles (nodes 3-6, 4-7, 5-8)
// The line is the page's transmission line (TLINES: of Main.dta), which the
// line models advance every step; no code here addresses it.
//
// Saved signals: STOI 1 the flag of the breaker power meter; STOF 1 the
// first-step state, 2 P (MW), 3 Q (Mvar) through the breaker, 4 the
// phase-A breaker current (kA).
// Channels: 1..3 the receiving-end voltages of phases A, B, C (kV), 4 P (MW).

#include <array>
#include <string_view>

#include "casefiles/network_access.h"
#include "casefiles/services.h"
#include "inline_logic.h"
#include "kernel/records.h"
#include "models/breakers.h"
#include "models/sources.h"
#include "module_template.h"
#include "network/records.h"

namespace {

using korva::Int;
using korva::Logical;
using korva::cases::ModuleClaims;

constexpr ModuleClaims kMain{.saved_integers = 1,
                             .saved_doubles = 4,
                             .channels = 4,
                             .page_nodes = 9,
                             .transformers = 0,
                             .subsystems = 1,
                             .branches = 6};

// The three-phase source (data of the drawing's source component).
constexpr double kTramp = 0.0;
constexpr Logical kIac = korva::kTrue;
constexpr double kMag = 281.69132042;     // kV peak, phase to ground
constexpr double kFreq = 376.991118431;   // rad/s
constexpr double kPhase = 0.0;            // rad

// The breaker.
constexpr double kRon = 0.1;
constexpr double kRoff = 1.0e6;
constexpr double kChop = 0.0;
constexpr Int kImmed = 0;
constexpr Int kBreakerId = 25946968;
constexpr std::array<std::string_view, 3> kPoleNames = {"BOpen1", "BOpen2", "BOpen3"};

// The power meter.
constexpr double kMeterT = 0.02;

// Page nodes measured on the output side.
constexpr std::array<int, 3> kReceivingEnd = {1, 2, 9};

}  // namespace

extern "C" int dsdyn_() {
    using namespace korva;
    cases::NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();

    const double state = cases::first_step_state();

    const Int ba = m.branch(1), bb = m.branch(2), bc = m.branch(3);
    korva_3phvsrc__(&ss, &ba, &bb, &bc, &kTramp, &kIac, &kMag, &kFreq, &kPhase);

    const Int icmd = nint(1.0 - state);
    for (int k = 1; k <= 3; ++k) {
        const Int b = m.branch(3 + k);
        korva_breaker1__(&ss, &b, &kRon, &kRoff, &kChop, &kImmed, &icmd);
    }

    // Breaker report: the state of each pole (0 closed, 2 open), sent on the
    // first step of every run and when it changes.
    std::array<Int, 3> value{};
    for (int k = 1; k <= 3; ++k) {
        value[k - 1] = 2 * e_btoi__(&branches_.OPENBR(m.branch(3 + k), ss));
    }
    cases::report_breakers(kBreakerId, value, kPoleNames);

    m.stof(1) = state;
    return 0;
}

extern "C" int dsout_() {
    using namespace korva;
    cases::OutputSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();

    Int iflag = m.stoi(1);
    double p = m.stof(2);
    double q = m.stof(3);

    const Int ground = 0;
    std::array<double, 3> v{};
    for (int k = 0; k < 3; ++k) {
        const Int n = m.node(kReceivingEnd[k]);
        v[k] = korva_vvdc__(&ss, &n, &ground);
    }

    const Int ba = m.branch(4), bb = m.branch(5), bc = m.branch(6);
    const Int none = 0;
    brk_power__(&ss, &ba, &bb, &bc, &none, &none, &none, &iflag, &kMeterT, &p, &q);
    const double ia = branches_.CBR(ba, ss);

    for (int k = 0; k < 3; ++k) m.pgb(k + 1) = v[k];
    m.pgb(4) = p;

    m.stoi(1) = iflag;
    m.stof(2) = p;
    m.stof(3) = q;
    m.stof(4) = ia;
    return 0;
}
