// Delays and samplers: blocks that work on the time axis.
//
// Each call is one instance; its state lives in the STOR slots it claims by
// call order (slot k = STOR(NEXC+k), NEXC as found on entry).  Blocks
// initialise their slots on the first step of a start from data (DATAINIT)
// only; a resumed run finds them as saved.
//
// Claims (STOR slots, on every call, whatever the path):
//   sampl2_  2      1 time since the last sample, 2 held sample
//   delay_   N + 2  1 next sampling time, 2 absolute STOR index of the
//                   oldest buffer slot, 3 .. N+2 ring buffer
//   delayi_  N + 3  1 time left to the next sample, 2 absolute STOR index of
//                   the oldest buffer slot, 3 .. N+3 ring buffer
//   delax_   N + 2  1 next shift time, 2 .. N+2 shift register (newest first)
//   samp5_   5      1 time of the last internal sample, 2 input of the
//                   previous call, 3 held output, 4 sampling period,
//                   5 frequency the period was computed for
//
// Delay lengths: delay_ and delayi_ take N = min(nint(T/DELT), NMAX) from
// their arguments on every call (so T, NMAX and DELT must stay constant over
// a run; a changed claim is caught by the kernel's pointer check), delax_
// takes N itself.  N is at least 1, and the sampling interval T/N at least
// DELT.  A buffer longer than the storage still moves NEXC by its whole
// claim, so that the storage check after the step reports the size needed,
// but writes nothing past the array.  The stored ring position is checked
// on every call: one that does not point into the instance's own buffer
// (a damaged snapshot, a case whose call order changed) restarts at the
// buffer's first slot.
//
// C linkage, every argument by reference; each block returns its output.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Holds X sampled every nint(PERIOD/DELT) steps (every step when PERIOD is
// below DELT/2).
double sampl2_(const double* period, const double* x);

// X delayed by T, stepwise: the input of N sampling intervals T/N ago.
double delay_(const double* t, const korva::Int* nmax, const double* x);

// X delayed by T, interpolated linearly between the samples of the buffer.
double delayi_(const double* t, const korva::Int* nmax, const double* x);

// X delayed through an N-stage shift register shifted every T/N seconds.
double delax_(const double* t, const korva::Int* n, const double* x);

// Sample-and-hold.  IEXT = 0: an internal clock of FREQ Hz (no sampling for
// FREQ below 1e-10), each sample interpolated back to its instant.
// IEXT != 0: a sample when IPULSE > 0, interpolated back by TPULSE seconds
// (0 <= TPULSE < DELT, the time since the pulse within this step).
double samp5_(const double* x, const double* freq, const korva::Int* ipulse, const double* tpulse,
              const korva::Int* iext);
}
