// Program entry: the command line, the two run modes, the status line and
// the process exit code.
#pragma once

#include <string>
#include <vector>

#include "kernel/shared_types.h"

namespace korva {

// What the command line asks for.
struct CommandLine {
    bool version4 = false;  // front-end protocol asked for ("-v4", not cancelled)
    bool gui = false;       // host name and non-zero port given
    std::string host;
    int port = 0;           // port argument masked to 16 bits
    bool host_too_long = false;
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// How the program ended; decides the process exit code together with the
// status (see exit_code()).
enum class Outcome {
    normal,            // the engine ran to its end (status 0)
    incompatible,      // host and port without "-v4": the engine did not run
    link_failed,       // the front end could not be reached, or its host name
                       // does not fit (status 1)
    console_abort,     // the abort routine ended a console run
    frontend_abort,    // the abort routine ended a front-end run (status 2000)
    catalogue_fatal,   // a fatal data-error catalogue message (status g*1000+m)
    link_lost,         // the front end closed the link or broke its protocol
    internal_error,    // an unexpected failure inside the engine
};

// Process exit code: 0 only after a normal end; each failure class keeps its
// own code, since a status such as 2000 does not fit the 8 bits of an exit
// code.
int exit_code(Outcome outcome);

// The whole program: parses the command line, runs the chosen mode, prints
// the status line when asked, and returns the process exit code.
int program_main(int argc, char** argv);

// Outcome of the last KorvaV2 / KorvaV4 call (the status they return stays as
// the run modes define it).
Outcome last_outcome();

}  // namespace korva

extern "C" {
extern const char* szProgramName;
extern korva::Logical bVersion4;
extern korva::Logical bGUI;
extern char szHost[128];
extern int iPort;

int KorvaV4(int argc, char** argv);
int KorvaV2(int argc, char** argv);
}
