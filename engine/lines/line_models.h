// The per-step line models behind dsldyn_, and the complex arithmetic that
// the line files share.
#pragma once

#include <complex>

#include "kernel/shared_types.h"

namespace korva::lines {

inline std::complex<double> cx(const Complex& c) { return {c.re, c.im}; }
inline Complex cx(const std::complex<double>& c) { return {c.real(), c.imag()}; }

// Advances every frequency-dependent phase-domain line by one step and adds
// its history currents to CSRC of both ends.
void advance_phase_lines();

// Sets CSRC of every phase-domain line terminal to zero.
void clear_phase_terminals();

}  // namespace korva::lines
