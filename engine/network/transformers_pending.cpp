// The transformer input while it is not part of this build: a case with a
// TRANSFORMERS: section is refused with a message rather than read wrongly.
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "network/records.h"
#include "network/transformers.h"

extern "C" int dsmint_(const korva::Int*) {
    korva::fio::write_list(io_.IUOUT, {"KORVA: TRANSFORMERS sections are not read by this build"});
    korva::quit("DSMINT", 1);
}

// Without transformers the history pass only needs the node history
// currents saved and cleared.
extern "C" int dsmdyn_(const korva::Int* ss) {
    const korva::Int m = *ss;
    for (korva::Int i = 1; i <= s0_.NBUS(m); ++i) {
        s0_.CHISTD(i, m) = s0_.CHIST(i, m);
        s0_.CHIST(i, m) = 0.0;
    }
    return 0;
}
