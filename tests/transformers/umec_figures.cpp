// The accuracy table of the saturating UMEC cores (a verification tool, not
// a test): every energisation of energisation.h at 20, 50 and 100 us with
// chatter removal, against the same core at a twentieth of the step
// without it.  For each: the largest |v| of a winding not driven from step
// 1 on (kV; the bound is 2 x 25 kV) and the number of steps above the
// bound, and the RMS difference of the driven windings' whole current (kA).
//
// Usage: umec_figures [core types, e.g. 012]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "energisation.h"

using namespace korva;
using korva::test::Drive;
using korva::test::Energisation;
using korva::test::Load;

int main(int argc, char** argv) {
    const std::string types = argc > 1 ? argv[1] : "012345";
    std::vector<Energisation> rows;
    for (int t = 0; t <= 5; ++t) {
        rows.push_back({"winding 1, open (1e9 ohm)", t, Drive::winding1, Load::open});
        rows.push_back({"winding 1, 1 kohm", t, Drive::winding1, Load::kohm});
    }
    for (int t = 0; t <= 2; ++t) {
        rows.push_back({"three-phase, open (1e9 ohm)", t, Drive::three_phase, Load::open});
        rows.push_back({"three-phase, open (no branch)", t, Drive::three_phase, Load::none});
        rows.push_back({"three-phase, 1 kohm", t, Drive::three_phase, Load::kohm});
        rows.push_back({"three-phase, open, ramp", t, Drive::three_phase, Load::open, true});
        rows.push_back({"three-phase, open, behind 0.5 ohm + 10 mH", t, Drive::three_phase, Load::open, false, true});
    }
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
    std::printf("| type | energisation | 20 us: max kV (steps > 2x), RMS kA | 50 us | 100 us |\n|---|---|---|---|---|\n");
    for (const Energisation& e : rows) {
        if (types.find(static_cast<char>('0' + e.type)) == std::string::npos) continue;
        std::printf("| %d | %s |", e.type, e.what);
        for (const double delt : {20e-6, 50e-6, 100e-6}) {
            const test::CaseTrace run = test::energise(dir, e, delt, true);
            const test::CaseTrace fine = test::energise(dir, e, delt / 20.0, false, delt);
            if (run.ended.aborted || fine.ended.aborted) {
                std::printf(" ended early |");
                continue;
            }
            const int nw = test::core_shape_of(e.type).windings;
            double worst = 0.0, squares = 0.0;
            int above = 0, count = 0;
            for (std::size_t k = 0; k < run.steps.size() && k < fine.steps.size(); ++k) {
                for (int w = 1; w <= nw; ++w) {
                    if (k == 0 || test::is_driven(e, w)) continue;
                    const double v = std::fabs(run.steps[k].v[static_cast<std::size_t>(w - 1)]);
                    worst = std::max(worst, v);
                    above += v > 2.0 * test::kEnergiseMag ? 1 : 0;
                }
                for (const int w : test::driven(e)) {
                    const double d = test::whole_current(run.steps[k], w) - test::whole_current(fine.steps[k], w);
                    squares += d * d;
                    ++count;
                }
            }
            std::printf(" %.1f (%d), %.5f |", worst, above, std::sqrt(squares / count));
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
