// The line dimension pre-scan while transmission lines and cables are not
// part of this build: a case that holds a line section is refused with a
// message, before anything of it is read.
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/routines.h"

extern "C" int sctline_() {
    korva::fio::write_list(io_.IUOUT, {"KORVA: transmission lines and cables are not available in this build"});
    korva::quit("SCTLINE", 1);
}
