// An independent reference for switchings on the saturating cores of
// knee_core.h: the magnetic circuit of the core written out here, for every
// core type, with its winding circuits (each winding from its node to
// ground, a source behind a breaker on the driven ones, a load on the
// others), integrated by the trapezoidal rule at a fine step with a full
// Newton solution of the circuit on the exact piecewise-linear curves at
// every step.  A breaker closes at its order's instant and opens at the
// first zero of its current after its open order, the step split there;
// the step after a switching is a backward-Euler step, so that nothing is
// integrated across the instant but the fluxes, which stay continuous.
#pragma once

#include <vector>

namespace korva::test {

struct ReferenceWinding {
    bool driven = false;  // a source behind a breaker
    double phase = 0.0;   // of its source (rad): mag sin(w t + phase)
    double load = 0.0;    // conductance to ground (kA/kV), 0: no branch
};

// From `time` on the breakers are ordered closed or open; an open order
// acts at each breaker's next current zero.
struct BreakerOrder {
    double time;
    bool closed;
};

struct ReferenceCase {
    int type = 0;
    std::vector<ReferenceWinding> windings;  // 1..nw of the core type
    std::vector<BreakerOrder> orders;        // in time order; before the first the breakers are open
    double mag = 25.0;                       // kV peak
    double omega = 0.0;                      // rad/s
    double ron = 0.0, roff = 0.0;            // breaker resistances (ohm)
    double finish = 0.0;
    double area = 1.0;                       // scale of the iron's areas
};

// The winding currents (kA) of the driven windings, at every `every` (a
// whole number of fine steps h) from 0 to the finish, by winding:
// out[j][k] is the current of the j-th driven winding at k * every.
std::vector<std::vector<double>> reference_currents(const ReferenceCase& c, double h, double every);

}  // namespace korva::test
