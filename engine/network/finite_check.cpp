// The check that ends a run whose network solution is not finite (see
// finite_check.h).
#include "network/finite_check.h"

#include <algorithm>
#include <cmath>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/views.h"

namespace korva::network {
namespace {

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// True when the n values from v on are all finite.  A finite value times 0
// is 0, an infinite or NaN one NaN: the sums of those products stay 0
// unless a value is not finite, and cannot overflow.  Four sums that do not
// wait on each other keep the check at a fraction of the solution's cost.
bool all_finite(const double* v, Int n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    Int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += v[i] * 0.0;
        s1 += v[i + 1] * 0.0;
        s2 += v[i + 2] * 0.0;
        s3 += v[i + 3] * 0.0;
    }
    for (; i < n; ++i) s0 += v[i] * 0.0;
    return (s0 + s1) + (s2 + s3) == 0.0;
}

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
