// What the rest of the engine asks of the link to the front end.
#pragma once

namespace korva::frontend {

// Connects to the front end; false (with errno set) when it cannot be reached.
bool connect(const char* host, int port);
// The farewell exchange after the engine has ended.
void farewell();
// Closes the link if it is open.
void disconnect();

// Ends the run after a fatal error while the front end is connected: sends
// the abort and end-of-run codes and raises the fatal catalogue message
// "RUN ABORTED".  Does not return.
[[noreturn]] void abort_run();

}  // namespace korva::frontend
