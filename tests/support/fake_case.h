// Step routines of a fake case for engine tests: each test sets what the
// network-side and output-side routines do.
#pragma once

#include <functional>

namespace korva::test {

extern std::function<void()> on_dsdyn;
extern std::function<void()> on_dsout;

// Clears both hooks.
void reset_fake_case();

}  // namespace korva::test
