// The link and the catalogue of front-end mode as the entry, the run driver
// and the abort see them.
//
// Owns the lifetime of `exNIVLO` (the link, link number 0 of the codec) and
// `catKORVA` (the catalogue).  Sends the run header, the end-of-run and abort
// codes, the farewell, and the catalogue's banner and summary messages.

#include "link/frontend.h"

#include "kernel/abort.h"
#include "kernel/shared_types.h"
#include "link/catalog.h"
#include "link/codec.h"
#include "link/exchange.h"

namespace korva::frontend {
namespace {

constexpr Int kLink = 0;

// Codes of the run's framing messages.
constexpr Int kEndOfRun = 0;
constexpr Int kRunHeader = 2;
constexpr Int kAbort = 10;
// Both sides end the link with this code.
constexpr Int kFarewell = -999;

// Status of the fatal catalogue message that ends an aborted run.
constexpr int kAbortStatus = 2000;

void catalogue_message(Int group, Int message, const Int* a, const Int* b, const Int* c) {
    outxmsg_(&group, &message, a, b, c);
}

}  // namespace

void create_catalogue() {
    if (catKORVA == nullptr) catKORVA = new Catalog(msg_korva);
}

void destroy_catalogue() {
    delete catKORVA;
    catKORVA = nullptr;
}

bool connect(const char* host, int port) {
    if (exNIVLO == nullptr) exNIVLO = new Exchange();
    return exNIVLO->Connect(host, port);
}

void farewell() {
    if (exNIVLO == nullptr) return;
    Exchange& ex = *exNIVLO;
    // A message left half built by an ending run is dropped.
    ex.out.position = 4;
    ex << kFarewell;
    ex.SendMsg();
    Int code = 0;
    do {
        ex.RecvMsg(true);
        ex >> code;
    } while (code != kFarewell);
}

void disconnect() {
    delete exNIVLO;
    exNIVLO = nullptr;
}

void send_run_header(int npgb, int npoints, int nruns, int irun) {
    const Int code = kRunHeader;
    const Int f[4] = {npgb, npoints, nruns, irun};
    exput_(&kLink, "IIIII!.", &code, &f[0], &f[1], &f[2], &f[3]);
}

void send_end_of_run() { exput_(&kLink, "I!.", &kEndOfRun); }

bool has_catalogue() { return catKORVA != nullptr; }

void catalogue_banner(double version, const int rstime[6]) {
    if (!has_catalogue()) return;
    const Int general = 1, version_message = 2;
    outxmsg_(&general, &version_message, &version);
    // Month, day, year; then hour, minute, second.
    catalogue_message(5, 83, &rstime[1], &rstime[2], &rstime[0]);
    catalogue_message(5, 84, &rstime[3], &rstime[4], &rstime[5]);
}

void catalogue_summary(const int rftime[6], const int eltime[3], const int eltimt[4]) {
    if (!has_catalogue()) return;
    catalogue_message(5, 85, &rftime[3], &rftime[4], &rftime[5]);
    catalogue_message(5, 87, &eltime[0], &eltime[1], &eltime[2]);
    const Int runinfo = 5, cpu_time = 86;
    outxmsg_(&runinfo, &cpu_time, &eltimt[0], &eltimt[1], &eltimt[2], &eltimt[3]);
}

void abort_run() {
    exput_(&kLink, "I!.", &kAbort);
    exput_(&kLink, "I!.", &kEndOfRun);
    const Int group = 2, message = 0;
    outxmsg_(&group, &message, "RUN ABORTED");
    // The message is fatal; should the catalogue be missing, end the same way.
    throw FatalStatus{kAbortStatus};
}

}  // namespace korva::frontend
