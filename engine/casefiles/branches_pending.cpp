// The branch input while it is not part of this build: a case with a
// BRANCHES: section is refused with a message rather than read wrongly.
#include "casefiles/branches.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"

extern "C" int korva_rdbrs__(const korva::Int*) {
    korva::fio::write_list(io_.IUOUT, {"KORVA: BRANCHES sections are not read by this build"});
    korva::quit("RDBRS", 1);
}
