// How a run ends early.
//
// A fatal error prints its own lines and then calls the abort routine
// `korva_quit__`, which prints the abort block and throws `RunAbort` (console
// mode) or raises the fatal catalogue message, which throws `FatalStatus`
// (front-end mode).  Only the program entry catches them: the engine's state
// is not cleaned up, the standard streams are flushed, and the program ends
// with the status of the abort.
#pragma once

#include <string>

namespace korva {

// The run was ended by the abort routine in console mode.
struct RunAbort {
    std::string routine;  // routine name given to the abort (up to 12 characters)
};

// A fatal catalogue message ended the engine in front-end mode; `status` is
// the program status it carries (2000 for an abort).
struct FatalStatus {
    int status;
};

// The link to the front end was lost or broke its protocol; the message has
// been printed on standard error.
struct LinkLost {
    std::string what;
};

}  // namespace korva
