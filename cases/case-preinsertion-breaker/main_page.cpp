// case-preinsertion-breaker: a 345 kV, 60 Hz three-phase source energises a
// 100 km line with an open far end through a breaker with pre-insertion
// resistors.  The breaker is ordered open on the first step of a start from
// data and closed on every later step; per phase a sequencer first closes
// the pre-insertion contact (50 ohm when closed) at once and the main
// contact (0.1 ohm) 50 ms later.  An open order would withdraw the main contact's close order
// at once and the pre-insertion contact's at the first reversal of the
// voltage across the pole; each then opens at its next current zero.
//
// Page "Main" (data file Main.dta):
//   page nodes 3, 4, 5   source-side bus, phases A, B, C
//   page nodes 6, 7, 8   sending end of the line, phases A, B, C
//   page nodes 1, 2, 9   receiving end of the line, phases A, B, C
//   b(1)..b(3)  the source branches (ground to nodes 3, 4, 5)
//   b(4)..b(6)  the main contacts (nodes 3-6, 4-7, 5-8)
//   b(7)..b(9)  the pre-insertion contacts, in parallel with them
// The line is the page's transmission line (TLINES: of Main.dta), which the
// line models advance every step; no code here addresses it.
//
// Saved signals: STOI 1 the flag of the breaker power meter, 2 the breaker
// order given to the sequencers (1 open, 0 closed), 3 the close order of
// the main contact of phase A; STOF 1 the first-step state, 2 P (MW),
// 3 Q (Mvar) through the breaker, 4 the voltage across the pole of
// phase A (kV).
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

constexpr ModuleClaims kMain{.saved_integers = 3,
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

// The sequencers: close delays of the main (T1) and the pre-insertion (T2)
// contact; the pre-insertion contact opens on the voltage reversal (IMODE
// 0), the time-out TOPEN being the alternative.
constexpr Int kImode = 0;
constexpr double kT1 = 0.05;
constexpr double kT2 = 0.0;
constexpr double kTopen = 0.005;

// The contacts.
constexpr double kRonMain = 0.1;
constexpr double kRonPre = 50.0;
constexpr double kRoff = 2.0e6;
constexpr double kChop = 0.0;
constexpr Int kImmed = 0;
constexpr Int kBreakerId = 25953280;
constexpr std::array<std::string_view, 3> kPoleNames = {"BOpen1", "BOpen2", "BOpen3"};

// The power meter.
constexpr double kMeterT = 0.02;

// Page nodes: the two sides of each pole, and the receiving end.
constexpr std::array<int, 3> kSourceSide = {3, 4, 5};
constexpr std::array<int, 3> kLineSide = {6, 7, 8};
constexpr std::array<int, 3> kReceivingEnd = {1, 2, 9};

}  // namespace

extern "C" int dsdyn_() {
    using namespace korva;
    cases::NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();

    const double state = cases::first_step_state();

    // The voltage across each pole, line side minus source side.
    std::array<double, 3> across{};
    for (int k = 0; k < 3; ++k) {
        const Int line = m.node(kLineSide[k]);
        const Int source = m.node(kSourceSide[k]);
        across[k] = korva_vvdc__(&ss, &line, &source);
    }

    const Int iopen = nint(state);
    std::array<Int, 3> close_main{};
    std::array<Int, 3> close_pre{};
    for (int k = 0; k < 3; ++k) {
        preinsert11_(&iopen, &kImode, &kT1, &kT2, &kTopen, &across[k], &close_main[k], &close_pre[k]);
    }
    for (int k = 1; k <= 3; ++k) {
        const Int main_contact = m.branch(3 + k);
        const Int pre_contact = m.branch(6 + k);
        korva_breaker1__(&ss, &main_contact, &kRonMain, &kRoff, &kChop, &kImmed, &close_main[k - 1]);
        korva_breaker1__(&ss, &pre_contact, &kRonPre, &kRoff, &kChop, &kImmed, &close_pre[k - 1]);
    }

    // Breaker report: per pole the number of its open contacts (0, 1 or
    // 2), sent on the first step of every run and when it changes.
    std::array<Int, 3> value{};
    for (int k = 1; k <= 3; ++k) {
        value[k - 1] = e_btoi__(&branches_.OPENBR(m.branch(3 + k), ss)) +
                       e_btoi__(&branches_.OPENBR(m.branch(6 + k), ss));
    }
    cases::report_breakers(kBreakerId, value, kPoleNames);

    const Int ba = m.branch(1), bb = m.branch(2), bc = m.branch(3);
    korva_3phvsrc__(&ss, &ba, &bb, &bc, &kTramp, &kIac, &kMag, &kFreq, &kPhase);

    m.stoi(2) = iopen;
    m.stoi(3) = close_main[0];
    m.stof(1) = state;
    m.stof(4) = across[0];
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
    const Int ba2 = m.branch(7), bb2 = m.branch(8), bc2 = m.branch(9);
    brk_power__(&ss, &ba, &bb, &bc, &ba2, &bb2, &bc2, &iflag, &kMeterT, &p, &q);

    const Int ground = 0;
    std::array<double, 3> v{};
    for (int k = 0; k < 3; ++k) {
        const Int n = m.node(kReceivingEnd[k]);
        v[k] = korva_vvdc__(&ss, &n, &ground);
    }

    for (int k = 0; k < 3; ++k) m.pgb(k + 1) = v[k];
    m.pgb(4) = p;

    m.stoi(1) = iflag;
    m.stof(2) = p;
    m.stof(3) = q;
    return 0;
}
