// The page of the three-phase power cases: a three-phase source feeding a
// three-phase load, with instantaneous per-phase and total power.
//
// Network side: the three source voltages, a balanced 60 Hz set ramped up
// over the first 0.05 s, in the source branches of phases A, B and C.
// Output side: the load voltages va, vb, vc, the load currents ia, ib, ic,
// the per-phase powers and their sum.
//
// Channels: 1 vc*ic, 2 va*ia + vb*ib + vc*ic, 3 vb*ib, 4 va*ia, 5 ia, 6 va
// (kV, kA, MW).

#include "three_phase_power_page.h"

#include "casefiles/network_access.h"
#include "models/sources.h"
#include "network/records.h"

namespace korva::cases {
namespace {

// The source: 169.70554836 kV peak (120 kV rms phase to ground) at
// 376.991118431 rad/s (60 Hz), phase A at angle 0, ramped over 0.05 s.
constexpr double kRampTime = 0.05;
constexpr double kPeak = 169.70554836;
constexpr double kOmega = 376.991118431;
constexpr double kPhase = 0.0;

// Saved signals of the module, slots 1..10 of its STOF share: the output
// side's measurements of the present step.
enum Saved : int { kVa = 1, kVb, kVc, kIa, kIb, kIc, kPa, kPb, kPc, kPtotal };

}  // namespace

void three_phase_power_network_side(const ThreePhasePowerPage& page) {
    const NetworkSide main_page(page.claims, "Main.dta");
    const Int ss = main_page.subsystem();
    const Int bra = main_page.branch(page.source_branch[0]);
    const Int brb = main_page.branch(page.source_branch[1]);
    const Int brc = main_page.branch(page.source_branch[2]);
    const double tramp = kRampTime, mag = kPeak, freq = kOmega, phase = kPhase;
    const Logical ac = kTrue;
    korva_3phvsrc__(&ss, &bra, &brb, &brc, &tramp, &ac, &mag, &freq, &phase);
}

void three_phase_power_output_side(const ThreePhasePowerPage& page) {
    const OutputSide main_page(page.claims, "Main.dta");
    const Int ss = main_page.subsystem();
    const Int ground = 0;
    const Int na = main_page.node(page.load_node[0]);
    const Int nb = main_page.node(page.load_node[1]);
    const Int nc = main_page.node(page.load_node[2]);
    const double vc = korva_vvdc__(&ss, &nc, &ground);
    const double vb = korva_vvdc__(&ss, &nb, &ground);
    const double va = korva_vvdc__(&ss, &na, &ground);
    const double ia = branches_.CBR(main_page.branch(page.load_current_branch[0]), ss);
    const double ib = branches_.CBR(main_page.branch(page.load_current_branch[1]), ss);
    const double ic = branches_.CBR(main_page.branch(page.load_current_branch[2]), ss);
    const double pa = va * ia;
    const double pb = vb * ib;
    const double pc = vc * ic;
    const double ptotal = pa + pb + pc;

    main_page.pgb(1) = pc;
    main_page.pgb(2) = ptotal;
    main_page.pgb(3) = pb;
    main_page.pgb(4) = pa;
    main_page.pgb(5) = ia;
    main_page.pgb(6) = va;

    main_page.stof(kVa) = va;
    main_page.stof(kVb) = vb;
    main_page.stof(kVc) = vc;
    main_page.stof(kIa) = ia;
    main_page.stof(kIb) = ib;
    main_page.stof(kIc) = ic;
    main_page.stof(kPa) = pa;
    main_page.stof(kPb) = pb;
    main_page.stof(kPc) = pc;
    main_page.stof(kPtotal) = ptotal;
}

}  // namespace korva::cases
