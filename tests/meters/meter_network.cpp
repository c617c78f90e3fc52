/*
 * Sets up the global records the meters read. A reset clears them, lays out the network and ends
 * on step 0; from then on a test restarts the clock and pointers before each step, sets voltages
 * or currents, and calls its meters.
 */
#include "meter_network.h"

#include <cmath>

#include "kernel/records.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/network_records.h"

namespace korva::test {

void reset_meter_network(double delt) {
    reset_network_records();
    use_console();
    s1_.DELT = delt;
    int2_.NSS = 1;
    int2_.NBR(kMeterSs) = kMeterBranches;
    s0_.NBUS(kMeterSs) = kMeterNodes;
    for (Int k = 1; k <= 3; ++k) {
        branches_.IEF(k, kMeterSs) = k;
        branches_.IET(k, kMeterSs) = k + 3;
        branches_.IEF(k + 3, kMeterSs) = k;
        branches_.IET(k + 3, kMeterSs) = 0;
    }
    // Must follow the assignment of DELT, from which TIME is computed.
    start_meter_step(0);
}

void start_meter_step(int n, bool resumed) {
    s1_.TIME = n * s1_.DELT;
    ctrl_.NSTEP = n;
    s1_.DATAINIT = to_logical(n == 0 && !resumed);
    s1_.RUNINIT = to_logical(n == 0 || resumed);
    s2_.NEXC = 0;
    // Slots count from 1, so these pointers start at 1, while NEXC counts the slots already used
    // and starts at 0.
    storage_.NSTORF = 1;
    storage_.NSTORI = 1;
    storage_.NSTORL = 1;
    storage_.NSTORC = 1;
}

void set_balanced_voltages(Int first, double peak, double theta) {
    constexpr double kThird = 2.0943951023931953;
    for (int k = 0; k < 3; ++k) s0_.VNODE(first + k, kMeterSs) = peak * std::cos(theta - k * kThird);
}

}  // namespace korva::test
