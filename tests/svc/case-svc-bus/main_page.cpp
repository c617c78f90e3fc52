// case-svc-bus (a test case): a 13.8 kV, 60 Hz supply behind its impedance
// feeds a bus with a resistive load and a static var compensator on it (the
// circuit is drawn in Main.dta and the map file).
//
// Page "Main" (data file Main.dta):
//   page nodes 1, 2, 3   the bus, phases A, B, C
//   b(1), b(2), b(3)     the supply, ground to the bus
// The load branches are further branches that no code here addresses.
//
// Network side: the supply (11.2677 kV peak phase to ground, phase A at
// angle 0), then the compensator on the bus with its firing angle order
// at 110 degrees; one stage per capacitor group is commanded at 0.05 s
// (the command is given on one step only).
//
// Channels: 1 the bus voltage of phase A (kV), 2 the supply current of
// phase A (kA, towards the bus), 3 the bus voltage of phase C (kV), 4 the
// stages per group commanded.

#include "kernel/records.h"
#include "models/sources.h"
#include "models/svc.h"
#include "module_template.h"
#include "network/records.h"

namespace {

using korva::Int;
using korva::Logical;
using korva::cases::ModuleClaims;

constexpr ModuleClaims kMain{.channels = 4, .page_nodes = 3, .branches = 6};

// The supply.
constexpr double kTramp = 0.0;
constexpr Logical kIac = korva::kTrue;
constexpr double kMag = 11.2677;         // kV peak, 13.8 kV rms line to line
constexpr double kFreq = 376.991118431;  // rad/s
constexpr double kPhase = 0.0;

// The compensator.
constexpr double kAord = 1.9198621771937625;  // rad, 110 degrees
constexpr Int kEnabled = 1;
constexpr Int kInternalFiring = 0;
constexpr double kKpll = 50.0, kKipll = 900.0;
constexpr Int kNsub = 4, kNiter = 4;
constexpr double kSbase = 100.0;  // MVA
constexpr double kVbase = 13.8;   // kV
constexpr double kFbase = 60.0;   // Hz
constexpr double kXair = 0.3, kFknee = 1.15;  // pu
constexpr double kGsh = 1.0e-6;   // S
constexpr double kTflux = 1.0;    // s
constexpr double kScale = 1.0;
constexpr double kInsertAt = 0.05;  // s

Int g_nco = 0;  // stages commanded, as the compensator left them

}  // namespace

extern "C" int dsdyn_() {
    using namespace korva;
    const cases::NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();
    const Int ba = m.branch(1), bb = m.branch(2), bc = m.branch(3);
    korva_3phvsrc__(&ss, &ba, &bb, &bc, &kTramp, &kIac, &kMag, &kFreq, &kPhase);

    const Int na = m.node(1), nb = m.node(2), nc = m.node(3);
    const double t = s1_.TIME;
    Int icsw = t >= kInsertAt && t < kInsertAt + 0.5 * s1_.DELT ? 1 : 0;
    Int iswo = 0;
    svc400_(&ss, &na, &nb, &nc, &kAord, &icsw, &kEnabled, &iswo, &g_nco, &kInternalFiring, &kKpll, &kKipll,
            &kNsub, &kNiter, &kSbase, &kVbase, &kFbase, &kXair, &kFknee, &kGsh, &kTflux, &kScale);
    return 0;
}

extern "C" int dsout_() {
    using namespace korva;
    const cases::OutputSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();
    m.pgb(1) = s0_.VNODE(m.node(1), ss);
    m.pgb(2) = branches_.CBR(m.branch(1), ss);
    m.pgb(3) = s0_.VNODE(m.node(3), ss);
    m.pgb(4) = g_nco;
    return 0;
}
