// The line and cable input while it is not part of this build: a case with
// a TLINES: or GLOBAL_TLINES: section is refused with a message rather than
// read wrongly.
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/routines.h"

extern "C" int dslint_(const korva::Int*, const korva::Int*) {
    const bool global = fnames_.CURKEY.equals("GLOBAL_TLINES:");
    const std::string section = global ? "GLOBAL_TLINES" : "TLINES";
    korva::fio::write_list(io_.IUOUT, {"KORVA: " + section + " sections are not read by this build"});
    korva::quit("DSLINT", 1);
}

// No line is read by this build, so there is nothing to advance.
extern "C" int dsldyn_() { return 0; }
