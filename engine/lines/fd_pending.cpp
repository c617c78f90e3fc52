// The phase-domain line model while its input is not part of this build:
// such a record is refused with a message rather than read wrongly.
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/line_input.h"

namespace korva::lines {
void read_phase_line(Record&) {
    fio::write_list(io_.IUOUT, {"KORVA: FRE-PHASE lines are not read by this build"});
    quit("DSLINT", 1);
}
}  // namespace korva::lines
