// A small network case for the breaker tests: a page's BRANCHES: section is
// read through the case reader (one subsystem, page node k = local node k),
// and the steps run through the kernel's time step with the network-side
// and output-side work that each test gives, as a run from data does.
#pragma once

#include <functional>
#include <string>

#include "kernel/shared_types.h"
#include "support/scratch_dir.h"

namespace korva::test {

class BreakerNetwork {
public:
    // `page` holds the page's sections (BRANCHES: ...), without ENDPAGE:.
    // `params` adds lines to the PARAMETERS: section.  The case must read
    // without error.
    explicit BreakerNetwork(const std::string& page, double delt = 50e-6, const std::string& params = "");
    ~BreakerNetwork();
    BreakerNetwork(const BreakerNetwork&) = delete;
    BreakerNetwork& operator=(const BreakerNetwork&) = delete;

    // One step of the run (step 0 is the first step of the start from data,
    // at TIME 0): `network_side` runs before the network solution,
    // `output_side` after it.
    void step(const std::function<void()>& network_side, const std::function<void()>& output_side = {});
    // The step that runs next.
    Int next_step() const { return next_; }
    // TIME of the step that ran last.
    double time() const;
    // Marks the next step as the first step of a run resumed from a
    // snapshot (RUNINIT set, DATAINIT clear).
    void resume_as_from_snapshot() { resumed_ = true; }

private:
    ScratchDir dir_{ScratchDir::Use::case_dir};
    Int next_ = 0;
    bool resumed_ = false;
};

// A single-phase source in branch `brn` of subsystem 1: `mag` kV peak at
// 60 Hz with phase `phase` (rad), or a DC voltage `mag` when `ac` is false.
void source(Int brn, double mag, double phase = 0.0, bool ac = true);

constexpr double kOmega60 = 376.991118431;  // rad/s

}  // namespace korva::test
