// Program entry: command line, console and front-end modes, status line and
// exit code.
//
// The engine runs inside a handler that catches the ways a run can end early
// (abort, fatal catalogue message, lost link); the engine's state is not
// cleaned up after them, only the standard streams are flushed.

#include "kernel/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <strings.h>

#include "casefiles/output_files.h"
#include "kernel/abort.h"
#include "kernel/fio.h"
#include "kernel/routines.h"
#include "link/frontend.h"

extern "C" {
const char* szProgramName = "";
korva::Logical bVersion4 = 0;
korva::Logical bGUI = 0;
char szHost[128] = {};
int iPort = 0;
}

namespace korva {
namespace {

Outcome g_outcome = Outcome::normal;

bool same_option(const std::string& arg, const char* opt) { return strcasecmp(arg.c_str(), opt) == 0; }

// Integer value of a decimal prefix; 0 when there is none.
long decimal_prefix(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

// Runs the engine and records how it ended; returns the status.
int run_engine() {
    try {
        korva_(&bVersion4, &bGUI, szHost, &iPort, static_cast<Len>(sizeof szHost));
        g_outcome = Outcome::normal;
        return 0;
    } catch (const RunAbort&) {
        g_outcome = is_true(bGUI) && is_true(bVersion4) ? Outcome::frontend_abort : Outcome::console_abort;
        return g_outcome == Outcome::frontend_abort ? 2000 : 0;
    } catch (const FatalStatus& f) {
        g_outcome = f.status == 2000 ? Outcome::frontend_abort : Outcome::catalogue_fatal;
        return f.status;
    } catch (const LinkLost& e) {
        fio::flush_console();
        std::fprintf(stderr, "%s: %s\n", szProgramName, e.what.c_str());
        g_outcome = Outcome::link_lost;
        return 1;
    } catch (const std::exception& e) {
        fio::flush_console();
        std::fprintf(stderr, "%s: internal error: %s\n", szProgramName, e.what());
        g_outcome = Outcome::internal_error;
        return 1;
    }
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    std::size_t i = 1;
    if (args.size() > 1 && same_option(args[1], "-v4")) {
        cl.version4 = true;
        i = 2;
    }
    if (i < args.size() && same_option(args[i], "-v3")) {
        cl.version4 = false;
        ++i;
    }
    if (i < args.size() && same_option(args[i], "-v2")) {
        cl.version4 = false;
        ++i;
    }
    if (i + 1 < args.size()) {
        const long port = decimal_prefix(args[i + 1]);
        if (static_cast<int>(port) != 0) {
            cl.host = args[i];
            cl.port = static_cast<int>(port) & 0xFFFF;
            cl.gui = true;
            cl.host_too_long = cl.host.size() >= sizeof szHost;
        }
    }
    return cl;
}

int exit_code(Outcome outcome) {
    switch (outcome) {
        case Outcome::normal: return 0;
        case Outcome::link_failed: return 1;
        case Outcome::console_abort: return 2;
        case Outcome::frontend_abort: return 3;
        case Outcome::catalogue_fatal: return 4;
        case Outcome::incompatible: return 5;
        case Outcome::link_lost: return 6;
        case Outcome::internal_error: return 70;
    }
    return 70;
}

Outcome last_outcome() { return g_outcome; }

int program_main(int argc, char** argv) {
    fio::init();
    std::vector<std::string> args(argv, argv + argc);
    static std::string program_name;
    program_name = argc > 0 ? args[0] : std::string("korva");
    szProgramName = program_name.c_str();

    const CommandLine cl = parse_command_line(args);
    bVersion4 = to_logical(cl.version4);
    bGUI = to_logical(cl.gui);
    iPort = cl.port;
    std::memset(szHost, 0, sizeof szHost);
    if (!cl.host_too_long) std::memcpy(szHost, cl.host.data(), cl.host.size());

    int status = 0;
    if (cl.gui && cl.version4) {
        if (cl.host_too_long) {
            std::fprintf(stderr, "%s: host name too long (at most %zu characters)\n", szProgramName,
                         sizeof szHost - 1);
            g_outcome = Outcome::link_failed;
            status = 1;
        } else {
            status = KorvaV4(argc, argv);
        }
    } else if (cl.gui) {
        std::printf("%s exiting. Incompatible KORVA library. ", szProgramName);
        g_outcome = Outcome::incompatible;
    } else {
        status = KorvaV2(argc, argv);
    }

    // A console abort stops the program without a status line.
    if (cl.version4 && g_outcome != Outcome::console_abort) {
        std::printf("%s exiting.  Status code = %d\n", szProgramName, status);
    }
    // Output files still open (a run that ended early) keep every row
    // written to them.
    outfiles::abandon_output_files();
    fio::close_all();
    std::fflush(stdout);
    std::fflush(stderr);
    return exit_code(g_outcome);
}

}  // namespace korva

extern "C" {

int KorvaV2(int, char**) {
    korva::run_engine();
    return 0;
}

int KorvaV4(int, char**) {
    using korva::g_outcome;
    using korva::Outcome;
    namespace frontend = korva::frontend;
    // Front-end mode: the user's locale applies to what the run-time library
    // formats for the front end (catalogue texts, formatted values); files
    // and console numbers keep '.'.
    std::setlocale(LC_ALL, "");
    frontend::create_catalogue();
    int status = 0;
    if (!frontend::connect(szHost, iPort)) {
        std::perror(szProgramName);
        std::fprintf(stderr, "Failed to connect to %s:%hu\n", szHost, static_cast<unsigned short>(iPort));
        frontend::disconnect();
        g_outcome = Outcome::link_failed;
        status = 1;
    } else {
        status = korva::run_engine();
    }
    korva::fio::flush_console();
    // A lost link has nobody left to say farewell to.
    if (g_outcome != Outcome::link_lost) {
        try {
            frontend::farewell();
        } catch (const korva::LinkLost& e) {
            std::fprintf(stderr, "%s: %s\n", szProgramName, e.what.c_str());
            if (g_outcome == Outcome::normal) {
                g_outcome = Outcome::link_lost;
                status = 1;
            }
        }
    }
    frontend::disconnect();
    frontend::destroy_catalogue();
    return status;
}
}
