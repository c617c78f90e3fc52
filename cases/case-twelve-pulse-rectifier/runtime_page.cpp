// The "runtime" sub-page of the twelve-pulse rectifier cases: an empty page
// (no nodes, storage, channels or branches) that the main page calls first
// on each side.  It claims its transfer slot and the two node-map entries of
// an empty page, and positions and closes runtime.dta on the first step of
// a start from data.

#include "module_template.h"

namespace {

constexpr korva::cases::ModuleClaims kRuntime{.subsystems = 0};

}  // namespace

extern "C" int runtimedyn_() {
    const korva::cases::NetworkSide runtime(kRuntime, "runtime.dta");
    return 0;
}

extern "C" int runtimeout_() {
    const korva::cases::OutputSide runtime(kRuntime, "runtime.dta");
    return 0;
}
