// Routines whose subsystems are not part of this build yet.  Reaching one
// ends the run with a message naming it.
#include <string>

#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "link/protocol.h"
#include "network/routines.h"

namespace {
// Gives callers something to link against for absent routines, in two ways. Some call missing,
// which prints the routine's name on the console unit and ends the run; the others ignore their
// inputs and return 0, so the caller carries on.
[[noreturn]] void missing(const char* routine) {
    korva::fio::write_list(io_.IUOUT, {std::string("KORVA: ") + routine + " is not available in this build"});
    korva::quit("PENDING", 0);
}
}  // namespace

extern "C" {
// No return is needed because missing never comes back.
int korva_readsnap__() { missing("korva_readsnap__"); }
int korva_writesnap__() { missing("korva_writesnap__"); }
int korva_snapfile__(const korva::Int*) { return 0; }
int dialogv3_() { missing("dialogv3_"); }
int intsolvi_() { missing("intsolvi_"); }
int getmsgv3_(korva::Int*, korva::Logical* stop) {
    *stop = 1;
    // The stop flag is set on every call, while the first argument is left untouched.
    return 0;
}
int psstep_() { return 0; }
int outpsv3_() { return 0; }
int reset_button__() { return 0; }
int nivlo_agr__(const korva::Int*, const double*, const char*, korva::Len) { return 0; }
int nivlo_agi__(const korva::Int*, const korva::Int*, const char*, korva::Len) { return 0; }
int nivlo_agrg__(const korva::Int*, const double*, const char*, korva::Len) { return 0; }
}
