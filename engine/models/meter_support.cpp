// Helpers shared by the meters (see meter_support.h).
//
// Reads: VNODE (s0_), RUNINIT (s1_).  Writes: the console on a refusal.

#include "models/meter_support.h"


#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/switch_service.h"

namespace korva::meters {

void check_nodes_now(std::string_view routine, Int ss, std::initializer_list<Int> nodes, bool ground_allowed) {
    check_subsystem(routine, ss);
    for (Int n : nodes) {
        if (ground_allowed) {
            check_node(routine, n, ss);
        } else {
            korva_testnn__(routine.data(), &n, &ss, static_cast<Len>(routine.size()));
        }
    }
}

void check_branches_now(std::string_view routine, Int ss, std::initializer_list<Int> branches) {
    for (Int b : branches) check_branch(routine, branch_magnitude(b), ss);
}

void refuse(std::string_view routine, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) fio::write_list(io_.IUOUT, {line});
    quit(routine, 0);
}

}  // namespace korva::meters
