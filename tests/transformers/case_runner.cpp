/*
 * Writes a one-page case and its map into the scratch directory, runs them through the reader and
 * run loop, and collects a copy of the network records from the output hook. The hooks are set
 * before the run starts, and the fake case and files are reset after it.
 */
#include "case_runner.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/driver.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "lines/records.h"
#include "network/records.h"
#include "support/case_files.h"
#include "support/console_run.h"
#include "support/fake_case.h"

namespace korva::test {
namespace {

// Records count from 1 and the vectors from 0, so node n lands in v[n - 1]; the winding rows can
// differ in length.
StepState sample() {
    StepState s;
    s.time = s1_.TIME;
    for (Int n = 1; n <= s0_.NBUS(1); ++n) s.v.push_back(s0_.VNODE(n, 1));
    for (Int b = 1; b <= int2_.NBR(1); ++b) s.cbr.push_back(branches_.CBR(b, 1));
    for (Int t = 1; t <= s5_.NTRF; ++t) {
        std::vector<double> c;
        std::vector<double> u;
        for (Int i = 1; i <= s5_.NWIND(t); ++i) {
            c.push_back(s0_.TWCUR(i, t));
            u.push_back(umec_.UMINJ(i, t));
        }
        s.twcur.push_back(std::move(c));
        s.uminj.push_back(std::move(u));
    }
    return s;
}

std::string map_file(int nodes, double finish, const std::string& params, double delt, double print) {
    char step[32];
    char every[32];
    // Seventeen digits let the reader recover the exact double that run_case divides by.
    std::snprintf(step, sizeof step, "%.17g", delt);
    std::snprintf(every, sizeof every, "%.17g", print > 0.0 ? print : delt);
    std::string map = "DIMENSIONS:\n NODES = " + std::to_string(nodes) +
                      "\n SUBSYS = 1\n"
                      "PARAMETERS:\n"
                      " TIME_STEP = " + step + "\n PRINT_STEP = " + every + "\n FINISH_TIME = " +
                      std::to_string(finish) + "\n" + params + "MAP: 'p.dta'\n 1 " + std::to_string(nodes);
    for (int n = 1; n <= nodes; ++n) map += " " + std::to_string(n);
    return map + "\nENDCASE:\n";
}

}  // namespace

CaseTrace run_case(ScratchDir& dir, const std::string& page, int nodes, double finish,
                   const std::function<void()>& network_side, const std::string& params, double delt,
                   double print) {
    dir.write("p.dta", page + "ENDPAGE:\n");
    dir.write("case.map", map_file(nodes, finish, params, delt, print));
    prepare_console_run("case.map");

    CaseTrace r;
    reset_fake_case();
    on_dsdyn = network_side;
    // With delt 50e-6 and print 250e-6 this is 5, so times 0, 250e-6 and 500e-6 are kept; rounding
    // absorbs quotients just below a whole number.
    const long every = print > 0.0 ? std::lround(print / delt) : 1;
    // The hook holds a reference to the local r, so it must not run after this function returns.
    on_dsout = [&r, every, delt] {
        if (std::lround(s1_.TIME / delt) % every == 0) r.steps.push_back(sample());
    };
    r.ended = run_capturing(read_and_run_case);
    reset_fake_case();
    reset_files();
    return r;
}

}  // namespace korva::test
