/*
 * Supplies the C-linkage step routines dsdyn_ and dsout_ as forwards to two global hooks. An empty
 * hook makes its step do nothing, and a hook stays set until replaced or cleared by
 * reset_fake_case().
 */
#include "fake_case.h"

#include "kernel/routines.h"

namespace korva::test {

std::function<void()> on_dsdyn;
std::function<void()> on_dsout;

void reset_fake_case() {
    on_dsdyn = nullptr;
    on_dsout = nullptr;
}

}  // namespace korva::test

extern "C" int dsdyn_() {
    if (korva::test::on_dsdyn) korva::test::on_dsdyn();
    return 0;
}

extern "C" int dsout_() {
    if (korva::test::on_dsout) korva::test::on_dsout();
    return 0;
}
