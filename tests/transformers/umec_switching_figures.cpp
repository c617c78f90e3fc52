// The accuracy table of switchings on the saturating UMEC cores (a
// verification tool, not a test): breakers closing and opening on every
// core type at 50, 100 and 200 us with chatter removal (or without it, or
// without interpolation), against the
// magnetic circuit with its breakers integrated at 0.25 us
// (core_reference.h).  For each: the RMS difference of the driven windings'
// whole current (kA) over the run, and the peak of winding 1's current,
// the run's / the reference's; with `dc`, also the mean difference of
// winding 1's whole current over 40-60 ms (kA), the offset a switching
// may leave in it.
//
// Usage: umec_switching_figures [core types, e.g. 012] [steps in us, e.g. 50,200]
//                               [chatter-off | interpolation-off] [dc]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "energisation.h"

using namespace korva;
using korva::test::Drive;
using korva::test::Load;
using korva::test::Switching;

namespace {

constexpr double kFinish = 0.06;

std::vector<double> steps_of(const char* arg) {
    std::vector<double> out;
    std::string s = arg;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t end = s.find(',', at);
        out.push_back(std::atof(s.substr(at, end - at).c_str()) * 1e-6);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string types = argc > 1 ? argv[1] : "012345";
    const std::vector<double> delts = argc > 2 ? steps_of(argv[2]) : std::vector<double>{50e-6, 100e-6, 200e-6};
    bool chatter = true;
    bool dc = false;
    std::string params;
    for (int k = 3; k < argc; ++k) {
        const std::string option = argv[k];
        chatter = chatter && option != "chatter-off";
        dc = dc || option == "dc";
        if (option == "interpolation-off") params = " INTERPOLATE = NO\n";
    }
    std::vector<Switching> rows;
    for (int t = 0; t <= 5; ++t) {
        rows.push_back({"winding 1 closed at a voltage peak, open", t, Drive::winding1, Load::open, 0.0, {{0.005, true}}});
        rows.push_back({"winding 1 opened at 25 ms, re-closed at 40 ms, 1 kohm", t, Drive::winding1, Load::kohm, 0.0,
                        {{0.0, true}, {0.025, false}, {0.040, true}}});
        rows.push_back({"winding 1 closed at a voltage peak, 100 ohm", t, Drive::winding1, Load::hundred, 0.0,
                        {{0.005, true}}});
        // A core twice the size stays on its linear segment throughout.
        rows.push_back({"winding 1 closed at a voltage peak, 0.01 ohm, areas x2", t, Drive::winding1, Load::shorted,
                        0.0, {{0.005, true}}, 2.0});
        rows.push_back({"winding 1 closed inside a step at 5.03 ms, 0.01 ohm, areas x2", t, Drive::winding1,
                        Load::shorted, 0.0, {{0.00503, true}}, 2.0, true});
    }
    for (int t = 0; t <= 2; ++t) {
        rows.push_back({"three-phase closed at a zero of A, open", t, Drive::three_phase, Load::none, 0.0, {{0.010, true}}});
        rows.push_back({"three-phase closed at a peak of A, open", t, Drive::three_phase, Load::none, 0.0, {{0.005, true}}});
        rows.push_back({"three-phase closed at a zero of A, de-energised at 30 ms, 1 kohm", t, Drive::three_phase, Load::kohm,
                        0.0, {{0.010, true}, {0.030, false}}});
        rows.push_back({"three-phase closed at a zero of A, 100 ohm", t, Drive::three_phase, Load::hundred, 0.0,
                        {{0.010, true}}});
    }
    test::ScratchDir dir{test::ScratchDir::Use::case_dir};
    std::printf("| type | switching |");
    for (const double d : delts) std::printf(" %.0f us: RMS kA, peak run / ref |", d * 1e6);
    std::printf("\n|---|---|");
    for (std::size_t k = 0; k < delts.size(); ++k) std::printf("---|");
    std::printf("\n");
    for (const Switching& s : rows) {
        if (types.find(static_cast<char>('0' + s.type)) == std::string::npos) continue;
        std::printf("| %d | %s |", s.type, s.what);
        std::fflush(stdout);
        const test::ReferenceCase rc = test::reference_case(s, kFinish);
        for (const double delt : delts) {
            const auto ref = test::reference_currents(rc, 0.25e-6, delt);
            const test::CaseTrace run = test::switch_core(dir, s, delt, chatter, kFinish, params);
            if (run.ended.aborted) {
                std::printf(" ended early |");
                continue;
            }
            const std::vector<int> d = test::driven({s.what, s.type, s.drive, s.load});
            double squares = 0.0, peak_run = 0.0, peak_ref = 0.0, offset = 0.0;
            int count = 0, late = 0;
            for (std::size_t k = 0; k < run.steps.size() && k < ref[0].size(); ++k) {
                for (std::size_t j = 0; j < d.size(); ++j) {
                    const double i = test::whole_current(run.steps[k], d[j]);
                    squares += (i - ref[j][k]) * (i - ref[j][k]);
                    ++count;
                    if (j == 0) {
                        peak_run = std::max(peak_run, std::fabs(i));
                        peak_ref = std::max(peak_ref, std::fabs(ref[j][k]));
                        if (static_cast<double>(k) * delt > 0.04 - 0.25 * delt) {
                            offset += i - ref[j][k];
                            ++late;
                        }
                    }
                }
            }
            std::printf(" %.5f, %.3f / %.3f", std::sqrt(squares / count), peak_run, peak_ref);
            if (dc) std::printf(", DC %.5f", offset / std::max(late, 1));
            std::printf(" |");
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
