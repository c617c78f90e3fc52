// The command line: which mode runs, the status line, the status and the
// process exit code.  The engine itself is replaced by a stand-in that
// records how it was called and can end like a console abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/entry.h"
#include "kernel/records.h"
#include "casefiles/routines.h"
#include "support/capture.h"

namespace {
int g_engine_calls = 0;
// -1 marks a run in which the engine was not called, so the 0 expected in console mode can only
// come from a real call.
korva::Logical g_engine_gui = -1;
bool g_engine_aborts = false;
}  // namespace

// Defines the engine's symbol with C linkage, so the entry code calls this function instead. The
// call is recorded before quit, so an aborting run is counted too.
extern "C" int korva_(korva::Logical*, korva::Logical* gui, char*, korva::Int*, korva::Len) {
    ++g_engine_calls;
    g_engine_gui = *gui;
    if (g_engine_aborts) korva::quit("TEST", 0);
    return 0;
}

namespace {

struct ProgramRun {
    int exit_code;
    std::string out;
};

// Runs the entry inside the test process and returns its code and captured output. The arguments
// are taken by value because argv needs writable characters.
ProgramRun run_program(std::vector<std::string> args, bool aborts = false) {
    g_engine_calls = 0;
    g_engine_gui = -1;
    g_engine_aborts = aborts;
    // This flag sits in a global record, where a value left by an earlier run would carry over
    // into this one.
    nivlov3_.LINKED = 0;
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not be resized or changed until
    // program_main returns.
    for (auto& a : args) argv.push_back(a.data());
    // argv ends with a null pointer that argc does not count: {"prog", "-v4"} gives argc 2 and
    // three entries.
    argv.push_back(nullptr);
    korva::test::StdoutCapture cap;
    const int code = korva::program_main(static_cast<int>(args.size()), argv.data());
    return {code, cap.text()};
}

const std::string kStatus0 = "prog exiting.  Status code = 0\n";

}  // namespace

TEST(CommandLine, ParsesOptionsHostAndPort) {
    struct Case {
        std::vector<std::string> args;
        bool version4, gui;
        std::string host;
        int port;
    };
    // Version options are consumed in the order 4, 3, 2, each at most once, and a later one
    // overrides version 4. A port counts as given if its number is not 0 before it is cut to 16
    // bits: 70000 becomes 70000 - 65536 = 4464, and 65536 becomes 0 but still selects the gui.
    const Case cases[] = {
        {{"prog"}, false, false, "", 0},
        {{"prog", "-v4"}, true, false, "", 0},
        {{"prog", "-V4", "h", "5000"}, true, true, "h", 5000},
        {{"prog", "-v4", "-v3", "h", "5000"}, false, true, "h", 5000},
        {{"prog", "-v4", "-V2", "h", "5000"}, false, true, "h", 5000},
        {{"prog", "-v4", "-v3", "-v2", "h", "1"}, false, true, "h", 1},
        {{"prog", "-v4", "h", "0"}, true, false, "", 0},
        {{"prog", "-v4", "h", "abc"}, true, false, "", 0},
        {{"prog", "-v4", "h"}, true, false, "", 0},
        {{"prog", "-v4", "h", "65536"}, true, true, "h", 0},
        {{"prog", "-v4", "h", "70000"}, true, true, "h", 4464},
        {{"prog", "-v4", "h", "12ab"}, true, true, "h", 12},
        {{"prog", "-v4", "h", "5000", "extra", "args"}, true, true, "h", 5000},
        {{"prog", "h", "-v4"}, false, false, "", 0},      // "-v4" later is a port of value 0
        {{"prog", "-v3", "-v4", "7"}, false, true, "-v4", 7},  // ... or a host name
    };
    for (const Case& c : cases) {
        const korva::CommandLine cl = korva::parse_command_line(c.args);
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        EXPECT_EQ(cl.version4, c.version4) << label;
        EXPECT_EQ(cl.gui, c.gui) << label;
        // In console mode host and port are not compared; the table's "" and 0 are only fillers
        // there.
        if (c.gui) {
            EXPECT_EQ(cl.host, c.host) << label;
            EXPECT_EQ(cl.port, c.port) << label;
        }
    }
    // The case with "-v3" after "-v2": "-v2" is consumed, then "-v3" is taken
    // as the host and "h" as a port of value 0.
    EXPECT_FALSE(korva::parse_command_line({"prog", "-v2", "-v3", "h", "5000"}).gui);
}

TEST(CommandLine, ModeStatusLineAndExitCode) {
    struct Case {
        std::vector<std::string> args;
        int engine_calls;  // 1: console mode ran the engine
        std::string out;   // whole standard output of the entry
        int exit_code;
    };
    // The output is compared whole, so a missing line end or an extra message fails the case.
    // Plain console mode without "-v4" prints no status line.
    const Case cases[] = {
        {{"prog"}, 1, "", 0},
        {{"prog", "-v4"}, 1, kStatus0, 0},
        {{"prog", "-v4", "h", "0"}, 1, kStatus0, 0},
        {{"prog", "-v4", "h", "x"}, 1, kStatus0, 0},
        {{"prog", "-v4", "h"}, 1, kStatus0, 0},
        {{"prog", "-v4", "-v3", "h", "5000"}, 0, "prog exiting. Incompatible KORVA library. ", 5},
        {{"prog", "-v4", "-v2", "h", "5000"}, 0, "prog exiting. Incompatible KORVA library. ", 5},
        {{"prog", "h", "5000"}, 0, "prog exiting. Incompatible KORVA library. ", 5},
        // Port 65536 counts as given but is port 0: the connection fails.
        {{"prog", "-v4", "127.0.0.1", "65536"}, 0, "prog exiting.  Status code = 1\n", 1},
        {{"prog", "-v4", std::string(128, 'h'), "5000"}, 0, "prog exiting.  Status code = 1\n", 1},
    };
    for (const Case& c : cases) {
        std::string label;
        // Cut to 20 characters, so the 128-character host does not swamp a failure message.
        for (const auto& a : c.args) label += a.substr(0, 20) + " ";
        const ProgramRun r = run_program(c.args);
        EXPECT_EQ(g_engine_calls, c.engine_calls) << label;
        if (c.engine_calls == 1) {
            EXPECT_EQ(g_engine_gui, 0) << label;
        }
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.exit_code, c.exit_code) << label;
    }
}

// With "-v4" a normal end prints the status line, so that variant shows that the abort suppresses
// it.
TEST(CommandLine, ConsoleAbortEndsWithoutStatusLineAndNonZeroExit) {
    for (const auto& args : {std::vector<std::string>{"prog"}, std::vector<std::string>{"prog", "-v4"}}) {
        const ProgramRun r = run_program(args, true);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KORVA by TEST"), std::string::npos);
        EXPECT_EQ(r.out.find("Status code"), std::string::npos);
    }
}

TEST(CommandLine, ExitCodesKeepFailureClassesApart) {
    using korva::Outcome;
    // Listed by hand: a new failure outcome is checked only once it is added here.
    const Outcome failures[] = {Outcome::incompatible,   Outcome::link_failed,     Outcome::console_abort,
                                Outcome::frontend_abort, Outcome::catalogue_fatal, Outcome::link_lost,
                                Outcome::internal_error};
    EXPECT_EQ(korva::exit_code(Outcome::normal), 0);
    std::vector<int> seen;
    for (Outcome o : failures) {
        const int code = korva::exit_code(o);
        EXPECT_GT(code, 0);
        // POSIX systems pass on only the low 8 bits of an exit code, so 256 would arrive as 0, a
        // success.
        EXPECT_LT(code, 256);
        for (int s : seen) EXPECT_NE(s, code);
        seen.push_back(code);
    }
}
