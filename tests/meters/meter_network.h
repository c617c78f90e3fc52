// A small measured network for the meter tests: one subsystem of six nodes
// and six branches (branch k from node k to node k + 3 for k = 1..3, and
// from node k - 3 to ground for k = 4..6) whose voltages and currents the
// test sets directly, and the run clock stepped the way the run loop steps
// it.
#pragma once

#include "kernel/shared_types.h"

namespace korva::test {

constexpr Int kMeterSs = 1;
constexpr Int kMeterNodes = 6;
constexpr Int kMeterBranches = 6;

// Clears the network and storage records and lays out the network above;
// the clock is on the first step of a start from data with time step delt.
void reset_meter_network(double delt);

// Puts the clock on step n (TIME = n DELT; DATAINIT and RUNINIT only on
// step 0 unless `resumed`, where only RUNINIT is set on step n) and resets
// the storage pointers as at the start of a step.
void start_meter_step(int n, bool resumed = false);

// Balanced set A, B, C of peak `peak` at angle `theta` (phase B lags A by
// 120 degrees) on nodes first, first + 1, first + 2.
void set_balanced_voltages(Int first, double peak, double theta);

}  // namespace korva::test
