// What the rest of the engine asks of the link to the front end and of the
// message catalogue of front-end mode.
#pragma once

namespace korva::frontend {

// Creates the message catalogue (front-end mode only) and destroys it.
void create_catalogue();
void destroy_catalogue();

// Creates the link and connects it to the front end.  False when it cannot
// be reached (the link's own message is on standard error and errno tells
// why); the link object then still exists until disconnect().
bool connect(const char* host, int port);
// The farewell exchange after the engine has ended: sends -999 and waits for
// the front end's -999.  Nothing happens without a link.
void farewell();
// Destroys the link (closing the connection) if it exists.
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
// "RUN ABORTED" (status 2000).  Does not return.
[[noreturn]] void abort_run();

}  // namespace korva::frontend
