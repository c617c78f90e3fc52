// case-empty: the main page "Main" holds no component and no output channel;
// both step routines are the module template alone.

#include "module_template.h"

namespace {

using korva::cases::ModuleClaims;

// Six page nodes, one page subsystem, nothing else.
constexpr ModuleClaims kMain{.page_nodes = 6};

}  // namespace

extern "C" int dsdyn_() {
    korva::cases::NetworkSide main_page(kMain, "Main.dta");
    return 0;
}

extern "C" int dsout_() {
    korva::cases::OutputSide main_page(kMain, "Main.dta");
    return 0;
}
