// Cases with transmission lines for the line tests: a map file with two
// subsystems, a page file whose sections the test gives, and line-constants
// files, read by the case reader and run by the run loop.
//
// Page nodes: node 2k - 1 is local node k of subsystem 1 and node 2k local
// node k of subsystem 2 (k = 1..4), so a line from page node 1 to page
// node 2 joins the two subsystems.  The page lists its subsystems as 1, 2.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/abort_capture.h"
#include "support/scratch_dir.h"

namespace korva::test {

constexpr double kLineDelt = 50e-6;

// A page's BRANCHES: section of one branch: a source E = 100 behind R =
// 300 ohm from ground to page node 1, where a line starts whose other end,
// page node 2, is left open.
inline const std::string kOpenEnd = "BRANCHES:\n 0 1 RE 300.0 100.0 /\n";

// Node voltages after one step: v[s][k] is VNODE(k + 1, s + 1).
struct LineSample {
    double time = 0.0;
    std::array<std::array<double, 4>, 2> v{};
};

struct LineRun {
    Ended ended;
    std::vector<LineSample> steps;
};

class LineCase : public ::testing::Test {
protected:
    void TearDown() override;

    // The map file of the case; `params` are further PARAMETERS: lines,
    // `finish` the finish time; interpolation and chatter removal are off
    // unless `params` says otherwise.
    std::string map_file(double finish, const std::string& params = {}) const;

    // Writes `page` (sections without ENDPAGE:) as the page file and reads
    // the case (dimensions, parameters and sections) without running it;
    // `first_run` false reads it as a later run of a study (no pre-scan).
    Ended read(const std::string& page, const std::string& params = {}, bool first_run = true);

    // Reads the case whose map file "case.map" the test wrote itself.
    Ended read_written(bool first_run = true);

    // Writes the page, reads the case and runs it to `finish`.
    LineRun run(const std::string& page, double finish, const std::string& params = {}, bool first_run = true);

    ScratchDir dir{ScratchDir::Use::case_dir};
};

// A Bergeron record of the old layout with one mode per entry of `modes`
// (each "KNODE MNODE TN ZN R1 R2 T..."), with the header values given.
std::string old_bergeron(int nc, int mk, int mm, const std::string& f0_f1_d_tz_tp,
                         const std::vector<std::string>& modes, const std::string& options = {});

// The end voltages at step k of a lossless line of n + e steps of travel
// time, its far end open, after a step at its sending end launched the
// wave u0 at step 0: its lattice diagram, the wave reflected with +1 at
// the open end and with g at the sending end, each passage the delay of n
// steps followed by the linear blend of two samples by e.
struct LatticeEnds {
    double sending = 0.0;
    double receiving = 0.0;
};
LatticeEnds open_end_lattice(double u0, double g, int n, double e, int k);

}  // namespace korva::test
