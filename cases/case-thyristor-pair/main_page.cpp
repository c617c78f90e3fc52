// case-thyristor-pair: a single-phase AC controller.  Two anti-parallel
// thyristors between a 230 kV (line to line), 60 Hz supply and a resistive
// load are fired at the firing order alpha (degrees) after each zero of the
// supply voltage (the circuit is drawn in Main.dta).
//
// Page "Main" (data file Main.dta):
//   page node 1   the supply terminal        page node 2   the thyristors'
//   page node 3   the load terminal                        load side
//   b(1) the load, drawn from ground to node 3 (its current reversed is the
//        load current)
//   b(2) the thyristor of the positive half-cycles, node 1 to node 2
//   b(3) the load cable, node 2 to node 3
//   b(4) the thyristor of the negative half-cycles, node 2 to node 1
//   b(5) the supply, ground to node 1
//
// Firing.  Two square waves q1 (high while the supply voltage is positive)
// and q2 (high while it is negative) and a triangle theta between 0 and 180
// degrees at 60 Hz, which rises through the negative and falls through the
// positive half-cycles, make two ramps of the angle into each half-cycle:
// r1 = q2 theta and r2 = q1 (180 - nint(q1 theta)) (the rounding to whole
// degrees is the drawing's).  Each ramp is compared with alpha; the rising
// edge of the comparison starts a 1 ms gate pulse of the thyristor of that
// half-cycle.  Alpha is saved signal 1, which no code here writes: its value
// comes from the map file (STOF:) and the front end.
//
// Output side: the single-phase meter at the load (P, Q, V, I; T 0.02 s),
// the load current (b(3), from the thyristors to the load), the supply
// voltage and the harmonic analyser of the load current (7 harmonics of
// 60 Hz, RMS), whose fundamental the network side scales into channel 2 on
// the next step.
//
// Channels: 1 the load current (kA); 2 132 times its RMS fundamental of the
// previous step, over 1000; 3 r1 and 5 r2 (degrees); 4 and 6 the gates of
// the negative- and positive-half-cycle thyristors, times 200; 7 the supply
// voltage over 10 (kV).
//
// Saved signals: STOI 1 g1, 2 g2 (the gates), 3 and 4 the rounded
// comparisons, 5 samples counted by the analyser on this step, 6 q1, 7 q2
// (rounded).  STOF 1 alpha (degrees), 2 the RMS fundamental of the load
// current (kA), 3 r1, 4 r2, 5 channel 2, 6 and 7 the comparator outputs,
// 8 and 9 the monostable outputs, 10 q1, 11 q2, 12 P (MW), 13 Q (Mvar),
// 14 V (kV RMS), 15 I (kA RMS), 16 the load current, 17 the supply voltage,
// 18..24 the load current's harmonic magnitudes 1..7 (kA RMS), 25..31 their
// phases (radians of a cosine).

#include <cmath>

#include "blocks/event_timed.h"
#include "blocks/online_fft.h"
#include "casefiles/network_access.h"
#include "inline_logic.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/meters_power.h"
#include "models/sources.h"
#include "module_template.h"
#include "network/pe_switch.h"
#include "network/records.h"

namespace {

using korva::Int;
using korva::Logical;
using korva::cases::ModuleClaims;

constexpr ModuleClaims kMain{.saved_integers = 7, .saved_doubles = 31, .channels = 7, .page_nodes = 3, .branches = 5};

// The square waves: 60 Hz, half the period high, the first advanced 270
// degrees into its period (high from 90 to 270 degrees of the supply's
// cosine), the second 90 degrees (high from 270 to 90).
constexpr Int kSquare = 2;
constexpr Int kStepwise = 0;
constexpr double kPhaseQ1 = 270.0, kPhaseQ2 = 90.0;
constexpr double kSquareF = 60.0, kDuty = 50.0, kHi = 1.0, kLo = 0.0;

// The triangle: starts at 90 degrees rising, 360 degrees a cycle of 60 Hz,
// reflected at 180 and at 0.
constexpr double kTriangleStart = 90.0;
constexpr double kDegreesPerSecond = 360.0 * 60.0;

// Comparators (1 once the ramp reaches alpha) and gate pulses.
constexpr Int kLevels = 0;
constexpr double kVgt = 0.0, kVhold = 0.0, kVle = 1.0;
constexpr double kPulseWidth = 0.001;

// The thyristors.
constexpr int kNegativeHalf = 4, kPositiveHalf = 2;
constexpr double kRon = 0.01, kRoff = 1.0e6, kTfire = 0.0;
constexpr Int kThyristor = 1;
constexpr Logical kBreakoverFails = korva::kFalse;
constexpr double kFbv = 1.0e5, kRwv = 1.0e5, kVfd = 0.0, kText = 0.0;

// The supply: 187.793418948 kV peak (230 kV line to line), 60 Hz, at
// 4.71238898038 rad (270 degrees: -cos(wt)), no ramp.
constexpr int kSupply = 5;
constexpr double kTramp = 0.0;
constexpr Logical kIac = korva::kTrue;
constexpr double kMag = 187.793418948, kFreq = 376.991118431, kPhase = 4.71238898038;

// Measurements.
constexpr int kLoadNode = 3, kLoad = 1, kCable = 3, kSupplyNode = 1;
constexpr double kMeterT = 0.02;
constexpr Int kRmsMagnitudes = 0, kRadiansOfCosine = 0, kHarmonics = 7, kAntiAliasing = 1;
constexpr double kFundamental = 60.0;
constexpr double kChannelScale = 132.0, kChannelDivisor = 1000.0, kGateScale = 200.0, kVoltageScale = 0.1;

enum SavedInt : int { kG1 = 1, kG2, kC1Rounded, kC2Rounded, kSamples, kQ1Rounded, kQ2Rounded };
enum Saved : int {
    kAlpha = 1,
    kI1,
    kR1,
    kR2,
    kChannel2,
    kComp1,
    kComp2,
    kMono1,
    kMono2,
    kQ1,
    kQ2,
    kP,
    kQ,
    kVRms,
    kIRms,
    kCurrent,
    kSupplyVoltage,
    kMagnitudes = 18,
    kPhases = 25,
};

double square_wave(double phase) {
    double out[2] = {};
    korva_xsgen__(&kSquare, &kStepwise, &phase, &kSquareF, &kDuty, &kHi, &kLo, out);
    return out[0];
}

// Slots: 1 theta (degrees), 2 its direction (+1 rising, -1 falling).
double triangle() {
    const korva::StorView<double> s = korva::claim_stor(2);
    if (korva::is_true(s1_.DATAINIT)) {
        s(2) = 1.0;
        s(1) = kTriangleStart;
    } else {
        s(1) += s(2) * kDegreesPerSecond * s1_.DELT;
    }
    if (s(1) > 180.0) {
        s(1) = 360.0 - s(1);
        s(2) = -1.0;
    }
    if (s(1) < 0.0) {
        s(1) = -s(1);
        s(2) = 1.0;
    }
    return s(1);
}

double compare(double alpha, double ramp) {
    double out[2] = {};
    korva_x2comp__(&kStepwise, &kLevels, &alpha, &ramp, &kVgt, &kVhold, &kVle, out);
    return out[0];
}

double monostable(Int trigger) {
    const double in[2] = {static_cast<double>(trigger), 0.0};
    double out[2] = {};
    korva_xmstab__(&kStepwise, &kPulseWidth, in, out);
    return out[0];
}

void thyristor(const korva::cases::ModuleCall& m, int k, Int gate) {
    const Int ss = m.subsystem();
    const Int brn = m.branch(k);
    Int type = kThyristor;
    korva_peswitch2__(&ss, &brn, &kRon, &kRoff, &gate, &kTfire, &type, &kBreakoverFails, &kFbv, &kRwv, &kVfd,
                      &kText);
}

}  // namespace

extern "C" int dsdyn_() {
    using namespace korva;
    const cases::NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();
    const double alpha = m.stof(kAlpha);
    const double i1 = m.stof(kI1);

    const double q1 = square_wave(kPhaseQ1);
    const double theta = triangle();
    const double q2 = square_wave(kPhaseQ2);

    const double r1 = q2 * theta;
    const double r2 = q1 * (180.0 - nint(q1 * theta));

    const double c1 = compare(alpha, r1);
    const double c2 = compare(alpha, r2);
    const Int c1_rounded = nint(c1), c2_rounded = nint(c2);
    const double mono1 = monostable(c1_rounded);
    const double mono2 = monostable(c2_rounded);
    const Int g1 = nint(mono1), g2 = nint(mono2);

    thyristor(m, kNegativeHalf, g1);
    thyristor(m, kPositiveHalf, g2);
    const Int supply = m.branch(kSupply);
    korva_1pvsrc__(&ss, &supply, &kTramp, &kIac, &kMag, &kFreq, &kPhase);

    const double channel2 = cases::guarded_division(kChannelScale * i1, kChannelDivisor);
    m.pgb(2) = channel2;
    m.pgb(3) = r1;
    m.pgb(4) = kGateScale * g1;
    m.pgb(5) = r2;
    m.pgb(6) = kGateScale * g2;

    m.stoi(kG1) = g1;
    m.stoi(kG2) = g2;
    m.stoi(kC1Rounded) = c1_rounded;
    m.stoi(kC2Rounded) = c2_rounded;
    m.stoi(kQ1Rounded) = nint(q1);
    m.stoi(kQ2Rounded) = nint(q2);
    m.stof(kR1) = r1;
    m.stof(kR2) = r2;
    m.stof(kChannel2) = channel2;
    m.stof(kComp1) = c1;
    m.stof(kComp2) = c2;
    m.stof(kMono1) = mono1;
    m.stof(kMono2) = mono2;
    m.stof(kQ1) = q1;
    m.stof(kQ2) = q2;
    return 0;
}

extern "C" int dsout_() {
    using namespace korva;
    const cases::OutputSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();
    const Int ground = 0;
    const Int load_node = m.node(kLoadNode), supply_node = m.node(kSupplyNode);

    // The meter takes the load branch's current reversed: b(1) is drawn
    // from ground to the load terminal.
    const Int reversed_load = -m.branch(kLoad);
    // The meter leaves V and I in the first slots of its two running RMS
    // meters (STOR) and P and Q in its two STORF slots.
    const Int stor_base = s2_.NEXC;
    const Int storf_base = storage_.NSTORF;
    pqvi1ph_(&ss, &load_node, &reversed_load, &kMeterT);
    const double p = storage_.STORF(storf_base), q = storage_.STORF(storf_base + 1);
    const double v_rms = s2_.STOR(stor_base + 1), i_rms = s2_.STOR(stor_base + 4);

    const double i = branches_.CBR(m.branch(kCable), ss);
    const double v_supply = korva_vvdc__(&ss, &supply_node, &ground);

    double mag[kHarmonics] = {}, ph[kHarmonics] = {}, mean = 0.0;
    Int nsamp = 0;
    ftn180_(&kRmsMagnitudes, &kRadiansOfCosine, &kHarmonics, &kAntiAliasing, nullptr, &kFundamental, &i, &nsamp,
            mag, ph, &mean);

    m.pgb(1) = i;
    m.pgb(7) = kVoltageScale * v_supply;

    m.stof(kI1) = mag[0];
    m.stof(kP) = p;
    m.stof(kQ) = q;
    m.stof(kVRms) = v_rms;
    m.stof(kIRms) = i_rms;
    m.stof(kCurrent) = i;
    m.stof(kSupplyVoltage) = v_supply;
    for (int h = 0; h < kHarmonics; ++h) {
        m.stof(kMagnitudes + h) = mag[h];
        m.stof(kPhases + h) = ph[h];
    }
    m.stoi(kSamples) = nsamp;
    return 0;
}
