// On-line harmonic analysis for case code.
//
// `ftn180_` samples a signal M = 2*NH + 2 times per period of a fundamental
// F0, keeps the last period of samples and, at every new sample, computes the
// magnitude and phase of harmonics 1..NH and the mean by fast Fourier
// transform, optionally behind a sixth-order Butterworth anti-aliasing filter
// whose gain and phase are then corrected out of the result.  Around it:
// `ftseqn_` (sequence components of three phases' harmonic sets), `ftrac2_`
// (frequency tracking from the drift of a phase) and `thdn_` (total harmonic
// distortion).
//
// Storage, claimed on every call whatever the path (b = NEXC on entry,
// slot k = STOR(b+k); f = NSTORF on entry):
//
//   ftn180_  49 + 2*M + 2 = 4*NH + 55 STOR slots and 1 STORF slot
//     1..49             filter state (the pfft49_ layout below); claimed and
//                       left alone when IFILT is not 1
//     50                time of the next sample
//     51                sample counter k (1..M, held as a double)
//     52                (filtered) input of the previous call
//     53 .. 52+M        sample buffer; slot (k mod M) + 1 takes sample k
//     53+M .. 52+M+NH   magnitudes of harmonics 1..NH (as returned)
//     53+M+NH .. 2M+50  their phases (as returned)
//     2M+51             the mean
//     STORF(f)          filter cut-off of the last filter design (Hz);
//                       written only when the filter is designed
//   pfft49_  49 STOR slots
//     1..36             discrete transition matrix, row by row
//                       (element (i, j) in slot 6*(i-1) + j)
//     37..42            discrete input vector
//     43..48            state x1..x6
//     49                input of the previous call
//   ftrac2_  2 STOR slots: 1 the tracked frequency, 2 the phase of the
//                       previous call
//
// Refused (message lines, then the abort under "ON_LINE_FFT", mode 0):
// a harmonic count NH other than 7, 15, 31, 63, 127 or 255 and a
// fundamental F0 <= 0 (checked on every call before any storage is
// claimed), and a sample interval 1/(M*F0) shorter than DELT (at the first
// sample that falls due).
//
// Phase units (IPHUNIT): 0 radians of a cosine in (-pi, pi]; 1 degrees of a
// cosine; 2 radians of a sine; 3 degrees of a sine.  Any other value is
// taken as 0.  Magnitude type (MAGTYPE): 0 RMS, any other value peak.
//
// C linkage, every argument by reference.
#pragma once

#include "kernel/shared_types.h"

namespace korva::fft {

// Largest harmonic count and the length of the correction tables.
constexpr int kMaxHarmonics = 255;

// True for the harmonic counts whose sample count 2*NH + 2 is a power of
// two from 16 to 512.
bool allowed_harmonic_count(Int nh);

// The correction tables of the anti-aliasing filter, j = 1..255: the
// reciprocal of the magnitude and the (positive, unwrapped) phase lag of the
// normalised sixth-order Butterworth low-pass at the frequency j/216.
double correction_magnitude(int j);
double correction_phase(int j);

// Cut-off of the anti-aliasing filter for NH harmonics of F0 (Hz).
inline double filter_cutoff(Int nh, double f0) { return 0.84375 * (nh + 1) * f0; }

}  // namespace korva::fft

extern "C" {

// The running analyser.
//   in:  magtype, iphunit, nh, ifilt (1: filter), unused (not read), f0 (Hz),
//        x (the signal)
//   out: nsamp (the new counter value when a sample was taken, else 0),
//        mag(nh), ph(nh), dc (the last results)
int ftn180_(const korva::Int* magtype, const korva::Int* iphunit, const korva::Int* nh, const korva::Int* ifilt,
            const void* unused, const double* f0, const double* x, korva::Int* nsamp, double* mag, double* ph,
            double* dc);

// Sixth-order low-pass 1/P(s/wc), P(p) = a0 + a1*p + ... + a6*p^6,
// wc = 2*pi*fc, discretised with the trapezoidal rule; returns the filtered
// value.  Designed on the first step of a start from data and when
// recal != 0.  Claims 49 STOR slots.
double pfft49_(const double* x, const double* fc, const double* a0, const double* a1, const double* a2,
               const double* a3, const double* a4, const double* a5, const double* a6, const korva::Int* recal);

// One transform of the M = 2*NH + 2 samples: peak magnitudes and cosine
// phases (radians) of harmonics 1..NH and the mean of the odd-numbered
// samples (slots 1, 3, 5, ...).
//   in:  samples(M), nh
//   out: mag(nh), ph(nh), dc
int ftcaln_(const double* samples, const korva::Int* nh, double* mag, double* ph, double* dc);

// Takes the gain and phase of the anti-aliasing filter out of a result in
// place (phases in radians).
int zftn_(const korva::Int* nh, double* mag, double* ph);

// Replaces three phases' harmonic sets (phases in radians) by the positive,
// negative and zero sequence sets, phases converted by iphunit.
int ftseqn_(const korva::Int* nh, const korva::Int* iphunit, double* ma, double* mb, double* mc, double* pa,
            double* pb, double* pc);

// Tracks the fundamental frequency from the drift of a phase.
//   in:  enab (1: track), iunit (phase unit as IPHUNIT), ph, finit (Hz)
//   out: fout (the tracked frequency)
int ftrac2_(const korva::Int* enab, const korva::Int* iunit, const double* ph, const double* finit, double* fout);

// Total harmonic distortion of the magnitudes mag(1..n) (fundamental first);
// hd(k) := mag(k)/mag(1), in percent when ipct > 0.  A fundamental below
// 1e-20 gives 0 and leaves hd alone.
double thdn_(const korva::Int* n, const korva::Int* ipct, const double* mag, double* hd);
}
