// Run settings sent by the front end before the first run: the start file,
// output files, timed snapshots and the number of runs, one set-up message
// each, up to the end mark (code 19).
//
// Writes: STARTSRC (assorc_); STARTNAME, OUTNAME, SNAPNAME, MANSNAPNAME,
// MRUNNAME, MAPNAME (fnames_); RELABEL, NRUNS, MULTFLAG (ctrl_); FINTIM
// (s1_); NPGB, OUTFILES, SNAPON, PLOTON (outppp_); TSNAP, DTSNAP, INCSNAP
// (snpdat_).

#include <cmath>
#include <string>

#include "casefiles/records.h"
#include "kernel/abort.h"
#include "kernel/dialog.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "link/catalog.h"
#include "link/codec.h"
#include "link/exchange.h"
#include "link/protocol.h"

namespace korva {
namespace {

constexpr Int kLink = 0;

// Set-up message codes.
enum SetupCode : Int {
    kStartFromData = 10,
    kStartFromSnapshot = 11,
    kNoOutputFiles = 12,
    kOutputFiles = 13,
    kNoSnapshots = 14,
    kSnapshots = 15,
    kRuns = 16,
    kEndOfSettings = 19,
};

// A time beyond any run: no timed snapshot falls within it.
constexpr double kNever = 1.0e12;

void timed_snapshots(double t, Int mode) {
    snpdat_.TSNAP = t < 0.0 ? s1_.FINTIM + kNever : t == 0.0 ? s1_.DELT : t;
    outppp_.SNAPON = kTrue;
    if (mode > 0) {
        snpdat_.DTSNAP = snpdat_.TSNAP;
        snpdat_.INCSNAP = to_logical(mode == 2);
    } else {
        snpdat_.DTSNAP = s1_.FINTIM + kNever;
        snpdat_.INCSNAP = kFalse;
    }
}

// A time of the settings must be a number: an infinity or a NaN would run
// a study of nothing, or for ever.
void require_finite(double v, Int code) {
    if (!std::isfinite(v)) {
        throw LinkLost{"protocol error: set-up message " + std::to_string(code) + " holds a time that is no number"};
    }
}

// Applies one set-up message whose code has been read.
void apply(Int code) {
    switch (code) {
        case kStartFromData:
            exget_(&kLink, "S34.", fnames_.STARTNAME.data());
            fnames_.MAPNAME = fnames_.STARTNAME.view();
            assorc_.STARTSRC.assign("DATA");
            ctrl_.RELABEL = kFalse;
            break;
        case kStartFromSnapshot: {
            Int relabel = 0;
            exget_(&kLink, "S34IR.", fnames_.STARTNAME.data(), &relabel, &s1_.FINTIM);
            require_finite(s1_.FINTIM, code);
            assorc_.STARTSRC.assign("SNAP");
            ctrl_.RELABEL = to_logical(relabel == 1);
            break;
        }
        case kNoOutputFiles: outppp_.OUTFILES = kFalse; break;
        case kOutputFiles:
            exget_(&kLink, "S34.", fnames_.OUTNAME.data());
            outppp_.OUTFILES = kTrue;
            break;
        case kNoSnapshots:
            outppp_.SNAPON = kFalse;
            snpdat_.TSNAP = 1.0e6;
            snpdat_.DTSNAP = 1.0e6;
            snpdat_.INCSNAP = kFalse;
            break;
        case kSnapshots: {
            double t = 0.0;
            Int mode = 0;
            exget_(&kLink, "S34RI.", fnames_.SNAPNAME.data(), &t, &mode);
            require_finite(t, code);
            timed_snapshots(t, mode);
            break;
        }
        case kRuns:
            exget_(&kLink, "IS34.", &ctrl_.NRUNS, fnames_.MRUNNAME.data());
            // A study has at least one run, as on the console: none would
            // end with the farewell as if it had run.
            if (ctrl_.NRUNS < 1) {
                throw LinkLost{"protocol error: set-up message 16 asks for " + std::to_string(ctrl_.NRUNS) +
                               " runs (at least 1)"};
            }
            ctrl_.MULTFLAG = to_logical(ctrl_.NRUNS > 1);
            break;
        default: break;  // other codes are not settings
    }
}

// Whether the start file opens for reading on the current unit.
bool start_file_opens() {
    const int unit = fnames_.IUNIT;
    if (fio::open(unit, fnames_.STARTNAME.view(), fio::OpenMode::existing) != fio::IoStatus::ok) return false;
    fio::close(unit);
    return true;
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" int dialogv3_() {
    set_settings_defaults(true);
    if (exNIVLO == nullptr) throw LinkLost{"no link to the front end for the run settings"};
    Int code = 0;
    do {
        const Logical block = kTrue;
        exrecv_(&kLink, &block);
        exget_(&kLink, "I.", &code);
        apply(code);
    } while (code != kEndOfSettings);

    if (!assorc_.STARTSRC.equals("DATA")) {
        snap_ok__();
    } else if (!start_file_opens()) {
        // Goes nowhere while the link exists; the case reader then reports
        // the missing file and ends the run.
        const Int group = 3, message = 3;
        outxmsg_(&group, &message, fnames_.STARTNAME.data());
    }
    return 0;
}
