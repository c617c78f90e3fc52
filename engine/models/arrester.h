// The metal-oxide surge arrester: a nonlinear resistive switching branch
// with a piecewise-linear voltage-current curve, symmetric about the origin.
//
// Curve: points (I_k, V_k), k = 1..n (n <= 100), after the origin; segment k
// joins point k-1 to point k and is the conductance G_k in series with the
// intercept voltage e_k (the segment's voltage at zero current), so that on
// segment k the branch carries i = G_k (v - e_k) for v >= 0 and
// i = G_k (v + e_k) for v < 0.  Segment 1 starts at the origin (e_1 = 0);
// segment n continues beyond V_n.  The data give the points per unit of the
// bases VBASE (kV) and IBASE (kA); no valid point selects the built-in curve
// (11 points, 1.1 pu at 0.001 pu up to 3.2 pu at 200 pu).
//
// vzno50_ keeps the branch on the segment that matches the branch voltage
// at the start of the step and gives it check type 5; inside the step the
// event search moves it from segment to segment at the interpolated
// instants and the network solution integrates the absorbed energy into the
// record (both read the record through THISBR and the table through GEQOFF
// and EBROFF).  A disabled arrester (FLAG != 1) is the plain resistance
// 1/G_1 with check type 6, and its energy is held at 0.
//
// Claims on every call, whatever path (first step, disabled, re-solution at
// a switching instant): 3n + 19 STOR and 2 STORI.
//
// STOR record, b = NEXC on entry, l = b + 15, E = b + 3n + 19:
//   b+1      E, as a double
//   b+2      time (s) up to which the energy has been integrated
//   b+3      FLAG of the last regular call, as a double
//   b+4..15  not used
//   l+k      G_k (S), k = 1..n
//   l+n+k    e_k (kV)
//   l+2n+k   L_k, the lower voltage bound of segment k (V_{k-1}; 0 for k = 1)
//   l+3n+1   V_n
//   E-2      branch current at the last energy update (kA)
//   E-1      branch voltage at the last energy update (kV)
//   E        absorbed energy (kJ)
// STORI: the first slot is left as it stands, the second holds b;
// THISBR(BR, SS) is the index of the first.
//
// Branch fields it owns: SOURCE (true), BRANCH_R (1/G_1), EBROFF (n),
// GEQOFF (l), GEQON and EBRON (the segment to switch to), SWLVL (the signed
// segment level s(k-1) through the switch service), IORV (5 enabled, 6
// disabled), SWFRAC (1.5).
//
// Refusals: a branch that is not a switching branch of its subsystem ends
// the run under "VZNO50" before any branch field is touched; a curve whose
// current or voltage does not rise from one point to the next (a flat or
// falling segment) ends the run with numbered message 446; a missing or
// unreadable curve record ends the run under "VZNO50"; a record that is not
// where the branch says (storage not laid out by this arrester) ends the run
// under "VZNO50".
//
// C linkage, every argument by reference.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Arrester on switching branch *br of subsystem *ss, bases *vbase (kV) and
// *ibase (kA) (0 or less counts as 1), enabled when *flag = 1.  Called once
// per step from the network-side routine; on the first step of a start from
// data it reads its curve (up to 100 pairs "I V", list-directed, '/' ends
// the record early) from the next meaningful line of the current unit.
// Returns 0.
int vzno50_(const korva::Int* ss, const korva::Int* br, const double* vbase, const double* ibase,
            const korva::Int* flag);

// Absorbed energy (kJ) of the arrester on branch *br of subsystem *ss; 0
// when the branch carries no arrester record.  Claims no storage; sets
// ISTORX to the energy slot.
double e_vzno50__(const korva::Int* ss, const korva::Int* br);

// The discontinued earlier arrester: prints its arguments and a notice and
// ends the run under "VZNINT".
[[noreturn]] int vznint_(const double* d1, const double* d2, const double* d3, const korva::Int* i1,
                         const korva::Int* i2, const korva::Int* i3, const korva::Int* i4, const korva::Int* i5);
}

namespace korva::arrester {

constexpr int kMaxPoints = 100;    // points of a curve read from data
constexpr int kBuiltInPoints = 11;  // points of the built-in curve
constexpr int kTableAt = 15;       // l = b + 15
constexpr Int kCheckSegments = 5;  // IORV while enabled
constexpr Int kCheckNone = 6;      // IORV while disabled

// STOR slots of a record with n segments.
constexpr int record_size(int n) { return 3 * n + 19; }

// The built-in curve, per unit (current, voltage) of points 1..11.
extern const double kBuiltInCurrent[kBuiltInPoints];
extern const double kBuiltInVoltage[kBuiltInPoints];

}  // namespace korva::arrester
