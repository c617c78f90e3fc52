// The power-electronic switch device: one call per step makes a switching
// branch behave as a diode, thyristor, GTO, IGBT, MOSFET or transistor, with
// ON and OFF resistances, a forward voltage drop VFD, a holding current
// VFD/ROFF, a gate input whose pulse may carry its instant inside the step,
// a minimum extinction time, and forward breakover and reverse breakdown
// limits.
//
// Each call decides whether the device switches at the step boundary, or
// arms a check of the event search so that its next switching is found and
// interpolated inside the step; the switching pass of the network solution
// then carries out the armed switching through the switch service, and
// records its instant in the device record.
//
// Device record, made on the first step of a start from data and found by
// call order afterwards (the same claims on every call: 8 STORI, 2 STORL,
// 7 STORF and 25 STOR slots); THISBR of the branch holds i0:
//
//   STORI  i0   10 + device kind        i0+1 first STORL index l0
//          i0+2 first STORF index f0    i0+3 reserved (never written)
//          i0+4 subsystem               i0+5 branch (its magnitude)
//          i0+6 pulse of the last call (+1 fire, 0 none, -1 turn off)
//          i0+7 base s of the STOR area (slots s+1 .. s+25)
//   STORL  l0   has conducted since set-up     l0+1 forward breakover is an
//                                                   ordinary turn-on (FLAG)
//   STORF  f0   time of set-up          f0+1 holding current VFD/ROFF (kA)
//          f0+2 VFD (kV)                f0+3 |FBV| (kV)
//          f0+4 minimum extinction time TEXT (us)
//          f0+5 TFIRE of the last call  f0+6 -|RWV| (kV)
//   STOR   s+1  count of "Safety off" notices
//          s+4  instant of the last firing pulse
//          s+6  holding current         s+7  VFD
//          s+10 instant of the last turn-on
//          s+11 instant of the last turn-off
//          s+14 1.0 when the device conducts after the call, else 0.0
//          s+15 instant of the last turn-off pulse
//          s+20 1.0 once a call carried no turn-off pulse
//          s+21 instant at which the forward voltage last rose above VFD
//          s+22 branch voltage at the last call
//          s+23 time from the last turn-off to the next forward voltage
//          s+24 1.0 when the device has failed for good
//          s+25 time from the forward voltage to the turn-on
//          the other slots are reserved (never written).
//
// Device kinds: 0 diode, 1 thyristor, 2 GTO, 3 IGBT, 4 MOSFET,
// 5 transistor.  GATE: 1 fires (or keeps on), 0 no pulse, 2 turn-off pulse.
// TFIRE: time elapsed since the pulse's instant inside the step
// (0 < TFIRE <= DELT), 0 for a pulse without an instant.
//
// Reads: TIME, DELT, DATAINIT (s1_), NSTEP (ctrl_), INTERPOLATE (options_),
// GIDEAL (ideal_), VNODE (s0_), the branch's CBR, GEQ, GEQON, GEQOFF,
// OPENBR, IEF, IET, SWFRAC.
// Writes: the record and the storage pointers, ISTORX, the branch's IORV,
// SWLVL and SWFRAC, THISBR and BRANCH_R (set-up), and the branch state
// through the switch service.
//
// C linkage, every argument by reference; each routine returns 0.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

constexpr Int kPeKindBase = 10;     // STORI(i0) = kPeKindBase + device kind
constexpr Int kPeLastKind = 19;     // type words 10..19 mark a device record
constexpr int kPeRecordInts = 8;    // STORI slots per device
constexpr int kPeRecordLogicals = 2;
constexpr int kPeRecordReals = 7;   // STORF slots
constexpr int kPeRecordStor = 25;   // STOR slots
// Offsets within the record read by the switching pass.
constexpr int kPeRealsAt = 2;       // STORI(i0+2): f0
constexpr int kPeStorAt = 7;        // STORI(i0+7): s
constexpr int kPeHoldingCurrent = 1;  // STORF(f0+1)
constexpr int kPeBlockingLevel = 2;   // STORF(f0+2): VFD
constexpr int kPeTurnOnAt = 10;       // STOR(s+10)
constexpr int kPeTurnOffAt = 11;      // STOR(s+11)

}  // namespace korva

extern "C" {

// Device on branch |*brn| of subsystem *ss: *ron, *roff (ohm), *gate,
// *tfire (s), *type (device kind; a kind below 1 given a turn-off pulse
// becomes 2 here), *flag (forward breakover above *fbv is an ordinary
// turn-on instead of a failure), *fbv forward breakover and *rwv reverse
// breakdown voltages (their magnitudes, kV), *vfd forward voltage (kV),
// *text minimum extinction time (us).  In/out: *type.
int korva_peswitch2__(const korva::Int* ss, const korva::Int* brn, const double* ron, const double* roff,
                      const korva::Int* gate, const double* tfire, korva::Int* type, const korva::Logical* flag,
                      const double* fbv, const double* rwv, const double* vfd, const double* text);

// The same with one breakdown voltage *vbrk for both directions; forward
// breakover is a failure.  In/out: *type.
int korva_peswitch__(const korva::Int* ss, const korva::Int* brn, const double* ron, const double* roff,
                     const korva::Int* gate, const double* tfire, korva::Int* type, const double* vbrk,
                     const double* vfd, const double* text);

// The device logic for the record at ISTORX, with the pulse stored there;
// *swgtime is the instant of a gate pulse inside the step when *timedsw.
// Moves the storage pointers past the record.  Ends the run
// ("PESWITCH_DYN") when no record lies at ISTORX, and ("PESWITCH") when the
// record names no branch.
int korva_peswitch_dyn__(const double* swgtime, const korva::Logical* timedsw);
}
