// Front-end link as far as this build has it: no transport yet, so a
// connection attempt fails and the program ends with the link-failure status.
#include "link/frontend.h"

#include <cerrno>

#include "kernel/abort.h"

namespace korva::frontend {

bool connect(const char*, int) {
    errno = ENOTSUP;
    return false;
}

void farewell() {}

void disconnect() {}

void abort_run() { throw FatalStatus{2000}; }

}  // namespace korva::frontend

namespace korva::frontend {

void send_run_header(int, int, int, int) {}
void send_end_of_run() {}
bool has_catalogue() { return false; }
void catalogue_banner(double, const int*) {}
void catalogue_summary(const int*, const int*, const int*) {}

}  // namespace korva::frontend
