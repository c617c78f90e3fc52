// Small circuits for the switching tests, set up directly in the network
// records, and the trapezoidal recurrence of one of them computed here as
// the oracle.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kernel/shared_types.h"

namespace korva::test {

constexpr double kStep = 50e-6;  // DELT of every test (s)

// Records cleared, DELT = kStep, one subsystem of `nodes` nodes.
void new_subsystem(Int nodes);

// Step n of a start from data: NSTEP, TIME = n DELT, DATAINIT and RUNINIT
// on step 0 only.
void at_step(Int n);

// A series R-L branch from node f to node t (either may be ground), with
// series source voltage e (kV), stamped into GM and NZMAP; l = 0 for none.
Int add_rl(Int f, Int t, double r, double l, double e = 0.0);

// A switch branch from f to t with its closed and open conductances,
// initially open or closed, checked with `iorv` at `level`.  Not stamped
// into GM (switches never are); NZMAP holds the pair.
Int add_switch(Int f, Int t, double g_on, double g_off, bool closed, Int iorv, double level);

// An arrester branch from node 1 to ground of a new one-node subsystem
// (interpolation on), holding segment `level`, with a curve of three
// segments in the storage: breakpoints 0, 1, 2, 3 kV, conductances
// kArresterG, source voltages kArresterE.
constexpr double kArresterG[3] = {0.001, 1.0, 10.0};
constexpr double kArresterE[3] = {0.0, 0.9, 1.8};
Int add_arrester(double level);

// Number of lines that contain `part`.
int count_containing(const std::vector<std::string>& lines, const std::string& part);

// Source E behind Rs from ground into node 1, a switch of variable
// conductance from node 1 to node 2, a series R-L from node 2 to ground.
// The state advances as the step does: each solution solves the two node
// equations over one full interval from the history of the interval's
// start; a solution accepted at fraction x of its interval interpolates the
// state linearly between the interval's two ends and takes the history term
// back to x between the previous and the present one; a re-solution at an
// instant (after a switching, or at the start of a step whose matrix
// changed) is taken whole.
class SwitchedRl {
public:
    SwitchedRl(double rs, double r, double l, double g_switch);

    // One stop of the step loop inside a step: at fraction `at` of the step
    // either the switch conductance becomes `g` and the network is solved
    // again at that instant, or (half) the chatter half step ends there.
    struct Stop {
        double at;
        double g = 0.0;
        bool half = false;
    };

    // Step with source values e (end of step) and ed (end of the previous
    // step); `start` when the step begins with a re-solution at its start.
    void step(double e, double ed, bool start, const std::vector<Stop>& stops);

    double v1 = 0.0, v2 = 0.0;  // node voltages (kV)
    double i = 0.0;             // R-L current (kA)
    double vl = 0.0;            // inductor voltage (kV)

private:
    struct Solution {
        double v1, v2, i, vl;
    };
    Solution solve(double e) const;
    void history();
    void take(const Solution& s, double x, bool restore);

    double gs_, grl_, rl_, g_;
    double eta_ = 0.0, eta_prev_ = 0.0;  // history voltage R_L i + v_L of the interval's start
};

}  // namespace korva::test
