// case-two-source-tie: two 345 kV systems, each a source with a local load,
// tied by a line (the circuit is drawn in the map file and Main.dta).
//
// Network side: the two sources with impedance in branches 1-3 and 4-6,
// each measuring its own bus (nodes 1-3 and 4-6); both fixed (mode 0), of
// 345 kV behind a plain 0.1 ohm, the second 15.11 degrees behind the first.
// Channels 1-4: P of source 2, P of source 1, Q of source 2, Q of source 1.
// Output side: the bus-1 voltages on channels 5-7.
//
// Saved signals (STOF 1..7): the seven channel values of the last step.

#include "casefiles/network_access.h"
#include "models/source_impedance.h"
#include "module_template.h"

namespace {

using korva::Int;
using korva::cases::ModuleClaims;
using korva::cases::NetworkSide;
using korva::cases::OutputSide;

constexpr ModuleClaims kMain{.saved_doubles = 7, .channels = 7, .page_nodes = 6, .branches = 15};

enum Saved : int { kP2 = 1, kP1, kQ2, kQ1, kVa, kVb, kVc };

// Source data shared by both (direct impedance form: Z1 = 0 gives R1 = 0,
// PHI1 is R2 = 0.1 ohm, RN is L1 = 0; no zero sequence).
struct SourceData {
    double z1 = 0.0, phi1 = 0.1, rn = 0.0, z0 = 0.0, phi0 = 0.0;
    double fbase = 60.0, freq = 60.0;
    Int imode = 0;
    double emag = 345.0, tmag = 0.0, ka = 1.0, kb = 1.0, kc = 1.0;
    double vbase = 1.0, sbase = 1.0, vref = 1.0, vmbase = 230.0, tv = 0.02, tiv = 0.05, pref = 1.0, tpq = 0.02,
           tip = 0.05;
    Int izero = 0;
};
constexpr SourceData kSource{};
constexpr double kPhase1 = 0.0;
constexpr double kPhase2 = -0.263719249976;  // rad, -15.11 degrees

struct Flow {
    double p = 0.0, q = 0.0, e = 0.0, phout = 0.0;
};

// One source in module branches first..first+2, measuring page nodes
// first..first+2.
Flow source(const NetworkSide& page, int first, double phase) {
    const SourceData& d = kSource;
    const Int ss = page.subsystem();
    const Int bra = page.branch(first), brb = page.branch(first + 1), brc = page.branch(first + 2);
    const Int none = 0;
    const Int nma = page.node(first), nmb = page.node(first + 1), nmc = page.node(first + 2);
    Flow f;
    esys65_b__(&ss, &bra, &brb, &brc, &none, &none, &none, &ss, &nma, &nmb, &nmc, &d.z1, &d.phi1, &d.rn, &d.z0,
               &d.phi0, &d.fbase, &d.freq, &d.imode, &d.emag, &d.tmag, &d.ka, &d.kb, &d.kc, &phase, &d.vbase,
               &d.sbase, &d.vref, &d.vmbase, &d.tv, &d.tiv, &d.pref, &d.tpq, &d.tip, &d.izero, &f.p, &f.q, &f.e,
               &f.phout);
    return f;
}

}  // namespace

extern "C" int dsdyn_() {
    const NetworkSide main_page(kMain, "Main.dta");
    const Flow s1 = source(main_page, 1, kPhase1);
    const Flow s2 = source(main_page, 4, kPhase2);
    main_page.pgb(1) = s2.p;
    main_page.pgb(2) = s1.p;
    main_page.pgb(3) = s2.q;
    main_page.pgb(4) = s1.q;
    main_page.stof(kP2) = s2.p;
    main_page.stof(kP1) = s1.p;
    main_page.stof(kQ2) = s2.q;
    main_page.stof(kQ1) = s1.q;
    return 0;
}

extern "C" int dsout_() {
    const OutputSide main_page(kMain, "Main.dta");
    const Int ss = main_page.subsystem();
    const Int ground = 0;
    const Int n1 = main_page.node(1), n2 = main_page.node(2), n3 = main_page.node(3);
    const double va = korva_vvdc__(&ss, &n1, &ground);
    const double vb = korva_vvdc__(&ss, &n2, &ground);
    const double vc = korva_vvdc__(&ss, &n3, &ground);
    main_page.pgb(5) = va;
    main_page.pgb(6) = vb;
    main_page.pgb(7) = vc;
    main_page.stof(kVa) = va;
    main_page.stof(kVb) = vb;
    main_page.stof(kVc) = vc;
    return 0;
}
