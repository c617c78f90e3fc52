// case-machine-fault: a 555 MVA, 24 kV, 60 Hz turbine generator at no load,
// driven at rated speed with constant field voltage, whose terminals a
// breaker shorts to ground at TIME 0.5056 s.
//
// Page "Main" (data file Main.dta, which also holds the machine's data
// records):
//   page nodes 4, 5, 6   machine terminals, phases A, B, C
//   page nodes 1, 2, 3   fault point (the far end of the bus duct)
//   b(1)..b(3)  the bus duct (nodes 4-1, 5-2, 6-3)
//   b(4)..b(6)  the fault breaker's poles (nodes 1, 2, 3 to ground)
//
// Saved signals: STOI 1 the flag of the breaker power meter, 2 and 3 the
// machine's run flags, 4 the fault breaker's order.  STOF 1, 2 magnitude
// and angle of the start-up source; 3-13 the machine's outputs (field
// current, neutral voltage and current, load angle, rotor angle, speed,
// electrical torque, P, Q, balancing torque, filtered torque); 14-19 its
// six read-outs; 20 the short state; 21, 22 P and Q over 106.4742; 23
// channel 16; 24 the rotor angle of the display; 25-27 the terminal
// voltages; 28-30 the fault currents; 31 the RMS fault current of phase A;
// 32 the real power through the breaker.
// Channels: 1-3 terminal voltages (kV), 4 RMS fault current of phase A
// (kA), 5 short state, 6-8 fault currents (kA), 9-11 the drawing's
// display constants, 12 P/106.4742, 13 field current, 14 speed (rad/s),
// 15 electrical torque (pu), 16 7.07 over the RMS fault current (7.07/25
// before the fault).

#include <array>
#include <string_view>

#include "casefiles/network_access.h"
#include "casefiles/services.h"
#include "kernel/records.h"
#include "kernel/storage_claim.h"
#include "models/breakers.h"
#include "models/meters_rms_peak.h"
#include "models/sync_machine.h"
#include "models/sync_machine_data.h"
#include "inline_logic.h"
#include "module_template.h"
#include "network/records.h"

namespace {

using korva::Int;
using korva::cases::ModuleClaims;

constexpr ModuleClaims kMain{.saved_integers = 4,
                             .saved_doubles = 32,
                             .channels = 16,
                             .page_nodes = 6,
                             .transformers = 0,
                             .subsystems = 1,
                             .branches = 6};

// The start-up source's operating point (not used: the machine runs from
// its first step).
constexpr double kSrcP = 0.0, kSrcQ = 0.0, kSrcV = 1.0, kSrcAngle = -0.54245, kSrcScale = 7.07;

// The machine component.
constexpr std::array<int, 3> kTerminals = {4, 5, 6};
constexpr double kPowerOrder = 0.0;
constexpr Int kAngleFollowsPower = 0;
constexpr Int kRunMachine = 1;
constexpr double kMachines = 1.0;
constexpr Int kFromZeroCurrents = 0;
constexpr Int kSwingEquation = 0;
constexpr double kImposedSpeed = 376.991118;  // rad/s
constexpr double kMechTorque = 0.0;
constexpr Int kPowerControl = 0;
constexpr Int kUseInertia = 0;
constexpr double kInertiaMult = 0.0, kDamping = 0.0, kDampingSpeed = 0.0;
constexpr double kFieldVoltage = 1.0;
constexpr Int kUseRotorMult = 0;
constexpr double kRotorMult = 1.0;
constexpr Int kReadoutSlot = 1;
constexpr Int kFieldInRotorUnits = 0;
constexpr double kPowerScale = 106.4742;  // MW per displayed unit

// Slots of the machine record that the rotor-angle logic reads, relative
// to NEXC before and after the machine call.
constexpr int kRecord = korva::machine::kRecordSlots;
constexpr int kHasRun = korva::machine::kSlotHasRun;                 // before: NEXC + 294
constexpr int kFromFirst = korva::machine::kSlotFromFirstStep - kRecord;  // after: NEXC - 82
constexpr int kInitAngle = korva::machine::kSlotInitialAngle - kRecord;   // after: NEXC - 214
constexpr int kSrcAngleSlot = korva::machine::kSlotSourceAngle - kRecord;  // after: NEXC - 79

// The fault.
constexpr double kFaultTime = 0.5056;
constexpr double kRon = 0.005, kRoff = 1.0e6, kChop = 0.0;
constexpr Int kImmed = 0;
constexpr Int kBreakerId = 22924912;
constexpr std::array<std::string_view, 3> kPoleNames = {"BOpen1", "BOpen2", "BOpen3"};

// Display constants of the drawing.
constexpr double kDisplayNumerator = 10.0;
constexpr std::array<double, 3> kDisplayDivisors = {0.394352, 0.4422376, 1.4281176};
constexpr double kCh16Numerator = 7.07, kCh16PreFault = 25.0;

// Output side.
constexpr double kRmsT = 0.5;
constexpr double kMeterT = 0.02;

}  // namespace

extern "C" int dsdyn_() {
    using namespace korva;
    cases::NetworkSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();

    // 1. Start-up source operating point.
    double emag = 0.0, eang = 0.0;
    e_cpfsync__(&kSrcP, &kSrcQ, &kSrcV, &kSrcAngle, &kSrcScale, &emag, &eang);

    // 3 (before the call). Rotor-angle logic: its slots, and whether the
    // machine had run before this step.
    const StorView<double> ang = claim_storf(4);
    const StorView<Int> ran = claim_stori(1);
    ran(1) = nint(s2_.STOR(s2_.NEXC + kHasRun));

    // 2. The machine.
    const Int na = m.node(kTerminals[0]), nb = m.node(kTerminals[1]), nc = m.node(kTerminals[2]);
    double ifld, vneut, ineut, ldang, theta, speed, te, p, q, tmbal, tefilt;
    Int ion, iswon;
    std::array<double, 6> readout{};
    newsnc_(&ss, &na, &nb, &nc, &kPowerOrder, &emag, &eang, &kAngleFollowsPower, &kRunMachine, &kMachines,
            &kFromZeroCurrents, &kSwingEquation, &kImposedSpeed, &kMechTorque, &kPowerControl, &kUseInertia,
            &kInertiaMult, &kDamping, &kDampingSpeed, &kFieldVoltage, &kUseRotorMult, &kRotorMult, &ifld, &vneut,
            &ineut, &ldang, &theta, &speed, &te, &p, &q, &tmbal, &tefilt, &ion, &iswon, &kReadoutSlot, &readout[0],
            &kReadoutSlot, &readout[1], &kReadoutSlot, &readout[2], &kReadoutSlot, &readout[3], &kReadoutSlot,
            &readout[4], &kReadoutSlot, &readout[5], &kFieldInRotorUnits);

    // 3 (after the call).
    if (ion == 1) {
        if (ran(1) == 0) {
            const int k = s2_.STOR(s2_.NEXC + kFromFirst) > 0.5 ? kInitAngle : kSrcAngleSlot;
            ang(1) = s2_.STOR(s2_.NEXC + k);
        }
        ang(2) += (speed - kImposedSpeed) * s1_.DELT;
        if (iswon == 0) ang(3) = ldang;
        ang(4) = ang(1) + ang(2) + ang(3);
    } else {
        ang(4) = 0.0;
    }

    // 4. Power.
    const double p_disp = p / kPowerScale;
    const double q_disp = q / kPowerScale;

    // 5. Timed three-phase short.
    const double state = cases::timed_state(kFaultTime);
    const Int icmd = nint(1.0 - state);
    for (int k = 1; k <= 3; ++k) {
        const Int b = m.branch(3 + k);
        korva_breaker1__(&ss, &b, &kRon, &kRoff, &kChop, &kImmed, &icmd);
    }

    // 6. Breaker report.
    std::array<Int, 3> value{};
    for (int k = 1; k <= 3; ++k) value[k - 1] = 2 * e_btoi__(&branches_.OPENBR(m.branch(3 + k), ss));
    cases::report_breakers(kBreakerId, value, kPoleNames);

    // 7. Quotients and channels.
    const double ch16 = cases::guarded_division(kCh16Numerator, state == 1.0 ? kCh16PreFault : m.stof(31));
    m.pgb(5) = state;
    for (int k = 0; k < 3; ++k) m.pgb(9 + k) = cases::guarded_division(kDisplayNumerator, kDisplayDivisors[k]);
    m.pgb(12) = p_disp;
    m.pgb(13) = ifld;
    m.pgb(14) = speed;
    m.pgb(15) = te;
    m.pgb(16) = ch16;

    // Save.
    m.stoi(2) = ion;
    m.stoi(3) = iswon;
    m.stoi(4) = icmd;
    m.stof(1) = emag;
    m.stof(2) = eang;
    const std::array<double, 11> outs = {ifld, vneut, ineut, ldang, theta, speed, te, p, q, tmbal, tefilt};
    for (int k = 0; k < 11; ++k) m.stof(3 + k) = outs[k];
    for (int k = 0; k < 6; ++k) m.stof(14 + k) = readout[k];
    m.stof(20) = state;
    m.stof(21) = p_disp;
    m.stof(22) = q_disp;
    m.stof(23) = ch16;
    m.stof(24) = ang(4);
    return 0;
}

extern "C" int dsout_() {
    using namespace korva;
    cases::OutputSide m(kMain, "Main.dta");
    const Int ss = m.subsystem();

    Int iflag = m.stoi(1);
    const Int ground = 0;
    std::array<double, 3> v{}, i{};
    for (int k = 0; k < 3; ++k) {
        const Int n = m.node(kTerminals[k]);
        v[k] = korva_vvdc__(&ss, &n, &ground);
        i[k] = branches_.CBR(m.branch(4 + k), ss);
    }
    const double irms = rms3_(&i[0], &kRmsT);
    const Int ba = m.branch(4), bb = m.branch(5), bc = m.branch(6);
    const Int none = 0;
    double p = 0.0, q = 0.0;
    brk_power__(&ss, &ba, &bb, &bc, &none, &none, &none, &iflag, &kMeterT, &p, &q);

    for (int k = 0; k < 3; ++k) {
        m.pgb(1 + k) = v[k];
        m.pgb(6 + k) = i[k];
    }
    m.pgb(4) = irms;

    m.stoi(1) = iflag;
    for (int k = 0; k < 3; ++k) {
        m.stof(25 + k) = v[k];
        m.stof(28 + k) = i[k];
    }
    m.stof(31) = irms;
    m.stof(32) = p;
    return 0;
}
