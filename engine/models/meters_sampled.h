// Sampled RMS meters: a sampling clock of NS samples per cycle, a sample
// and hold that interpolates the input back to the sampling instant, a
// moving average over the last cycle of samples, and the RMS meters built
// from them.
//
// Claims on every call, whatever path (f is NSTORF, i is NSTORI on entry;
// slot Fk is STORF(f+k-1), slot Ik is STORI(i+k-1)):
//
//   smpl_num__     2 STORF (F1 sampling interval, F2 next sampling time),
//                  2 STORI (I1 sample counter, I2 samples per cycle)
//   smpler_        2 STORF (F1 input of the last step, F2 held sample)
//   samp_buff__    N + 1 STORF (F1 the mean, F2 .. F(N+1) the samples)
//   dgtl_rms__,    smpl_num__, smpler_ and samp_buff__ in that order:
//   dgtl_rms3__    4 + NSAM + 1 STORF and 2 STORI, NSAM the samples per
//                  cycle fixed on the first step
//
// The sampling interval and the samples per cycle are fixed on the first
// step of a run from data.  Refused, ending the run with a message under
// the routine's name: NS or F not positive, or a cycle shorter than half a
// step (no whole sample per cycle) on the first step of smpl_num__; a
// buffer of fewer than one sample, or a sample number outside 0..N, in
// samp_buff__.
//
// C linkage, every argument by reference (all inputs unless marked out).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Sampling clock: *nsam the samples per cycle; *samnum 0 on a step without
// a sample, else the sample's number 1..nsam, cycling; *intfac how far this
// step passed the sampling instant, in steps.  At most one sample per step;
// when NS samples per cycle would come faster than one per step, every step
// is sampled and a cycle counts nint(1/(F DELT)) samples.  The first sample
// is taken on the first step.
int smpl_num__(const korva::Int* ns, const double* f, double* intfac, korva::Int* nsam, korva::Int* samnum);

// Sample and hold: on a sampling step *y is the input interpolated back to
// the sampling instant, (last X - X) intfac + X, and is held; otherwise *y
// is the held sample.
int smpler_(const korva::Int* samnum, const double* intfac, const double* x, double* y);

// Mean of the last *n samples: a new sample *x replaces sample *samnum of the
// ring; *avg the mean.  Starts with every sample at *xinit.
int samp_buff__(const korva::Int* samnum, const korva::Int* n, const double* x, const double* xinit, double* avg);

// Sampled RMS of *x over the last cycle of *f, *ns samples per cycle, times
// *gain; the buffer starts with every sample at *xinit.
int dgtl_rms__(const korva::Int* ns, const double* f, const double* x, const double* gain, const double* xinit,
               double* out);

// Sampled line-to-line RMS of the three node voltages NA, NB, NC of *ss
// (node 0 is ground): the mean square ((Va-Vb)^2 + (Vb-Vc)^2 + (Vc-Va)^2)/3
// is sampled and averaged over the last cycle; times *gain.  The buffer
// starts at xinit^2.
int dgtl_rms3__(const korva::Int* ns, const korva::Int* ss, const korva::Int* na, const korva::Int* nb,
                const korva::Int* nc, const double* f, const double* gain, const double* xinit, double* out);
}
