// What the rest of the engine asks of the link to the front end.
#pragma once

namespace korva::frontend {

// Connects to the front end; false (with errno set) when it cannot be reached.
bool connect(const char* host, int port);
// The farewell exchange after the engine has ended.
void farewell();
// Closes the link if it is open.
void disconnect();

// Start-of-run header: output channels, print points, runs, current run.
void send_run_header(int npgb, int npoints, int nruns, int irun);
// End-of-run code after the last step.
void send_end_of_run();

// Whether a message catalogue exists (front-end mode).
bool has_catalogue();
// Banner of the catalogue: version, start date and start time.
void catalogue_banner(double version, const int rstime[6]);
// End-of-study summary of the catalogue: stop time, elapsed time, CPU time.
void catalogue_summary(const int rftime[6], const int eltime[3], const int eltimt[4]);

// Ends the run after a fatal error while the front end is connected: sends
// the abort and end-of-run codes and raises the fatal catalogue message
// "RUN ABORTED".  Does not return.
[[noreturn]] void abort_run();

}  // namespace korva::frontend
