// Output files: base names, file names and layout, the rows of the data
// files, the description file, the summary of names, and the failures
// (second create, empty base, full device).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "casefiles/file_names.h"
#include "casefiles/output_files.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "support/abort_capture.h"
#include "support/capture.h"
#include "support/scratch_dir.h"

using namespace korva;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Reference for the numbers of a data-file row, written from the rules of
// the G edit descriptor Gw.d (here w = 23, d = 14), not from the engine:
// - 0.1 <= |x| < 10**d: the F form F(w-4).(d-k), where 10**(k-1) <= |x| < 10**k,
//   followed by 4 blanks; zero is written as F(w-4).(d-1) followed by 4 blanks;
// - any other value: the E form Ew.d, ".d1..dd" and the exponent "E+ee"
//   (a three-digit exponent as "+eee" without the E);
// - the field is right-justified, a minus sign for negative values;
// - the optional zero before the decimal point of a value below 1 is not
//   written (this engine's choice, allowed by the edit rules).
// The digits come from the C library's correctly rounded conversion (ties of
// exactly representable values go to the even digit).  Values at the
// boundaries of the F range are not used here.
std::string g_edit(double x, int w = 23, int d = 14) {
    const double ax = std::fabs(x);
    const bool negative = x < 0.0;
    std::string body;
    char buf[64];
    if (ax == 0.0 || (ax >= 0.1 && ax < std::pow(10.0, d))) {
        int k = 1;
        if (ax != 0.0) {
            k = 0;
            for (double up = 1.0; ax >= up; up *= 10.0) ++k;
        }
        std::snprintf(buf, sizeof buf, "%.*f", ax == 0.0 ? d - 1 : d - k, ax);
        body = buf;
        if (body.rfind("0.", 0) == 0) body.erase(0, 1);
        if (negative) body.insert(0, "-");
        return std::string(static_cast<std::size_t>(w - 4) - body.size(), ' ') + body + "    ";
    }
    std::snprintf(buf, sizeof buf, "%.*e", d - 1, ax);  // "d.ddd...e+XX"
    const std::string s = buf;
    const std::size_t e = s.find('e');
    const std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    const int exp = std::stoi(s.substr(e + 1)) + 1;
    char ex[16];
    if (std::abs(exp) <= 99) {
        std::snprintf(ex, sizeof ex, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    } else {
        std::snprintf(ex, sizeof ex, "%c%03d", exp < 0 ? '-' : '+', std::abs(exp));
    }
    body = (negative ? "-." : ".") + digits + ex;
    return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

// A row: the time and its values, each field separated by one blank.
std::string row(double t, const std::vector<double>& values) {
    std::string r = g_edit(t);
    for (double v : values) r += " " + g_edit(v);
    return r;
}

std::string title72(const std::string& title) { return title + std::string(72 - title.size(), ' '); }

void call(Int mode) { korva_outputfile__(&mode); }

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        outfiles::abandon_output_files();
        io_.IUOUT = 6;
        nivlov3_.LINKED = kFalse;
        fnames_.IOUTU = 0;
        fnames_.IUNIT = kBaseUnit;
        fnames_.LASTLINE.blank();
        fnames_.OUTNAME.assign("out");
        outppp_.NPGB = 0;
        outppp_.NMPGB = 0;
        for (int i = 1; i <= kMaxChannels; ++i) {
            outppp_.PGBNAME(i).assign("PGB");
            outppp_.MPGBS(i) = 0;
            s4_.PGB(i) = 0.0;
        }
        set_run(1, 1);
        ctrl_.NSTEP = 0;
        ctrl_.RELABEL = kFalse;
        snpdat_.SNAP_IIISNP = 0;
        s1_.DELT = 1.0e-3;
        assorc_.TITLE.assign("Output file test case");
    }
    void TearDown() override {
        outfiles::abandon_output_files();
        fio::close_all();
    }

    static void set_run(Int irun, Int nruns) {
        ctrl_.IRUN = irun;
        ctrl_.NRUNS = nruns;
        ctrl_.LASTRUN = to_logical(irun == nruns);
    }

    // Runs `mode`: what it printed, and the routine name of the abort it
    // ends with ("" when it returns).
    static test::Ended attempt(Int mode) {
        return test::run_capturing([mode] { call(mode); });
    }

    test::ScratchDir dir;
};

// Text of list-directed console lines: each begins with one blank.
std::string listed(const std::string& text) { return " " + text + "\n"; }

}  // namespace

TEST(OutputBase, CutsTheExtensionOfTheFileNameOnlyAndKeepsTheLimit) {
    struct Case {
        const char* name;
        int limit;
        const char* base;  // nullptr: refused
        BaseName::Problem problem;
    };
    using P = BaseName::Problem;
    const Case cases[] = {
        {"out", 20, "out", P::none},
        {"out.dat", 20, "out", P::none},
        {"my.case.out", 20, "my", P::none},
        {"out name.x", 20, "out", P::none},             // the name ends at a blank
        {"out\tname.x", 20, "out", P::none},            // of any kind
        {"out\r", 20, "out", P::none},
        {"\fout", 20, nullptr, P::empty},
        {"out                               ", 20, "out", P::none},
        {"../out", 20, "../out", P::none},
        {"../out.x", 20, "../out", P::none},
        {"dir.v2/out", 20, "dir.v2/out", P::none},
        {"dir.v2/out.x", 20, "dir.v2/out", P::none},
        {"abcdefghijklmnopqrstuvwxyz", 20, "abcdefghijklmnopqrst", P::none},
        {"abcdefghijklmnopqrstuvwxyz", 19, "abcdefghijklmnopqrs", P::none},
        {"abcdefghijklmnopqrst.dat", 20, "abcdefghijklmnopqrst", P::none},
        {"abcdefghijklmnopqrstu.dat", 20, "abcdefghijklmnopqrst", P::none},
        {"dir/abcdefghijklmnopqrstuvwxyz", 20, "dir/abcdefghijklmnop", P::none},
        {"", 20, nullptr, P::empty},
        {"     ", 20, nullptr, P::empty},
        {".out", 20, nullptr, P::empty},
        {"dir/", 20, nullptr, P::empty},
        {"dir.v2/.x", 20, nullptr, P::empty},
        {"../", 20, nullptr, P::empty},
        {"a_rather_long_directory/out", 20, nullptr, P::directory_too_long},
        {"abcdefghijklmnopqrs/out", 19, nullptr, P::directory_too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("name '") + c.name + "' limit " + std::to_string(c.limit));
        const BaseName b = output_base(c.name, c.limit);
        EXPECT_EQ(b.problem, c.problem);
        EXPECT_EQ(b.base, c.base == nullptr ? "" : c.base);
    }
}

TEST_F(OutputFiles, NamesAndLayoutForChannelCountsAndBaseNames) {
    struct Case {
        Int channels;
        const char* outname;
        const char* cwd;                     // working directory below the scratch root
        const char* inf;                     // relative to the scratch root
        std::vector<std::string> data;       // first files, then the last one
        int files;
        int last_file_values;                // numbers after the time in the last file's rows
    };
    const Case cases[] = {
        {1, "out", "", "out.inf", {"out_01.out"}, 1, 1},
        {10, "out", "", "out.inf", {"out_01.out"}, 1, 10},
        {11, "out", "", "out.inf", {"out_01.out", "out_02.out"}, 2, 1},
        {25, "out", "", "out.inf", {"out_01.out", "out_02.out", "out_03.out"}, 3, 5},
        {25, "abcdefghijklmnopqrstuvwxy", "", "abcdefghijklmnopqrst.inf", {"abcdefghijklmnopqrst_03.out"}, 3, 5},
        {1030, "abcdefghijklmnopqrstuvwxy", "", "abcdefghijklmnopqrs.inf",
         {"abcdefghijklmnopqrs_01.out", "abcdefghijklmnopqrs_99.out", "abcdefghijklmnopqrs_100.out",
          "abcdefghijklmnopqrs_103.out"},
         103, 10},
        {3, "case.dat", "", "case.inf", {"case_01.out"}, 1, 3},
        {3, "../x", "sub", "x.inf", {"x_01.out"}, 1, 3},
        {3, "dir.v2/out", "", "dir.v2/out.inf", {"dir.v2/out_01.out"}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outname) + " with " + std::to_string(c.channels) + " channels");
        test::ScratchDir scratch;
        fs::create_directories("sub");
        fs::create_directories("dir.v2");
        fs::current_path(scratch.path() / c.cwd);
        SetUp();
        fnames_.OUTNAME.assign(c.outname);
        outppp_.NPGB = c.channels;
        for (Int i = 1; i <= c.channels; ++i) s4_.PGB(i) = i;
        ctrl_.NSTEP = 2;

        test::StdoutCapture cap;
        call(1);
        EXPECT_EQ(fnames_.IOUTU, kBaseUnit);
        call(3);
        call(2);
        EXPECT_EQ(cap.text(), "");

        const std::vector<std::string> files = scratch.files();
        ASSERT_EQ(files.size(), static_cast<std::size_t>(c.files) + 1);
        EXPECT_TRUE(fs::exists(scratch.path() / c.inf));
        for (const std::string& d : c.data) EXPECT_TRUE(fs::exists(scratch.path() / d)) << d;

        EXPECT_EQ(test::read_lines(scratch.path() / c.inf).size(), static_cast<std::size_t>(c.channels));
        const auto last = test::read_lines(scratch.path() / c.data.back());
        ASSERT_EQ(last.size(), 2u);
        EXPECT_EQ(last[0], title72("Output file test case"));
        EXPECT_EQ(last[1].size(), static_cast<std::size_t>(23 + 24 * c.last_file_values));
        const Int first_channel = (c.files - 1) * 10 + 1;
        EXPECT_EQ(last[1].substr(24, 23), g_edit(first_channel));
    }
}

TEST_F(OutputFiles, RowsAreWrittenWithTheRowFormatAndTinyValuesBecomeZero) {
    // 11 channels: a full first file and a second file of one channel.
    const std::vector<double> values = {0.0,     1.5,     -2.5e-5, 1.0e10, 123456789012345.0, 1.0e-100,
                                        -1.0e-100, 1.0e-99, 2.0e-99, 2.0 / 3.0, -1.0};
    outppp_.NPGB = 11;
    for (Int i = 1; i <= 11; ++i) s4_.PGB(i) = values[static_cast<std::size_t>(i - 1)];
    call(1);
    ctrl_.NSTEP = 1005;
    call(3);
    // Counted from a snapshot start.
    ctrl_.RELABEL = kTrue;
    snpdat_.SNAP_IIISNP = 1000;
    call(3);
    call(2);

    // The reference itself, checked against rows worked out by hand.
    EXPECT_EQ(g_edit(0.0), "     .0000000000000    ");
    EXPECT_EQ(g_edit(1.5), "    1.5000000000000    ");
    EXPECT_EQ(g_edit(-2.5e-5), "   -.25000000000000E-04");
    EXPECT_EQ(g_edit(1.0e10), "    10000000000.000    ");
    EXPECT_EQ(g_edit(123456789012345.0), "    .12345678901234E+15");
    EXPECT_EQ(g_edit(1.005), "    1.0050000000000    ");
    EXPECT_EQ(g_edit(2.0e-99), "    .20000000000000E-98");

    const std::vector<double> written = {0.0, 1.5, -2.5e-5, 1.0e10, 123456789012345.0, 0.0,
                                         0.0, 0.0, 2.0e-99, 2.0 / 3.0};
    const auto f1 = test::read_lines(dir.path() / "out_01.out");
    const auto f2 = test::read_lines(dir.path() / "out_02.out");
    ASSERT_EQ(f1.size(), 3u);
    ASSERT_EQ(f2.size(), 3u);
    EXPECT_EQ(f1[1], row(1.005, written));
    EXPECT_EQ(f1[2], row(0.005, written));
    EXPECT_EQ(f2[1], row(1.005, {-1.0}));
    EXPECT_EQ(f2[1], "    1.0050000000000        -1.0000000000000    ");
    EXPECT_EQ(f2[2], row(0.005, {-1.0}));

    // The small values stay 0 in the channels.
    EXPECT_EQ(s4_.PGB(6), 0.0);
    EXPECT_EQ(s4_.PGB(7), 0.0);
    EXPECT_EQ(s4_.PGB(8), 0.0);
    EXPECT_EQ(s4_.PGB(9), 2.0e-99);
}

TEST_F(OutputFiles, TinyValuesAreClearedEvenWithoutOpenFiles) {
    outppp_.NPGB = 2;
    s4_.PGB(1) = -5.0e-120;
    s4_.PGB(2) = 3.0;
    call(3);
    EXPECT_EQ(s4_.PGB(1), 0.0);
    EXPECT_EQ(s4_.PGB(2), 3.0);
    EXPECT_TRUE(dir.files().empty());
}

TEST_F(OutputFiles, DescriptionFileOfTheLastAndOfAnEarlierRun) {
    outppp_.NPGB = 4;
    outppp_.PGBNAME(1).assign("Channel 1      | line voltage   ");
    outppp_.PGBNAME(2).assign("Channel 2      | line current");
    outppp_.PGBNAME(3).assign("");
    outppp_.PGBNAME(4).assign("Channel 4      | firing angle");
    outppp_.NMPGB = 3;
    outppp_.MPGBS(1) = 4;
    outppp_.MPGBS(2) = 2;
    outppp_.MPGBS(3) = 4;

    // Run 3 of 5: the selected channels, in files named after the run.
    set_run(3, 5);
    for (Int i = 1; i <= 4; ++i) s4_.PGB(i) = 10.0 * i;
    call(1);
    call(3);
    call(2);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"out_r00003.inf", "out_r00003_01.out"}));
    EXPECT_EQ(test::read_lines("out_r00003.inf"),
              (std::vector<std::string>{"Channel 1      | firing angle", "Channel 2      | line current",
                                        "               | firing angle"}));
    const auto rows = test::read_lines("out_r00003_01.out");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], row(0.0, {40.0, 20.0, 40.0}));

    // The last run: every channel, plain names.
    fnames_.IOUTU = 0;  // cleared by the initialisation of each run
    set_run(5, 5);
    call(1);
    call(2);
    EXPECT_EQ(test::read_lines("out.inf"),
              (std::vector<std::string>{"Channel 1      | line voltage", "Channel 2      | line current", "",
                                        "Channel 4      | firing angle"}));
    EXPECT_EQ(test::read_lines("out_01.out"), (std::vector<std::string>{title72("Output file test case")}));
}

TEST_F(OutputFiles, SummaryListsTheDataFilesOnly) {
    outppp_.NPGB = 25;
    test::StdoutCapture cap;
    call(0);
    const std::string expected = "        Output file: out_01.out          \n"
                                 "        Output file: out_02.out          \n"
                                 "        Output file: out_03.out          \n";
    EXPECT_EQ(cap.text(), expected);
    EXPECT_TRUE(dir.files().empty());

    outppp_.NMPGB = 1;
    outppp_.MPGBS(1) = 3;
    set_run(2, 4);
    test::StdoutCapture cap2;
    call(0);
    EXPECT_EQ(cap2.text(), "        Output file: out_r00002_01.out   \n");
}

TEST_F(OutputFiles, NothingHappensWithoutChannels) {
    // NPGB = 0 on the last run; an earlier run without selected channels.
    for (const Int irun : {1, 2}) {
        set_run(irun, 2);
        outppp_.NPGB = irun == 2 ? 0 : 5;
        test::StdoutCapture cap;
        for (const Int mode : {1, 3, 2, 0}) call(mode);
        EXPECT_EQ(cap.text(), "");
        EXPECT_EQ(fnames_.IOUTU, 0);
        EXPECT_TRUE(dir.files().empty());
    }
}

TEST_F(OutputFiles, SecondCreateInOneRunIsFatal) {
    outppp_.NPGB = 2;
    call(1);
    const test::Ended o = attempt(1);
    EXPECT_EQ(o.routine, "OUTPUTFILE");
    EXPECT_EQ(o.out.substr(0, o.out.find('\n') + 1), listed("ERROR: Multiple attempt to open output files!"));
    EXPECT_NE(o.out.find(" ERROR: Abnormal termination of KORVA by OUTPUTFILE"), std::string::npos);
}

TEST_F(OutputFiles, BaseNamesWithoutAFileNameAreRefused) {
    outppp_.NPGB = 2;
    for (const char* name : {".out", "   ", "sub/"}) {
        SCOPED_TRACE(name);
        fnames_.OUTNAME.assign(name);
        for (const Int mode : {1, 0}) {
            fnames_.IOUTU = 0;
            const test::Ended o = attempt(mode);
            EXPECT_EQ(o.routine, "OUTPUTFILE");
            EXPECT_EQ(o.out.rfind(" ERROR: Output file name has no base name: '", 0), 0u) << o.out;
            EXPECT_TRUE(dir.files().empty());
        }
    }
    fnames_.OUTNAME.assign("a_rather_long_directory/out");
    fnames_.IOUTU = 0;
    const test::Ended o = attempt(1);
    EXPECT_EQ(o.routine, "OUTPUTFILE");
    EXPECT_EQ(o.out.rfind(" ERROR: Output file name keeps only 20 characters, which end inside its directory: "
                          "'a_rather_long_directory/out'",
                          0),
              0u)
        << o.out;
}

TEST_F(OutputFiles, SelectedChannelsOutsideTheChannelsAreRefused) {
    outppp_.NPGB = 3;
    outppp_.NMPGB = 2;
    outppp_.MPGBS(1) = 2;
    outppp_.MPGBS(2) = 4;
    set_run(1, 2);
    const test::Ended o = attempt(1);
    EXPECT_EQ(o.routine, "OUTPUTFILE");
    EXPECT_EQ(o.out.rfind(listed("ERROR: Selected output channel 4 is not in 1..3"), 0), 0u) << o.out;
    EXPECT_TRUE(dir.files().empty());
}

TEST_F(OutputFiles, UnknownModeWarnsAndReturns) {
    outppp_.NPGB = 1;
    const test::Ended o = attempt(7);
    EXPECT_EQ(o.routine, "");
    EXPECT_EQ(o.out, listed("WARNING: OUTPUTFILE:Unknown output file mode!"));
}

// A case module opens, writes and closes its data files on the unit stack
// while the output files are open; the output files are not disturbed.
TEST_F(OutputFiles, CaseFilesOnTheUnitStackLeaveTheOutputFilesAlone) {
    outppp_.NPGB = 12;
    for (Int i = 1; i <= 12; ++i) s4_.PGB(i) = i;
    call(1);
    for (int unit = kBaseUnit + 1; unit <= kBaseUnit + 3; ++unit) {
        ASSERT_EQ(fio::open(unit, "Main" + std::to_string(unit) + ".dta", fio::OpenMode::any), fio::IoStatus::ok);
        ASSERT_EQ(fio::write_list(unit, {"DATADSD:"}), fio::IoStatus::ok);
    }
    for (int unit = kBaseUnit + 3; unit > kBaseUnit; --unit) fio::close(unit);
    call(3);
    call(2);
    const auto f1 = test::read_lines("out_01.out");
    const auto f2 = test::read_lines("out_02.out");
    ASSERT_EQ(f1.size(), 2u);
    ASSERT_EQ(f2.size(), 2u);
    EXPECT_EQ(f1[0], title72("Output file test case"));
    EXPECT_EQ(f1[1], row(0.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(f2[1], row(0.0, {11, 12}));
    EXPECT_EQ(test::read_file("Main50.dta"), " DATADSD:\n");
}

// --- A full device ---------------------------------------------------------

namespace {

bool have_dev_full() { return fs::exists("/dev/full"); }

// Points the descriptor on which the process holds `p` open at /dev/full,
// as if the disk had filled up under the open file.
bool fill_up_open_file(const fs::path& p) {
    const fs::path target = fs::canonical(p);
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) != target || ec) continue;
        const int fd = std::stoi(e.path().filename().string());
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0) return false;
        const bool ok = ::dup2(full, fd) == fd;
        ::close(full);
        return ok;
    }
    return false;
}

}  // namespace

TEST_F(OutputFiles, FullDeviceWhileWritingTheDescriptionOrATitleIsFatal) {
    if (!have_dev_full()) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* link;
        const char* shown;  // the name as message 20 shows it (15 columns)
    };
    const Case cases[] = {{"out.inf", "out.inf        "}, {"out_02.out", "out_02.out     "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        test::ScratchDir scratch;
        SetUp();
        outppp_.NPGB = 11;
        fs::create_symlink("/dev/full", c.link);
        const test::Ended o = attempt(1);
        EXPECT_EQ(o.routine, "OUTMSG");
        EXPECT_NE(o.out.find("\n **** PROBLEM WRITING TO OUTPUT FILE : " + std::string(c.shown) + " ! ****\n"),
                  std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find(" **** EXECUTION TERMINATING  ****"), std::string::npos);
        EXPECT_EQ(fnames_.LASTLINE.str(), c.link);
    }
}

TEST_F(OutputFiles, FullDeviceWhileWritingRowsIsFatalAndKeepsTheRowsBefore) {
    if (!have_dev_full()) GTEST_SKIP() << "no /dev/full";
    outppp_.NPGB = 15;
    call(1);
    ASSERT_TRUE(fill_up_open_file("out_02.out"));
    // Rows are buffered: the failure shows when a buffer is handed to the
    // system, well before a megabyte of rows.
    int rows = 0;
    test::Ended o;
    for (; rows < 4000; ++rows) {
        o = attempt(3);
        if (o.aborted) break;
    }
    ASSERT_LT(rows, 4000) << "a full device was never reported";
    EXPECT_EQ(o.routine, "OUTPUTFILE");
    EXPECT_EQ(o.out.rfind(listed("Error occurred while writing output file"), 0), 0u) << o.out;
    // Dropping the run (as the program does when it ends) keeps every row
    // of the first file, including the one of the failing step.
    outfiles::abandon_output_files();
    EXPECT_EQ(test::read_lines("out_01.out").size(), 1u + static_cast<std::size_t>(rows) + 1u);
}

TEST_F(OutputFiles, FullDeviceAtCloseIsFatal) {
    if (!have_dev_full()) GTEST_SKIP() << "no /dev/full";
    outppp_.NPGB = 15;
    call(1);
    ASSERT_TRUE(fill_up_open_file("out_02.out"));
    call(3);  // buffered: not yet noticed
    const test::Ended o = attempt(2);
    EXPECT_EQ(o.routine, "OUTPUTFILE");
    EXPECT_EQ(o.out.rfind(listed("Error occurred while writing output file"), 0), 0u) << o.out;
    EXPECT_EQ(test::read_lines("out_01.out").size(), 2u);
}

TEST_F(OutputFiles, ANonFiniteChannelEndsTheRunNamingItAndKeepsTheRowsBefore) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Int channel;
        double value;
    };
    const std::vector<Case> cases = {{"NaN in the second file", 12, std::nan("")},
                                     {"minus infinity in the first column", 1, -inf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        outppp_.NPGB = 12;
        outppp_.PGBNAME(c.channel).assign("Bus voltage    | kV");
        call(1);
        // Three print steps with large but finite values (their sum
        // overflows), then the step with the bad value.
        for (Int step = 1; step <= 4; ++step) {
            ctrl_.NSTEP = step;
            s1_.TIME = step * s1_.DELT;
            for (Int k = 1; k <= 12; ++k) s4_.PGB(k) = 1.0e308;
            if (step == 4) s4_.PGB(c.channel) = c.value;
            const test::Ended e = test::run_capturing([] {
                outfiles::require_finite_channels();
                call(3);
            });
            if (step < 4) {
                ASSERT_FALSE(e.aborted) << e.out;
                continue;
            }
            ASSERT_TRUE(e.aborted);
            EXPECT_EQ(e.routine, "OUTPUTFILE");
            ASSERT_GE(e.lines.size(), 3u) << e.out;
            EXPECT_EQ(e.lines[0], " ERROR: An output channel is not finite");
            const std::regex named(R"(^ Channel\s+(\d+)\s+value\s+\S+\s+at time\s+(\S+)$)");
            std::smatch m;
            ASSERT_TRUE(std::regex_match(e.lines[1], m, named)) << e.lines[1];
            EXPECT_EQ(std::stol(m[1].str()), c.channel);
            EXPECT_DOUBLE_EQ(std::stod(m[2].str()), 4.0e-3);
            EXPECT_EQ(e.lines[2], " Bus voltage    | kV");
        }
        // The program drops the files when the run ends: each keeps its
        // title and the three rows written before.
        outfiles::abandon_output_files();
        for (const char* name : {"out_01.out", "out_02.out"}) {
            const auto lines = test::read_lines(dir.path() / name);
            ASSERT_EQ(lines.size(), 4u) << name;
            EXPECT_EQ(lines[3].substr(0, 23), g_edit(3.0e-3));
        }
    }
}
