// The engine build that a program carries.
//
// The engine is compiled once; each program chooses its build when it is
// linked, by linking one of the two build objects (korva_build_20060608 or
// korva_build_20051101), which define `korva_build_choice`.  The few
// behaviours that differ between the builds ask `engine_build()`.
#pragma once

#include <string_view>

namespace korva {

enum class EngineBuild { b20060608, b20051101 };

// The build of this program (the linked choice, unless a test overrode it).
EngineBuild engine_build();
// Overrides the linked choice (tests of build-specific behaviour).
void set_engine_build(EngineBuild b);
// "Build# 20060608" or "Build# 20051101".
std::string_view build_text(EngineBuild b);
inline bool is_build_2005() { return engine_build() == EngineBuild::b20051101; }

}  // namespace korva

// Defined by the build object a program links: 20060608 or 20051101.
extern "C" const int korva_build_choice;
