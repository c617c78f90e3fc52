// Synchronous machine test support: the machine's data records as a data
// file section, one call of the model with all its arguments, and the call
// made the way a page module makes it (data file positioned on the first
// step from data).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "kernel/shared_types.h"
#include "support/case_files.h"  // as_page_module

namespace korva::test {

constexpr double kWb60 = 376.991118431;  // rad/s

// Data of a 555 MVA, 24 kV, 60 Hz two-pole turbine generator (the
// textbook machine of Kundur, Power System Stability and Control, example
// 3.1), standard data with two q-axis rotor circuits; on the air-gap line
// (no saturation) unless `curve` is changed.
struct MachineData {
    int ndttyp = 1, nqaxe2 = 2, ninitl = 0;
    double cbase = 555.0 / (3.0 * 24.0 / 1.7320508075688772), vbase = 24.0 / 1.7320508075688772;
    double omegb = kWb60, rntrl = 10000.0, xntrl = 0.0;
    double h = 3.5, tloss = 0.0;
    double ra = 0.003, xa = 0.15, ri = 300.0;
    // Record 5 (standard: xd xd'' T''do xd' T'do gfldpu bfldpu).
    std::array<double, 7> d = {1.81, 0.23, 0.03, 0.3, 8.0, 99.0, 99.0};
    // Record 6 (standard: xq xq'' T''qo xq' T'qo dum6).
    std::array<double, 6> q = {1.76, 0.25, 0.07, 0.65, 1.0, 0.0};
    std::string curve = "0.0 0.0 1.0 1.0 2.0 2.0 /";
    // Record 8 (ninitl != 1: angle, i_d, i_q, i_fd, speed; 1: V, angle,
    // P, Q).  Empty: no load, i_fd of 1 pu on the air-gap line
    // (sqrt2/xmd0), speed 1 pu.
    std::string initial;
    std::string last = "0.0 10.0 0.1 /";

    // The nine records, one line each.
    std::string records() const;
};

// A saturating open-circuit curve (field current, voltage) for
// MachineData::curve: the air-gap line to (1, 1), then flatter segments to
// (1.5, 1.2) and (2.5, 1.4), the last one continued beyond.
inline constexpr const char* kSaturatingCurve = "0 0 1 1 1.5 1.2 2.5 1.4 /";

// The field current of that curve at open-circuit voltage v (both as in the
// curve: field current 1 gives 1 pu on the air-gap line).
inline double saturating_field_current(double v) {
    constexpr double iv[4][2] = {{0.0, 0.0}, {1.0, 1.0}, {1.5, 1.2}, {2.5, 1.4}};
    int s = 0;
    while (s < 2 && v >= iv[s + 1][1]) ++s;
    return iv[s][0] + (v - iv[s][1]) * (iv[s + 1][0] - iv[s][0]) / (iv[s + 1][1] - iv[s][1]);
}

// One call of newsnc_ with every argument, as case-machine-fault passes
// them unless changed.
struct MachineCall {
    Int ss = 1, na = 1, nb = 2, nc = 3;
    double pord = 0.0, smag = 0.0, sang = 0.0;
    Int iang = 0, mswitch = 1;
    double nmach = 1.0;
    Int izero = 0, iswing = 0;
    double wimp = 376.991118, tm = 0.0;
    Int ipc = 0, iuse = 0;
    double hmul = 0.0, damp = 0.0, wref = 0.0, ef = 1.0;
    Int imul = 0;
    double rmul = 1.0;
    // Outputs.
    double ifld = 0, vneut = 0, ineut = 0, ldang = 0, theta = 0, speed = 0, te = 0, p = 0, q = 0, tmbal = 0,
           tefilt = 0;
    Int ion = 0, iswon = 0;
    std::array<Int, 6> k = {1, 1, 1, 1, 1, 1};
    std::array<double, 6> r{};
    Int ifmode = 0;

    void call();
};

}  // namespace korva::test
