// The network records of tests and benchmarks that drive the network
// solution directly: clearing them to the first step of a start from data,
// and branches stamped into them as the branch input leaves them.
#pragma once

#include <cstring>

#include "kernel/shared_types.h"

namespace korva::test {

// Sets every byte of a shared record to zero.
template <typename R>
void clear_record(R& r) {
    std::memset(static_cast<void*>(&r), 0, sizeof(R));
}

// Clears every record the network solution reads or writes and puts the
// run clock on the first step of a start from data (NSTEP 0, RUNINIT and
// DATAINIT set, FIRSTRUN set, FINSTEP clear), DELT 50 us, console mode.
// Every subsystem starts with MXINV 1, chatter level 0.001 and ideal
// conductance 1e8, every branch with SWFRAC 1.5.
void reset_network_records();

// A series R-L-C branch of subsystem `ss` from node f to node t (either may
// be 0, ground) with its companion terms at time step `delt` and the series
// source `e` (kV), stamped into GM in its completed form (diagonals
// included) and into NZMAP; `l` in H (0: none), `c_uF` in microfarad (0:
// none).  Returns its branch number.
Int add_rlc_branch(Int ss, Int f, Int t, double r, double l, double c_uF, double delt, double e = 0.0);

// A switch branch of subsystem `ss` from node f to node t (either may be 0)
// with present conductance `geq`, checked by its model only (IORV 6), in the
// switch list and NZMAP but not stamped into GM (switches never are).
// Returns its branch number.
Int add_switch_branch(Int ss, Int f, Int t, double geq);

}  // namespace korva::test
