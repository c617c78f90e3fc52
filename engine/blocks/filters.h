// Linear filters and transfer functions of up to tenth order.
//
// `filn15_` designs a Butterworth or Chebyshev low-pass, high-pass,
// band-pass or band-stop filter; `tfnn35_` takes the coefficients of a
// rational transfer function in the normalised frequency s/WC.  Both keep
// their numerator and denominator in STOR and run them through `tfdn10_`,
// which realises NUM(s)/DEN(s) in state space, discretises it with the
// trapezoidal rule and advances it one step per call with its state in
// STORF.
//
// Polynomials are arrays of 11 doubles in ascending powers of s (element k
// the coefficient of s^(k-1)); complex numbers are pairs of doubles.
//
// Storage, claimed on every call whatever the path (b = NEXC on entry,
// slot k = STOR(b+k); f = NSTORF on entry, Fk = STORF(f+k-1); N the order):
//
//   filn15_  25 STOR slots: 1 FC, 2 RIPPLE, 3 BW of the last design;
//            4..14 the denominator, 15..25 the numerator; then tfdn10_'s
//   tfnn35_  45 STOR slots: 1..11 the numerator and 12..22 the denominator
//            as passed (1..N+1 of each are watched), 23 WC; 24..34 the
//            scaled numerator, 35..45 the scaled denominator; then tfdn10_'s
//   tfdn10_  N*N + 2N + 2 STORF slots: F1..F(N*N) the discrete transition
//            matrix row by row (element (i, j) in F(N*(i-1) + j)); the next
//            N the discrete input vector; the next N the state x1..xN; then
//            the direct term D; then the input of the previous call
//
// Redesign: filn15_ and tfnn35_ design again on the first step of every
// run (RUNINIT) and when a watched parameter moves by more than 1e-6
// (ORDER, KIND and TYPE are not watched).  The initial state is applied on
// the first step of a start from data only; a later redesign keeps the
// state.
//
// Refused, each with its message lines and then numbered message 401 (which
// ends the run): an order above 10 or below 0; a vanishing leading
// denominator coefficient (also what a TYPE above 4 leads to); an odd
// band-pass or band-stop order; a Chebyshev ripple not above 0 dB or above
// 10*log10(2) = 3.0103 dB; a KIND other than 1 or 2; a cut-off not above 0
// (filn15_) or WC = 0 (tfnn35_); a band factor BW not above 0 for band-pass
// and band-stop; an IAVG other than 0 or 1.  ORDER 0 is a pure gain.
//
// C linkage, every argument by reference.
#pragma once

#include "kernel/shared_types.h"

namespace korva::filters {

constexpr int kMaxOrder = 10;
constexpr int kCoefficients = 11;

}  // namespace korva::filters

extern "C" {

// Butterworth (KIND 1) or Chebyshev (KIND 2) filter; TYPE 1 low-pass,
// 2 high-pass, 3 band-pass, 4 band-stop.  FC in Hz is the -3 dB cut-off
// (low- and high-pass) or the centre frequency (band types, whose -3 dB
// edges lie 2*pi*FC/BW apart); RIPPLE in dB (Chebyshev).  IAVG 1 averages
// the input over the step (the bilinear transform).
//   out: y
int filn15_(const korva::Int* order, const double* fc, const double* bw, const double* ripple, const korva::Int* kind,
            const korva::Int* type, const korva::Int* iavg, const double* x, double* y);

// NUM(s/WC)/DEN(s/WC) of order ORDER (WC in rad/s); XINIT the initial state.
//   out: y
int tfnn35_(const korva::Int* order, const double* num, const double* den, const double* xinit,
            const korva::Int* iavg, const double* wc, const double* x, double* y);

// The common engine: NUM(s)/DEN(s) of order N, designed when REDESIGN is
// non-zero.  NUM, DEN and XINIT are only read.
//   out: y
int tfdn10_(const korva::Int* n, const double* num, const double* den, const double* xinit, const korva::Int* iavg,
            const korva::Int* redesign, const double* x, double* y);

// The filter design: DEN and NUM (11 each) of the analog filter, WC in
// rad/s.  A TYPE below 1 gives the prototype normalised to 1 rad/s; a TYPE
// above 4 leaves both polynomials zero.
//   out: den, num
int chlpfn_(const korva::Int* order, const double* ripple, const double* wc, const double* bw, const korva::Int* kind,
            const korva::Int* type, double* den, double* num);

// Real parts of the coefficients of (s - r1)...(s - rN), ascending; the
// first 11 of them (exact also for N above 10).
//   out: coef(11)
int polycn_(const korva::Complex* roots, const korva::Int* n, double* coef);

// Real parts of the first 11 coefficients of the product over k of
// (C_k + B_k s + A_k s^2), ascending.
//   out: coef(11)
int polyqn_(const korva::Complex* a, const korva::Complex* b, const korva::Complex* c, const korva::Int* n,
            double* coef);

// In place on both polynomials of order N (0..10; other orders change
// nothing): TYPE 1 s -> s/W; TYPE 2 s -> W/s (low-pass to high-pass);
// other TYPE no change.
int cscaln_(const korva::Int* n, const double* w, const korva::Int* type, double* num, double* den);

// Inverse of the leading N x N block of A (leading dimension LDA) into AINV
// (same leading dimension).  A singular block is not reported.
int swminn_(const double* a, const korva::Int* n, const korva::Int* lda, double* ainv);

// C := A + B, A - B, A * B (complex).
int adddpc_(const korva::Complex* a, const korva::Complex* b, korva::Complex* c);
int subdpc_(const korva::Complex* a, const korva::Complex* b, korva::Complex* c);
int muldpc_(const korva::Complex* a, const korva::Complex* b, korva::Complex* c);
}
