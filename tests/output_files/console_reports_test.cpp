// Console reports of a run: the character plot of the first channels and
// the progress reports at 10 % marks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "casefiles/output_files.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/records.h"
#include "support/capture.h"

using namespace korva;

namespace {

class ConsoleReports : public ::testing::Test {
protected:
    void SetUp() override {
        outfiles::reset_console_reports();
        io_.IUOUT = 6;
        nivlov3_.LINKED = kFalse;
        assorc_.TITLE.assign("Plot test");
        outppp_.SCREEN_PMIN = -2.0;
        outppp_.SCREEN_PMAX = 2.0;
        outppp_.NPGB = 0;
        for (int i = 1; i <= kMaxChannels; ++i) s4_.PGB(i) = 0.0;
        s1_.DELT = 50.0e-6;
        s1_.TIME = 1.25;
        ctrl_.IRUN = 1;
        ctrl_.NSTEP = 0;
        ctrl_.NSTEPS = 100;
        snpdat_.SNAP_IIISNP = 0;
    }
};

// A plot line: "I", the 51 columns with the given marks, "I".
std::string plot_line(const std::vector<std::pair<int, char>>& marks) {
    std::string l(51, ' ');
    for (const auto& [column, mark] : marks) l[static_cast<std::size_t>(column - 1)] = mark;
    return "I" + l + "I";
}

std::string plot() {
    test::StdoutCapture cap;
    korva_screenplot__();
    return cap.text();
}

// "(f11.6,a53)" for a time of 1.25 seconds.
const std::string kTime = "   1.250000";

}  // namespace

TEST_F(ConsoleReports, ScreenPlotHeaderOnTheFirstCallOnly) {
    s1_.DELT = 0.5e-6;
    const std::string title = "Plot test" + std::string(63, ' ');
    const std::string header = title + "\n" +                                       // 215
                               "\n ****  TIME IS PLOTTED IN MICROSECONDS ****\n\n" +  // 216
                               "\n" + std::string(10, ' ') + " -2.00    " + std::string(39, ' ') +
                               "  2.00    \n" +                                         // 220
                               std::string(11, ' ') + "I" + std::string(51, '-') + "I\n";  // 217
    const std::string empty_row = kTime + plot_line({}) + "\n";
    EXPECT_EQ(plot(), header + empty_row);
    EXPECT_EQ(plot(), empty_row);

    // Without the small time step the microseconds line is left out.
    outfiles::reset_console_reports();
    s1_.DELT = 1.0e-6;
    const std::string out = plot();
    EXPECT_EQ(out.find("MICROSECONDS"), std::string::npos);
    EXPECT_EQ(out.rfind(title + "\n\n", 0), 0u);
}

TEST_F(ConsoleReports, ScreenPlotColumnsClampingAndOverwriting) {
    plot();  // header
    struct Case {
        std::vector<double> values;  // PGB(1..n), NPGB = n
        std::vector<std::pair<int, char>> marks;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // scale 50/4 = 12.5 columns per unit, SCREEN_PMIN in column 1:
        // 0 -> 25 -> column 26; 2 -> column 51; -2 -> column 1; 100 is held
        // at 60 -> column 51 (over channel 2); -100 at -60 -> column 1 (over
        // channel 3); 0.5 -> 31.25 -> column 32.
        {{0.0, 2.0, -2.0, 100.0, -100.0, 0.5}, {{1, '5'}, {26, '1'}, {32, '6'}, {51, '4'}}},
        // Ten channels at most; the tenth is marked '0' (-1 -> 12.5 -> column
        // 14); -2.05 -> -0.625 is still column 1.
        {{-2.0, -2.0, -2.0, -2.0, -2.0, -2.0, -2.0, -2.0, -2.05, -1.0, 1.0, 0.5},
         {{1, '9'}, {14, '0'}}},
        // A value that has no place is not drawn; -0.08 -> 24 -> column 25.
        {{nan, -0.08}, {{25, '2'}}},
    };
    for (const Case& c : cases) {
        outppp_.NPGB = static_cast<Int>(c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) s4_.PGB(static_cast<int>(i) + 1) = c.values[i];
        EXPECT_EQ(plot(), kTime + plot_line(c.marks) + "\n");
    }
}

TEST_F(ConsoleReports, ScreenPlotWithOtherLimits) {
    plot();
    outppp_.SCREEN_PMIN = 0.0;
    outppp_.SCREEN_PMAX = 500.0;  // 0.1 columns per unit
    outppp_.NPGB = 3;
    s4_.PGB(1) = 250.0;   // 25 -> column 26
    s4_.PGB(2) = 14.0;    // 1.4 -> column 2
    s4_.PGB(3) = 16.0;    // 1.6 -> column 3
    EXPECT_EQ(plot(), kTime + plot_line({{26, '1'}, {2, '2'}, {3, '3'}}) + "\n");
}

namespace {

std::string progress(int percent) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " => This run is %3d%% complete.\n", percent);
    return buf;
}

// Calls the progress report for the steps first, first + every, ... last.
std::string run_steps(Int first, Int last, Int every, Int flag = 0) {
    test::StdoutCapture cap;
    for (Int n = first; n <= last; n += every) {
        ctrl_.NSTEP = n;
        korva_percentcomplete__(&flag);
    }
    return cap.text();
}

std::string reports(const std::vector<int>& percents) {
    std::string s;
    for (int p : percents) s += progress(p);
    return s;
}

}  // namespace

TEST_F(ConsoleReports, ProgressEveryTenPercent) {
    EXPECT_EQ(run_steps(0, 100, 1), reports({10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST_F(ConsoleReports, ProgressOnlyOnTheConsole) { EXPECT_EQ(run_steps(0, 100, 1, 1), ""); }

TEST_F(ConsoleReports, ProgressAtPrintStepsReportsTheFirstStepPastEachMark) {
    EXPECT_EQ(run_steps(0, 99, 3), reports({12, 21, 30, 42, 51, 60, 72, 81, 90}));
}

TEST_F(ConsoleReports, ProgressStartsAgainForEachRunAndCountsFromASnapshot) {
    run_steps(0, 100, 1);
    // Run 2 resumes from a snapshot taken at step 1000 and runs 50 steps.
    ctrl_.IRUN = 2;
    ctrl_.NSTEPS = 50;
    snpdat_.SNAP_IIISNP = 1000;
    EXPECT_EQ(run_steps(1001, 1050, 1), reports({10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}
