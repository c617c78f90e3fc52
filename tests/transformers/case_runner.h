// Runs a small case made of one page in subsystem 1 (page nodes 1..nodes
// as local nodes 1..nodes) through the case reader and the run loop, as a
// console run without output files, recording the network state after
// every step.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/abort_capture.h"
#include "support/scratch_dir.h"

namespace korva::test {

struct StepState {
    double time = 0.0;
    std::vector<double> v;                   // VNODE of nodes 1..NBUS(1)
    std::vector<double> cbr;                 // CBR of branches 1..NBR(1)
    std::vector<std::vector<double>> twcur;  // TWCUR(winding, t) by transformer
    std::vector<std::vector<double>> uminj;  // UMINJ(winding, t) by transformer
};

struct CaseTrace {
    Ended ended;
    std::vector<StepState> steps;
};

// `page`: the page's sections without ENDPAGE:; `params`: further
// PARAMETERS: lines; `network_side` runs where the case code's network-side
// routine would; `delt` the time step, and `print` the print step (the
// steps recorded; 0: every step).
CaseTrace run_case(ScratchDir& dir, const std::string& page, int nodes, double finish,
                   const std::function<void()>& network_side = nullptr, const std::string& params = "",
                   double delt = 50e-6, double print = 0.0);

}  // namespace korva::test
