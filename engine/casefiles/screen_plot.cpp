// Console reports of a run: the character plot of the first output channels
// and the progress of the run in steps of 10 %.
//
// korva_screenplot__:      reads TITLE (assorc_), DELT, TIME (s1_),
//                          SCREEN_PMIN, SCREEN_PMAX, NPGB (outppp_), PGB (s4_).
// korva_percentcomplete__: reads IRUN, NSTEP, NSTEPS (ctrl_), SNAP_IIISNP
//                          (snpdat_).
// Both print through the numbered messages on io_.IUOUT.

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "casefiles/output_files.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"

namespace korva::outfiles {
namespace {

constexpr int kPlotColumns = 51;
constexpr int kPlotChannels = 10;
constexpr double kPlotSpan = 50.0;     // columns between SCREEN_PMIN and SCREEN_PMAX
constexpr double kPlotReach = 60.0;    // scaled values are limited to +-this
constexpr char kChannelMarks[] = "1234567890";

struct ConsoleReports {
    bool plot_header_done = false;
    Int progress_run = 0;   // run whose progress is being reported
    Int next_report = 0;    // steps after the start at which to report next
};

ConsoleReports g_reports;

void message(Int n, std::string_view text, double r1 = 0.0, double r2 = 0.0, Int i1 = 0) {
    const Int zero = 0;
    outmsg_(&n, &i1, &zero, &zero, &r1, &r2, text.data(), static_cast<Len>(text.size()));
}

// "I", 51 columns, "I".
using PlotLine = std::array<char, kPlotColumns + 2>;

std::string_view view(const PlotLine& l) { return {l.data(), l.size()}; }

void plot_header() {
    message(215, assorc_.TITLE.view());
    if (s1_.DELT < 1.0e-6) message(216, assorc_.TITLE.view());
    message(220, {}, outppp_.SCREEN_PMIN, outppp_.SCREEN_PMAX);
    PlotLine frame;
    frame.fill('-');
    frame.front() = frame.back() = 'I';
    message(217, view(frame));
}

}  // namespace

void reset_console_reports() { g_reports = ConsoleReports{}; }

}  // namespace korva::outfiles

extern "C" {

int korva_screenplot__() {
    using namespace korva;
    using namespace korva::outfiles;
    if (!g_reports.plot_header_done) {
        g_reports.plot_header_done = true;
        plot_header();
    }
    PlotLine l;
    l.fill(' ');
    l.front() = l.back() = 'I';
    const double pmin = outppp_.SCREEN_PMIN;
    const double scale = kPlotSpan / (outppp_.SCREEN_PMAX - pmin);
    const Int n = std::min<Int>(kPlotChannels, outppp_.NPGB);
    for (Int i = 1; i <= n; ++i) {
        const double a = (s4_.PGB(i) - pmin) * scale;
        if (std::isnan(a)) continue;  // a value without a place on the scale
        const double limited = std::clamp(a, -kPlotReach, kPlotReach);
        const int column = std::clamp(static_cast<int>(limited + 0.5) + 1, 1, kPlotColumns);
        l[static_cast<std::size_t>(column)] = kChannelMarks[i - 1];
    }
    const fio::ConsoleRows rows;  // one row per print step: left in the buffer
    message(218, view(l), s1_.TIME);
    return 0;
}

int korva_percentcomplete__(const korva::Int* flag) {
    using namespace korva;
    using namespace korva::outfiles;
    if (*flag != 0) return 0;
    const Int step = nint(0.1 * ctrl_.NSTEPS);
    if (ctrl_.IRUN != g_reports.progress_run) {
        g_reports.progress_run = ctrl_.IRUN;
        g_reports.next_report = step;
    }
    const Int done = ctrl_.NSTEP - snpdat_.SNAP_IIISNP;
    if (done >= g_reports.next_report) {
        if (ctrl_.NSTEPS > 0) message(219, {}, 0.0, 0.0, nint(100.0 * done / ctrl_.NSTEPS));
        g_reports.next_report += step;
    }
    return 0;
}
}
