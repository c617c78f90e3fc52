// The check that ends a run whose network solution is not finite (see
// finite_check.h).
#include "network/finite_check.h"

#include <algorithm>
#include <cmath>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/finite.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "network/records.h"
#include "network/views.h"

namespace korva::network {
namespace {

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// The first node of subsystem m whose voltage is not finite; 0 when every
// one is.
Int first_non_finite_node(Int m, const NodeColumn<const double>& v) {
    for (Int i = 1; i <= s0_.NBUS(m); ++i) {
        if (!std::isfinite(v(i))) return i;
    }
    return 0;
}

[[noreturn]] void not_finite(Int m, Int node, double value) {
    say({"ERROR: The network solution is not finite"});
    say({"Subsystem", m, " node", node, " voltage", value, " at time", s1_.TIME});
    say({"Check the branch, transformer and model values of this subsystem"});
    // A resumed run's values come from its snapshot, derived values no data
    // start reads among them.
    say_resumed_from_snapshot();
    quit("INTSOLVI", 0);
}

}  // namespace

void require_finite_solution() {
    for (Int m = 1; m <= int2_.NSS; ++m) {
        const double* first = s0_.VNODE.at(1, m);
        if (all_finite(first, std::min<Int>(s0_.NBUS(m), kMaxNodes))) continue;
        const NodeColumn<const double> v(first);
        const Int node = first_non_finite_node(m, v);
        if (node != 0) not_finite(m, node, v(node));
    }
}

}  // namespace korva::network
