// Static var compensator test support: the device's data records, one call
// of the model with all its arguments, and a small network around it (a
// three-phase 60 Hz source behind an impedance feeding the bus that the
// compensator sits on) read through the case reader and stepped through the
// kernel's time step.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "kernel/shared_types.h"
#include "support/case_files.h"  // as_page_module

namespace korva::test {

// Data of a 100 MVA, 13.8 kV compensator.  The coupling transformer has,
// per phase, a primary and two secondaries of equal turns on one core
// (magnetising inductance `lm` shared, leakage `ll` per winding, no
// coupling between phases); winding k of phase p is winding p + 3(k - 1).
struct SvcData {
    double lm = 0.5, ll = 0.5e-3;                               // H
    double l = 0.05, rs = 1000.0, css = 0.1, ron = 1e-3, roff = 1e6;  // H, ohm, uF, ohm, ohm
    double cap = 100.0, r = 1.0e4;                              // uF, ohm
    int ncap = 3, nc0 = 1;
    double cap0 = 0.0;                                          // uF
    // The element (i, j) of the winding inductance matrix.
    double winding(int i, int j) const;
    // The eleven records, one line each (record 1..9 the lower triangle).
    std::string records() const;
    // The same with record i (1..11) replaced by `line`.
    std::string records_with(int i, const std::string& line) const;
};

// One call of svc400_ with every argument.
struct SvcCall {
    Int ss = 1, na = 1, nb = 2, nc = 3;
    double aord = 2.0;  // rad
    Int icsw = 0, ien = 1, iswo = 0, nco = 0, iext = 0;
    double kpll = 50.0, kipll = 900.0;
    Int nsub = 4, niter = 4;
    double sbase = 100.0, vbase = 13.8, fbase = 60.0, xair = 0.3, fknee = 1.15, gsh = 1e-6, tflux = 1.0,
           scale = 1.0;

    void call();
};

// The page of the fixture network: sources on branches 1..3 (ground to
// node k behind rs + ls) and whatever `extra` branch lines add, with the
// compensator's records in its data section.
std::string svc_page(const std::string& records, const std::string& extra = "");

constexpr double kSourceR = 0.05;     // ohm
constexpr double kSourceL = 2.0e-3;   // H
constexpr double kSourcePeak = 11.2677;  // kV, 13.8 kV rms line to line

}  // namespace korva::test
