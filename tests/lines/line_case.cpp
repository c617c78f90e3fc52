/*
 * Writes a page and a map file into the scratch directory, starts the case from a reset state and
 * drives either the reader alone or the reader and the run loop, capturing an abort as a result.
 * read() and run() write both files themselves, while read_written() takes a map file that is
 * already there. During a run the output hook takes one voltage sample per call, and run() checks
 * their number before returning them. The lattice functions compute the voltages a lossless line
 * should show, to hold against those samples.
 */
#include "line_case.h"

#include <cmath>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "kernel/driver.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "lines/records.h"
#include "lines/routines.h"
#include "network/records.h"
#include "support/case_files.h"
#include "support/console_run.h"
#include "support/fake_case.h"

namespace korva::test {
namespace {

LineSample sample() {
    LineSample s;
    s.time = s1_.TIME;
    for (int ss = 1; ss <= 2; ++ss) {
        for (int k = 1; k <= 4; ++k) s.v[ss - 1][k - 1] = s0_.VNODE(k, ss);
    }
    return s;
}

void prepare() {
    reset_files();
    prepare_console_run("case.map");
    reset_fake_case();
}

}  // namespace

void LineCase::TearDown() { reset_fake_case(); }

std::string LineCase::map_file(double finish, const std::string& params) const {
    return "DIMENSIONS:\n NODES = 4\n SUBSYS = 2\n"
           "PARAMETERS:\n"
           " TIME_STEP = 50e-6\n"
           " PRINT_STEP = 50e-6\n"
           " FINISH_TIME = " +
           std::to_string(finish) +
           "\n"
           " INTERPOLATE = NO\n"
           " REMOVE_CHATTER = NO\n" +
           params +
           "SUBS:\n 2 1 2\n"
           "MAP: 'p.dta'\n"
           " 0 8 1 1 2 2 3 3 4 4\n"
           " 0 2 1 2 1 2 1 2 1 2\n"
           "ENDCASE:\n";
}

namespace {

// A later run of a study takes the line figures of the first run's
// pre-scan; here no earlier run counted anything, so the line reader's own
// limits are what the case meets.
void later_run_without_prescan() {
    ctrl_.IRUN = 2;
    lines::begin_prescan();
}

}  // namespace

Ended LineCase::read(const std::string& page, const std::string& params, bool first_run) {
    dir.write("p.dta", page + "ENDPAGE:\n");
    dir.write("case.map", map_file(0.001, params));
    return read_written(first_run);
}

Ended LineCase::read_written(bool first_run) {
    prepare();
    if (!first_run) later_run_without_prescan();
    return run_capturing([] { korva_readdata__(); });
}

LineRun LineCase::run(const std::string& page, double finish, const std::string& params, bool first_run) {
    dir.write("p.dta", page + "ENDPAGE:\n");
    dir.write("case.map", map_file(finish, params));
    prepare();
    if (!first_run) later_run_without_prescan();
    LineRun r;
    on_dsout = [&r] { r.steps.push_back(sample()); };
    r.ended = run_capturing(read_and_run_case);
    reset_fake_case();
    EXPECT_FALSE(r.ended.aborted) << r.ended.out;
    // The extra sample is the one at time zero: 0.02 s in steps of 50 us gives 400 + 1. The
    // quotient is rounded because it need not come out whole in floating point.
    EXPECT_EQ(r.steps.size(), static_cast<std::size_t>(std::lround(finish / kLineDelt)) + 1);
    return r;
}

std::string old_bergeron(int nc, int mk, int mm, const std::string& f0_f1_d_tz_tp,
                         const std::vector<std::string>& modes, const std::string& options) {
    std::string s = " " + std::to_string(nc) + " 1 " + std::to_string(mk) + " " + std::to_string(mm) + " " +
                    f0_f1_d_tz_tp + "\n" + options;
    for (const std::string& m : modes) s += " " + m + "\n";
    return s;
}

namespace {

// D^m of a unit step at step k, D being a delay of n + e steps with linear
// interpolation between samples: D = z^-n ((1 - e) + e z^-1).
double delayed_step(int m, int n, double e, int k) {
    double sum = 0.0;
    double binom = 1.0;
    for (int i = 0; i <= m; ++i) {
        // A term counts once its delay has passed. For m = 1, n = 20, e = 0.5 the sum is 0 up to
        // step 19, 0.5 at step 20 and 1 from step 21 on.
        if (k - m * n - i >= 0) sum += binom * std::pow(1.0 - e, m - i) * std::pow(e, i);
        binom = binom * (m - i) / (i + 1);
    }
    return sum;
}

}  // namespace

LatticeEnds open_end_lattice(double u0, double g, int n, double e, int k) {
    LatticeEnds v{u0, 0.0};
    // k / n is an integer division, so n must be at least 1. The + 1 keeps the round whose wave
    // has reached only the sending end: at k = 40, n = 20 the bound is 3, so m = 1 runs and its
    // third passage still adds 0.
    for (int m = 0; 2 * m + 1 <= k / n + 1; ++m) {
        v.receiving += 2.0 * std::pow(g, m) * u0 * delayed_step(2 * m + 1, n, e, k);
        if (m >= 1) v.sending += (1.0 + g) * std::pow(g, m - 1) * u0 * delayed_step(2 * m, n, e, k);
    }
    return v;
}

}  // namespace korva::test
