// A one-subsystem network for the apparatus tests, stepped the way the time
// step runs it (storage pointers reset, the network-side calls, the
// diagonals completed on the first step of a start from data, the network
// solution), and the phasor of a sampled sine for the steady-state oracles.
#pragma once

#include <complex>
#include <functional>
#include <vector>

#include "kernel/shared_types.h"

namespace korva::test {

constexpr Int kAppSs = 1;

// Subsystem 1 with `nodes` nodes on step 0 of a start from data; the event
// search interpolates switchings.
void new_app_network(Int nodes, double delt);

// A series R-L-C branch (see add_rlc_branch); c_uF 0: none.
Int app_branch(Int f, Int t, double r, double l = 0.0, double c_uF = 0.0);
// A branch whose conductance and history current a model gives (type
// letters R D of the branch input): a closed switch branch with model-defined
// history, conductance `geq` until the model sets its own.
Int app_model_branch(Int f, Int t, double geq = 1.0);
// A switch branch (open, conductance `geq`) for a power-electronic device.
Int app_switch_branch(Int f, Int t, double geq);

// Step n: TIME = n DELT, DATAINIT and RUNINIT on step 0 only unless
// `resumed`; runs `dsdyn` and the network solution.
void app_step(Int n, const std::function<void()>& dsdyn, bool resumed = false);

double app_v(Int node);

// Complex amplitude X (x = Re(X e^{j w t}) = |X| cos(w t + arg X)) of the
// samples x[k] at instants t[k], fitted over whole periods by least squares
// with a DC term.
std::complex<double> phasor_of(const std::vector<double>& t, const std::vector<double>& x, double w);

}  // namespace korva::test
