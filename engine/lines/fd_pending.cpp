// The frequency-dependent line models while their input is not part of this
// build: such a record is refused with a message rather than read wrongly.
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/line_input.h"
#include "lines/routines.h"

namespace korva::lines {
void read_modal_line(Record&) {
    fio::write_list(io_.IUOUT, {"KORVA: FRE-DEP lines are not read by this build"});
    quit("DSLINT", 1);
}
void read_phase_line(Record&) {
    fio::write_list(io_.IUOUT, {"KORVA: FRE-PHASE lines are not read by this build"});
    quit("DSLINT", 1);
}
}  // namespace korva::lines

extern "C" int frac_(const korva::Int*, const korva::Int*, double*, double* k0, const korva::Int*) {
    *k0 = 0.0;
    return 0;
}
