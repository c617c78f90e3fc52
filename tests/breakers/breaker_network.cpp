/*
 * Writes a one-subsystem case as text, loads it through the case reader and drives the kernel one
 * time step at a time. The electrical state sits in global kernel records, not in the object, so
 * two networks must not be in use at once. Steps follow construction, and each derives its time
 * and start flags from the step counter.
 */
#include "breaker_network.h"

#include <gtest/gtest.h>

#include <sstream>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/driver.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "models/sources.h"
#include "network/records.h"
#include "support/abort_capture.h"
#include "support/console_run.h"
#include "support/fake_case.h"

namespace korva::test {

namespace {

std::string map_file(double delt, const std::string& params) {
    std::ostringstream m;
    // Seventeen significant digits let the printed step read back as the same double, which the
    // constructor's exact DELT comparison relies on.
    m.precision(17);
    m << "DIMENSIONS:\n NODES = 20\n SUBSYS = 1\n PGBS = 0\n"
      << "PARAMETERS:\n"
      << " TIME_STEP = " << delt << "\n"
      << " PRINT_STEP = 1.0\n"
      << " FINISH_TIME = 1.0\n"
      << params << "SUBS:\n 1 1\n"
      << "MAP: 'p.dta'\n 1 20 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"
      << "ENDCASE:\n";
    return m.str();
}

}  // namespace

BreakerNetwork::BreakerNetwork(const std::string& page, double delt, const std::string& params) {
    prepare_console_run("case.map");
    reset_fake_case();
    dir_.write("p.dta", page + "ENDPAGE:\n");
    dir_.write("case.map", map_file(delt, params));
    const Ended e = run_capturing(read_and_start_case);
    EXPECT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(s1_.DELT, delt);
}

BreakerNetwork::~BreakerNetwork() { reset_fake_case(); }

void BreakerNetwork::step(const std::function<void()>& network_side, const std::function<void()>& output_side) {
    on_dsdyn = network_side;
    on_dsout = output_side;
    ctrl_.NSTEP = next_;
    s1_.DELT = ctrl_.RUNDELT;
    s1_.TIME = next_ * s1_.DELT;
    // Start of the step's interval: with DELT 50 us, step 3 has TIME 150 us and TSUB 100 us.
    int1_.TSUB = (next_ - 1) * s1_.DELT;
    s1_.DATAINIT = to_logical(next_ == 0 && !resumed_);
    s1_.RUNINIT = to_logical(next_ == 0 || resumed_);
    korva_timestep__();
    resumed_ = false;
    s1_.DATAINIT = kFalse;
    s1_.RUNINIT = kFalse;
    ++next_;
    reset_fake_case();
}

// The counter has already advanced when a step returns, hence the minus one; before step 0 this
// gives -DELT.
double BreakerNetwork::time() const { return (next_ - 1) * s1_.DELT; }

void source(Int brn, double mag, double phase, bool ac) {
    const Int ss = 1;
    const double tramp = 0.0;
    const Logical iac = to_logical(ac);
    const double freq = kOmega60;
    korva_1pvsrc__(&ss, &brn, &tramp, &iac, &mag, &freq, &phase);
}

}  // namespace korva::test
