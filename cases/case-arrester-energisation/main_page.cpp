// case-arrester-energisation: a 345 kV, 60 Hz three-phase source energises a
// 100 km line with an open far end through a three-phase breaker that is
// ordered open on the first step of a start from data and closed on every
// later step; a metal-oxide arrester (built-in curve, 235 kV base) stands at
// the receiving end of each phase and clamps the energisation overvoltage.
//
// Page "Main" (data file Main.dta, which also holds the arresters' V-I
// records):
//   page nodes 1, 2, 3   source-side bus, phases A, B, C
//   page nodes 4, 5, 6   sending end of the line, phases A, B, C
//   page nodes 7, 8, 9   receiving end of the line, phases A, B, C
//   b(1)..b(3)  the source branches (ground to nodes 1, 2, 3)
//   b(4)..b(6)  the breaker poles (nodes 1-4, 2-5, 3-6)
//   b(7)..b(9)  the arresters (nodes 7, 8, 9 to ground)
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
#include "models/arrester.h"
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
                             .branches = 9};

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
constexpr Int kBreakerId = 25945000;
constexpr std::array<std::string_view, 3> kPoleNames = {"BOpen1", "BOpen2", "BOpen3"};

// The arresters: bases of their per-unit curve, enabled throughout.
constexpr double kArresterVbase = 235.0;  // kV
constexpr double kArresterIbase = 1.0;    // kA
constexpr Int kArresterOn = 1;

// The power meter.
constexpr double kMeterT = 0.02;

// Page nodes measured on the output side.
constexpr std::array<int, 3> kReceivingEnd = {7, 8, 9};

}  // namespace

extern "C" int dsdyn_() {
    using namespace korva;
    cases::NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();

    const double state = cases::first_step_state();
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

    const Int ba = m.branch(1), bb = m.branch(2), bc = m.branch(3);
    korva_3phvsrc__(&ss, &ba, &bb, &bc, &kTramp, &kIac, &kMag, &kFreq, &kPhase);

    // The arresters of phases C, B, A, in the order of their records.
    for (int k = 9; k >= 7; --k) {
        const Int b = m.branch(k);
        vzno50_(&ss, &b, &kArresterVbase, &kArresterIbase, &kArresterOn);
    }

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

    const Int ba = m.branch(4), bb = m.branch(5), bc = m.branch(6);
    const Int none = 0;
    brk_power__(&ss, &ba, &bb, &bc, &none, &none, &none, &iflag, &kMeterT, &p, &q);

    // The receiving-end voltages, read C, B, A.
    const Int ground = 0;
    std::array<double, 3> v{};
    for (int k = 2; k >= 0; --k) {
        const Int n = m.node(kReceivingEnd[k]);
        v[k] = korva_vvdc__(&ss, &n, &ground);
    }

    for (int k = 0; k < 3; ++k) m.pgb(k + 1) = v[k];
    m.pgb(4) = p;

    m.stoi(1) = iflag;
    m.stof(2) = p;
    m.stof(3) = q;
    m.stof(4) = branches_.CBR(ba, ss);
    return 0;
}
