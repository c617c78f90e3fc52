/*
 * Decides which engine build applies: once set_engine_build has been called its value wins,
 * otherwise the linked constant does, and any constant but 20051101 means b20060608.
 */
#include "kernel/build.h"

namespace korva {
namespace {
bool g_overridden = false;
EngineBuild g_override = EngineBuild::b20060608;
}  // namespace

EngineBuild engine_build() {
    if (g_overridden) return g_override;
    return korva_build_choice == 20051101 ? EngineBuild::b20051101 : EngineBuild::b20060608;
}

void set_engine_build(EngineBuild b) {
    g_overridden = true;
    g_override = b;
}

std::string_view build_text(EngineBuild b) {
    return b == EngineBuild::b20051101 ? "Build# 20051101" : "Build# 20060608";
}

}  // namespace korva
