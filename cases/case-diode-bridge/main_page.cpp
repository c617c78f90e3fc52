// case-diode-bridge: a 208 V, 60 Hz three-phase supply feeds a six-pulse
// diode bridge whose negative bus is grounded; a smoothing reactor and a
// resistor form the DC load (the circuit is drawn in Main.dta).
//
// Page "Main" (data file Main.dta):
//   page node 1      the supply's neutral (high-resistance grounded)
//   page node 2      the bridge's positive bus
//   page nodes 4, 5, 3  the bridge's AC terminals, phases A, B, C
//   page node 6      the DC load terminal (the negative bus is ground)
//   b(1), b(5), b(9)    upper diodes, AC terminal A, B, C to node 2
//   b(3), b(7), b(11)   lower diodes, ground to AC terminal A, B, C
//   b(14), b(15), b(16) the supply, neutral to AC terminal A, B, C
//   b(18)               the DC load resistor, node 6 to ground
// The snubbers across the diodes, the neutral's grounding resistor and
// the smoothing reactor are further branches that no code here
// addresses.
//
// Output side: the DC voltage of node 6; the AC line current of phase A
// (the current of b(14), from the supply into the bridge), its phase
// against the phase-A supply voltage (mphase1ps_, degrees, reference
// sin(wt)), its harmonics 1..7 (RMS) and their distortion; the AC line
// voltage between the terminals of phases A and B (nodes 4 and 5).
//
// Channels: 1 the DC voltage (kV), 2 the phase of the AC line current
// (degrees, negative lagging), 3 the AC line voltage A-B (kV), 4 the AC
// line current of phase A (kA), 5 its total harmonic distortion
// (harmonics 2..7, per unit of the fundamental), 6 its fundamental (kA
// RMS).
//
// Saved signals (STOF, 29 doubles), as the output side leaves them:
//   1..6 the six channels in their order
//   7..13 harmonic magnitudes 1..7 of the line current (kA RMS)
//   14..20 their phases (radians of a cosine)
//   21 its mean, 22 samples counted by the analyser on this step
//   23..29 the harmonic magnitudes per unit of the fundamental (thdn_)

#include <array>

#include "blocks/online_fft.h"
#include "casefiles/network_access.h"
#include "kernel/records.h"
#include "models/meters_phase_freq.h"
#include "models/sources.h"
#include "module_template.h"
#include "network/pe_switch.h"
#include "network/records.h"

namespace {

using korva::Int;
using korva::Logical;
using korva::cases::ModuleClaims;

constexpr ModuleClaims kMain{.saved_doubles = 29, .channels = 6, .page_nodes = 6, .branches = 18};

// The diodes, in their call order: upper A, B, C, then lower A, B, C.
constexpr std::array<int, 3> kUpperDiodes = {1, 5, 9};
constexpr std::array<int, 3> kLowerDiodes = {3, 7, 11};
constexpr double kRon = 0.01;    // ohm
constexpr double kRoff = 1.0e6;  // ohm
constexpr Int kGate = 1;         // always fired: a diode
constexpr double kTfire = 0.0;
constexpr Int kDiode = 0;
constexpr Logical kBreakoverFails = korva::kFalse;
constexpr double kFbv = 1.0e5;   // kV
constexpr double kRwv = 1.0e5;   // kV
constexpr double kVfd = 0.0;     // kV
constexpr double kText = 0.0;    // us

// The supply: 0.169831288833 kV peak phase to ground (208 V rms line to
// line) at 376.991118431 rad/s (60 Hz), phase A at angle 0, no ramp.
constexpr std::array<int, 3> kSupply = {14, 15, 16};
constexpr double kTramp = 0.0;
constexpr Logical kIac = korva::kTrue;
constexpr double kMag = 0.169831288833;
constexpr double kFreq = 376.991118431;
constexpr double kPhase = 0.0;

// Measurements.
constexpr int kDcNode = 6;
constexpr int kTerminalA = 4, kTerminalB = 5;
constexpr int kLineCurrentA = 14;
constexpr Int kDegrees = 1;
constexpr Int kAgainstSine = 1;
constexpr double kPhaseT = 0.02;
constexpr double kPhaseF = 60.0;
constexpr Int kRmsMagnitudes = 0;
constexpr Int kRadiansOfCosine = 0;
constexpr Int kHarmonics = 7;
constexpr Int kAntiAliasing = 1;
constexpr double kFundamental = 60.0;
constexpr Int kPerUnit = 0;

enum Saved : int { kMagnitudes = 7, kPhases = 14, kMean = 21, kSamples = 22, kDistortion = 23 };

void diode(const korva::cases::ModuleCall& m, int k) {
    const Int ss = m.subsystem();
    const Int brn = m.branch(k);
    Int type = kDiode;
    korva_peswitch2__(&ss, &brn, &kRon, &kRoff, &kGate, &kTfire, &type, &kBreakoverFails, &kFbv, &kRwv, &kVfd,
                      &kText);
}

}  // namespace

extern "C" int dsdyn_() {
    using namespace korva;
    const cases::NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();
    for (int k : kUpperDiodes) diode(m, k);
    const Int ba = m.branch(kSupply[0]), bb = m.branch(kSupply[1]), bc = m.branch(kSupply[2]);
    korva_3phvsrc__(&ss, &ba, &bb, &bc, &kTramp, &kIac, &kMag, &kFreq, &kPhase);
    for (int k : kLowerDiodes) diode(m, k);
    return 0;
}

extern "C" int dsout_() {
    using namespace korva;
    const cases::OutputSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();
    const Int ground = 0;
    const Int dc = m.node(kDcNode), ta = m.node(kTerminalA), tb = m.node(kTerminalB);

    const double vdc = korva_vvdc__(&ss, &dc, &ground);
    const double ia = branches_.CBR(m.branch(kLineCurrentA), ss);
    double phase = 0.0;
    mphase1ps_(&kDegrees, &kAgainstSine, &ia, &kPhaseT, &kPhaseF, &phase);
    const double vab = korva_vvdc__(&ss, &ta, &tb);

    double mag[kHarmonics] = {}, ph[kHarmonics] = {}, hd[kHarmonics] = {}, mean = 0.0;
    Int nsamp = 0;
    ftn180_(&kRmsMagnitudes, &kRadiansOfCosine, &kHarmonics, &kAntiAliasing, nullptr, &kFundamental, &ia, &nsamp,
            mag, ph, &mean);
    const double thd = thdn_(&kHarmonics, &kPerUnit, mag, hd);

    const double channels[6] = {vdc, phase, vab, ia, thd, mag[0]};
    for (int k = 1; k <= 6; ++k) {
        m.pgb(k) = channels[k - 1];
        m.stof(k) = channels[k - 1];
    }
    for (int h = 0; h < kHarmonics; ++h) {
        m.stof(kMagnitudes + h) = mag[h];
        m.stof(kPhases + h) = ph[h];
        m.stof(kDistortion + h) = hd[h];
    }
    m.stof(kMean) = mean;
    m.stof(kSamples) = nsamp;
    return 0;
}
