// Phase and frequency meters: the phase of a signal against a reference
// sine from their zero instants, the angle between two three-phase sets, the
// phase of one or three signals against an internal rotating reference, and
// a frequency meter working from the zero crossings of a three-phase
// voltage.
//
// Case code calls them once per step from its output-side routine, after
// the network solution.  Claims on every call, whatever path (b is NEXC on
// entry, slot k is STOR(b+k); f is NSTORF on entry, slot Fk is
// STORF(f+k-1)):
//
//   d1ph10_       10 STOR
//   phas3p_       none
//   fwav22_       22 STOR
//   mphase3ps_     1 STORF, then two realpole_ (5 STORF + 2 STORI each)
//   mphase1ps_     3 STORF, then two realpole_
//
// State is initialised on the first step of a run started from data and
// travels with the storage into snapshots.  Angles are in radians unless a
// meter's IMODE is 1 (degrees); F in Hz, W, W0 in rad/s.
//
// C linkage, every argument by reference (all inputs unless marked out).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Phase of *x against the reference sin(PHDEG + W t) of magnitude *mag,
// from the instants where |X| and |reference| pass their minima inside the
// band 0.2 MAG: (t_ref - t_x) W, renewed when both have a new zero.
// Slots: 1 last |X|, 2 last |reference|, 3 the band, 4 reference armed,
// 5 reference zero time, 6 reference consumed, 7 signal armed, 8 signal
// zero time, 9 signal consumed, 10 the output.
double d1ph10_(const double* x, const double* phdeg, const double* w, const double* mag);

// Angle of set 1 against set 2 in radians (positive when set 1 leads), and
// the RMS of each set (rms3ph_); 0 when either RMS is 0.0001 or less.
double phas3p_(const double* a1, const double* b1, const double* c1, const double* a2, const double* b2,
               const double* c2, double* rms1, double* rms2);

// Frequency of the three-phase voltage VA, VB, VC (kV) from the intervals
// between the starts of its six half-waves, filtered: *fhz in Hz, *w in
// rad/s, the deviation *dw = (filtered w - W0) TS of a second filter of
// time constant TS, and the filtered magnitude *vm (line-to-line RMS kV).
// From 0.1 s on, once per ms: a zero-sequence voltage over 0.05 of VR
// prints message 263 (the run goes on); below 80 % of VR the intervals are
// reset and the frequencies held.  TS, W0 or VR of magnitude 1e-6 or less:
// message 422 on the first step, which ends the run.
// Slots: 1-6 half-wave flags, 7 expected half-wave (1.1 .. 6.1), 8 time of
// the last accepted half-wave start, 9 next sampling time, 10 raw
// frequency, 11 gain dt/TS, 12 frequency filtered with it, 13 gain
// dt W0/3, 14 frequency filtered with it (the output), 15-20 the last six
// intervals, 21 gain dt W0/4, 22 filtered magnitude; dt = max(1 ms, DELT).
int fwav22_(const double* va, const double* vb, const double* vc, const double* vr, const double* w0,
            const double* ts, double* fhz, double* w, double* dw, double* vm);

// Phase of the three-phase set A, B, C against an internal reference set
// rotating at *f Hz, which starts at angle 0 (-pi/2 when *iref is 1) on the
// first step: the correlations with the reference and its quadrature are
// smoothed by two realpole_ of time constant *t (sin first), and *out is
// their atan2, 0 when either smoothed value is within 1e-10 of 0; degrees
// when *imode is 1.  Slot F1 the reference angle.
int mphase3ps_(const korva::Int* imode, const korva::Int* iref, const double* a, const double* b, const double* c,
               const double* t, const double* f, double* out);

// Phase of one signal *x against an internal reference cos(wt) at *f Hz:
// the signal's quadrature part is its derivative over w, from the change
// over the step, and both are taken at the middle of the step; smoothing
// and output as mphase3ps_.  Slots: F1 1/(2 pi F DELT), F2 the reference
// angle, F3 the input of the last step.  An F of 0 (no rotation to
// measure against) is refused on the first step: the run ends under
// "MPHASE1PS".
int mphase1ps_(const korva::Int* imode, const korva::Int* iref, const double* x, const double* t, const double* f,
               double* out);
}
