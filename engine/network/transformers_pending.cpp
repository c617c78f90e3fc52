// The transformer input while it is not part of this build: a case with a
// TRANSFORMERS: section is refused with a message rather than read wrongly.
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/transformers.h"

extern "C" int dsmint_(const korva::Int*) {
    korva::fio::write_list(io_.IUOUT, {"KORVA: TRANSFORMERS sections are not read by this build"});
    korva::quit("DSMINT", 1);
}
