// Run driver: the engine's main routine, the per-run initialisation, the
// time-step loop, the print-step decision, the banner, the end-of-study
// summary and the small services for case code.
//
// Reads and writes: s1_, ctrl_, versin_, io_, assorc_ (run clock and
// control), snpdat_, outppp_, fnames_ (snapshots, output files, names),
// the network counters of int2_, s8_, clvi_ that each run resets; after a
// snapshot start the factors of every subsystem and its chatter flag
// (temp1_).

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include "casefiles/case_sections.h"
#include "casefiles/output_files.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/build.h"
#include "kernel/dialog.h"
#include "kernel/driver.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "kernel/routines.h"
#include "lines/records.h"
#include "link/frontend.h"
#include "link/protocol.h"
#include "network/records.h"
#include "network/routines.h"
#include "network/sparse.h"
#include "network/umec.h"

namespace korva {
namespace {

constexpr double kVersion = 4.2;

// Statics of the time-step loop (one set for the process).
struct LoopState {
    Int nprint = 1;        // print interval in steps
    Int iprint = 0;        // steps since the last print step
    double printc = 0.0;   // print interval for which nprint was computed
    Int lasttsn = 0;       // last step number of the run
    Int npoints = 0;       // print points announced to the front end
    Int oksteps = 0;       // steps granted by the front end
    Logical endrun = 0;    // stop received from the front end
    bool prev_print = false;
};
LoopState g_loop;

// Statics of the engine's main routine and of the summary.
Int g_rstime[6] = {};
Int g_rftime[6] = {};
Int g_eltime[3] = {};
Int g_eltimt[4] = {};

void list_line(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// Numbered message with the last line as its text argument.
void message(Int n, Int i1 = 0, Int i2 = 0, Int i3 = 0, double r1 = 0.0, double r2 = 0.0) {
    outmsg_(&n, &i1, &i2, &i3, &r1, &r2, fnames_.LASTLINE.data(), FText<72>::size());
}

bool data_start() { return assorc_.STARTSRC.equals("DATA"); }

// Truncated number of incremental snapshots a run will write.
Int incremental_snapshot_count() {
    if (snpdat_.DTSNAP <= 0.0) return 0;
    const double n = static_cast<double>(ctrl_.NSTEPS) * s1_.DELT / snpdat_.DTSNAP;
    return n >= 2.0e9 ? 2000000000 : static_cast<Int>(n);
}

// A snapshot time of 1e6 s or later stands for none.
constexpr double kNoSnapshotTime = 1.0e6;

// A timed snapshot is due at the first step whose time is past the
// snapshot time less half a step: the step n with
// -DELT/2 <= TSNAP - n x DELT < DELT/2, so that a snapshot time half-way
// between two steps falls on the later one.  The step times are the
// products NSTEP x DELT, so the decision is made on the step count: a
// snapshot time half-way between two steps, or put there by rounding,
// would otherwise fall outside the half-step windows of both.  Snapshot
// times within a millionth of a step of the half-way point count as on it
// (the later step takes them), which keeps the rounding of TSNAP / DELT out
// of the choice.
bool timed_snapshot_due() {
    constexpr double kRoundingSteps = 1.0e-6;
    const double half_way_before = snpdat_.TSNAP / s1_.DELT - 0.5 + kRoundingSteps;
    return static_cast<double>(ctrl_.NSTEP) > half_way_before;
}

// At the end of the run that writes timed snapshots: a snapshot asked for
// and not written is said, with the time it was asked for.
void report_missing_snapshot() {
    if (!is_true(outppp_.SNAPON) || snpdat_.NSNAPI > 0 || !(snpdat_.TSNAP < kNoSnapshotTime)) return;
    list_line({"Warning: No snapshot was written: the run ended at T =", s1_.TIME, " s"});
    list_line({"before the snapshot time asked for,", snpdat_.TSNAP, " s"});
}

void warn_aborted_multiple_run() {
    const std::string stars(51, '*');
    list_line({});
    list_line({stars});
    list_line({"WARNING: NIVLO aborted KORVA on run", ctrl_.IRUN, " of", ctrl_.NRUNS});
    list_line({"KORVA did not close Multiple-run output file(s)."});
    list_line({"This may cause file system error on next run."});
    list_line({stars});
    list_line({});
}

}  // namespace

// A snapshot holds the conductance matrices but not their factors.  Done
// inside the first step, a factorisation would look like a matrix change:
// the step would re-solve the network at its start instant and take the
// chatter half step, and the resumed waveforms would no longer be those of
// the run that wrote the snapshot.  The factors are therefore rebuilt here,
// from the first node, before the first step; then the subsystem gets back
// what its last step left pending, as the snapshot holds it: the start
// node of its next factorisation (a matrix change made after the step's
// solution) and its chatter flag (a switching late in the step leaves the
// half step to the next one).  The first step then sees what the next step
// of the run that wrote the snapshot would have seen.  The factors of that
// run held the Norton conductances of its last step (GNORTS); they are put
// in again, or the models' conductances would be missing from the factors
// until the models change them.  The small-diagonal marks start afresh
// with this factorisation, as they do with a start from data.
void rebuild_factors_after_snapshot() {
    for (Int m = 1; m <= int2_.NSS; ++m) {
        for (Int k = 1; k <= int2_.NNORTON(m); ++k) {
            const Int j = int2_.NORTONLIST(k, m);
            s0_.GNORT(j, m) = int4_.GNORTS(j, m);
        }
        const Int pending_start = s8_.MXINV(m);
        const Logical pending_half_step = temp1_.ICHAT(m);
        for (Int i = 1; i <= s0_.NBUS(m); ++i) int2_.SMALLDIAG(i, m) = kFalse;
        s8_.MXINV(m) = 1;
        itriang_(&m);
        if (s0_.NBUS(m) > 0) s8_.MXINV(m) = pending_start;
        temp1_.ICHAT(m) = pending_half_step;
    }
}

namespace {

// The run's last step number must stay an integer, with room for the step
// after it: a finish time of 1e15 s at a step of 1e-300 s (or a resumed
// run's length of 1e308) would otherwise run no step at all and end as if
// all went well.
void refuse_unbounded_step_count() {
    constexpr double kMostSteps = 2147483646.0;
    const double steps = s1_.FINTIM / s1_.DELT;
    if (std::fabs(steps) < kMostSteps) return;
    list_line({"ERROR: The run would take more time steps than can be counted:"});
    list_line({"Finish time", s1_.FINTIM, " Time step", s1_.DELT});
    list_line({"Finish time / time step must stay below", 2147483646});
    quit("INITCOM", 0);
}

}  // namespace

// Elapsed hours, minutes and seconds from start to stop clock readings, days
// not counted.
void elapsed_time(const Int start[6], const Int stop[6], Int out[3]) {
    Int s = stop[5] - start[5];
    Int m = stop[4] - start[4];
    Int h = stop[3] - start[3];
    if (s < 0) {
        s += 60;
        m -= 1;
    }
    if (m < 0) {
        m += 60;
        h -= 1;
    }
    if (h < 0) h += 24;
    out[0] = h;
    out[1] = m;
    out[2] = s;
}

void begin_study() {
    versin_.VERSION = kVersion;
    versin_.BUILDTXT.assign(build_text(engine_build()));
    fnames_.LASTLINE.blank();
    misses_.NMISS = 0;
    s7_.IM = 0;
    s7ph_.IMPH = 0;
    ctrl_.FIRSTRUN = kTrue;
    fnames_.IUNIT = kBaseUnit;
}

// Output files were asked for, but the case has no channel to write: the
// run goes on without them, and says so.
void switch_off_output_files() {
    outppp_.OUTFILES = kFalse;
    list_line({"WARNING: No output file is written: the case has no output channels."});
    list_line({no_channels_reason()});
}

void begin_run() {
    snpdat_.SNAP_IIISNP = 0;
    misses_.NMISS = 0;
    s5_.NTRF = 0;
    fnames_.IUNIT = kBaseUnit;
}

}  // namespace korva

using namespace korva;

extern "C" {

int korva_(Logical* version4, Logical* gui, char*, Int*, Len) {
    begin_study();

    if (is_true(*gui)) {
        nivlov3_.LINKED = kTrue;
        dialogv3_();
        hello_(g_rstime, gui);
    } else {
        nivlov3_.LINKED = kFalse;
        hello_(g_rstime, gui);
        dialog_();
    }
    list_line({"****"});
    list_line({"KORVA engine for NIVLO V4.2  ", versin_.BUILDTXT.trimmed()});
    list_line({"****"});

    Logical abortrun = kFalse;
    for (ctrl_.IRUN = 1; ctrl_.IRUN <= ctrl_.NRUNS; ++ctrl_.IRUN) {
        begin_run();
        if (is_true(ctrl_.MULTFLAG)) {
            fio::write_fmt(io_.IUOUT, "('=> KORVA Run # ',i5,' of ',i5,' Started...')", {ctrl_.IRUN, ctrl_.NRUNS});
        }
        if (data_start()) {
            korva_readdata__();
        } else {
            korva_readsnap__();
        }
        const RunSteps steps;
        korva_initcom__();
        if (ctrl_.IRUN == 1) {
            if (is_true(outppp_.OUTFILES) && outppp_.NPGB <= 0) outppp_.OUTFILES = kFalse;
            if (is_true(snpdat_.INCSNAP)) {
                const Int n = incremental_snapshot_count();
                if (n > 10) message(is_true(ctrl_.MULTFLAG) ? 229 : 230, n);
            }
        }
        korva_runloop__(version4, gui, &abortrun);
        if (is_true(ctrl_.MULTFLAG) && !is_true(*gui)) {
            fio::write_fmt(io_.IUOUT, "('=> Completed run # ',i5,' of ',i5)", {ctrl_.IRUN, ctrl_.NRUNS});
        }
        if (is_true(ctrl_.LASTRUN)) {
            for (Int m = 1; m <= int2_.NSS; ++m) message(203, m, int2_.NTRIANG(m));
        }
        if (is_true(abortrun)) break;
    }
    if (is_true(abortrun) && is_true(ctrl_.MULTFLAG)) warn_aborted_multiple_run();
    goodby_(version4, g_rstime);
    return 0;
}

int korva_initcom__() {
    fnames_.IOUTU = 0;
    push_button__.NBTN = 0;
    ctrl_.FIRSTRUN = to_logical(ctrl_.IRUN == 1);
    ctrl_.LASTRUN = to_logical(ctrl_.IRUN == ctrl_.NRUNS);
    snpdat_.NSNAPI = 0;
    snpdat_.NSNAPM = 0;
    snpdat_.MANSNAP = kFalse;
    ctrl_.RUNDELT = s1_.DELT;
    if (s1_.PRINT < s1_.DELT) s1_.PRINT = s1_.DELT;
    // A resumed run goes on with the step after the saved one, whichever
    // step that was (step 0 included): the start source tells a resumed run,
    // not the saved step number.
    const bool resumed = !data_start();
    if (resumed && is_true(ctrl_.FIRSTRUN)) s1_.FINTIM = snpdat_.SNAP_IIISNP * s1_.DELT + s1_.FINTIM;
    refuse_unbounded_step_count();
    if (resumed) {
        ctrl_.NSTEPS = nint(s1_.FINTIM / s1_.DELT) - snpdat_.SNAP_IIISNP - 1;
    } else {
        ctrl_.NSTEPS = nint(s1_.FINTIM / s1_.DELT);
    }
    // A run from the data files factorises every subsystem from its first
    // node and starts its chatter counts afresh; a run resumed from a
    // snapshot takes both from the snapshot, and its factors are rebuilt
    // before the first step (korva_runloop__).
    const bool fresh = !resumed;
    for (Int m = 1; m <= int2_.NSS; ++m) {
        int2_.NTRIANG(m) = 0;
        if (fresh) s8_.MXINV(m) = 1;
        for (Int i = 1; i <= s0_.NBUS(m); ++i) {
            if (fresh) clvi_.NCHV(i, m) = 0;
            clvi_.REPV(i, m) = kTrue;
        }
        for (Int i = 1; i <= int2_.NBR(m); ++i) {
            if (fresh) clvi_.NCHC(i, m) = 0;
            clvi_.REPC(i, m) = kTrue;
        }
    }
    if (snapshot_at_end_of_run()) {
        // The snapshot falls on the run's last step.
        const Int last_step = ctrl_.NSTEPS + (resumed ? snpdat_.SNAP_IIISNP + 1 : 0);
        snpdat_.TSNAP = last_step * s1_.DELT;
    }
    if (is_true(ctrl_.FIRSTRUN)) {
        if (is_true(outppp_.OUTFILES) && outppp_.NPGB <= 0) switch_off_output_files();
        if (is_true(snpdat_.INCSNAP) && incremental_snapshot_count() > 10) {
            list_line({"Warning: Too many snapshots"});
        }
    }
    return 0;
}

Logical korva_chkstep__(double* print, double* printc, Int* iprint, Int* nprint) {
    if (*print != *printc) {
        *nprint = nint(*print / s1_.DELT);
        if (*nprint < 1) *nprint = 1;
        *printc = *print;
    }
    *iprint += 1;
    if (*iprint >= *nprint || is_true(s1_.RUNINIT)) {
        *iprint = 0;
        return kTrue;
    }
    return kFalse;
}

int korva_runloop__(Logical* version4, Logical* gui, Logical* abortrun) {
    LoopState& L = g_loop;
    const bool fe_mode = is_true(*gui);
    s1_.RUNINIT = kTrue;
    s1_.FINSTEP = kFalse;
    *abortrun = kFalse;
    L.endrun = kFalse;
    L.nprint = nint(s1_.PRINT / s1_.DELT);
    if (L.nprint < 1) L.nprint = 1;
    L.printc = s1_.PRINT;
    if (data_start()) {
        L.iprint = L.nprint - 1;
        s1_.DATAINIT = kTrue;
    } else {
        L.iprint = 0;
        s1_.DATAINIT = kFalse;
    }
    ctrl_.NSTEP = data_start() ? 0 : snpdat_.SNAP_IIISNP + 1;
    L.lasttsn = ctrl_.NSTEP + ctrl_.NSTEPS;
    L.npoints = ctrl_.NSTEPS / L.nprint;
    if (fe_mode) {
        L.oksteps = 0;
        frontend::send_run_header(outppp_.NPGB, L.npoints, ctrl_.NRUNS, ctrl_.IRUN);
    } else {
        L.oksteps = ctrl_.NSTEPS + 1;
    }
    if (!data_start()) {
        korva_chknexc__();
        rebuild_factors_after_snapshot();
    }
    if (ctrl_.NSTEP == L.lasttsn) s1_.FINSTEP = kTrue;

    bool stopped = false;
    L.prev_print = false;
    while (true) {
        if (fe_mode) {
            reset_button__();
            if (L.prev_print || is_true(s1_.RUNINIT)) {
                getmsgv3_(&L.oksteps, &L.endrun);
                if (is_true(L.endrun)) {
                    stopped = true;
                    break;
                }
            }
        }
        s1_.DELT = ctrl_.RUNDELT;
        s1_.TIME = ctrl_.NSTEP * s1_.DELT;
        int1_.TSUB = (ctrl_.NSTEP - 1) * s1_.DELT;

        korva_timestep__();
        outfiles::require_finite_channels();

        if (is_true(options_.PRINT_DIMENSIONS) && is_true(s1_.RUNINIT)) {
            Int unit = io_.IUOUT;
            korva_writedim__(&unit);
        }
        const bool print_step = is_true(korva_chkstep__(&s1_.PRINT, &L.printc, &L.iprint, &L.nprint));
        if (print_step) {
            if (fe_mode) {
                psstep_();
                outpsv3_();
            }
            Int flag = *gui;
            korva_percentcomplete__(&flag);
        }
        if (is_true(ctrl_.LASTRUN)) {
            if (is_true(outppp_.SNAPON) && timed_snapshot_due()) korva_writesnap__();
            if (print_step && !fe_mode && is_true(outppp_.PLOTON)) korva_screenplot__();
        }
        if (is_true(outppp_.OUTFILES) && print_step && fnames_.IOUTU != 0) {
            const Int write_row = 3;
            korva_outputfile__(&write_row);
        }
        L.prev_print = print_step;
        ctrl_.NSTEP += 1;
        L.oksteps -= 1;
        s1_.DATAINIT = kFalse;
        s1_.RUNINIT = kFalse;
        if (ctrl_.NSTEP == L.lasttsn) s1_.FINSTEP = kTrue;
        if (ctrl_.NSTEP > L.lasttsn) break;
    }

    if (is_true(ctrl_.LASTRUN)) report_missing_snapshot();
    umec::report_unsettled();
    if (stopped) {
        *abortrun = kTrue;
    } else if (fe_mode) {
        frontend::send_end_of_run();
        do {
            L.oksteps = 0;
            getmsgv3_(&L.oksteps, &L.endrun);
        } while (!is_true(L.endrun));
    }
    if (is_true(outppp_.OUTFILES) && fnames_.IOUTU != 0) {
        const Int close_files = 2;
        korva_outputfile__(&close_files);
    }
    (void)version4;
    return 0;
}

int hello_(Int* rstime, Logical* gui) {
    io_.IUIN = fio::kConsoleIn;
    io_.IUOUT = fio::kConsoleOut;
    datetim_(&rstime[0], &rstime[1], &rstime[2], &rstime[3], &rstime[4], &rstime[5]);
    if (is_true(*gui)) {
        frontend::catalogue_banner(versin_.VERSION, rstime);
    } else {
        message(231, 0, 0, 0, versin_.VERSION);
        message(232, rstime[1], rstime[2], rstime[0]);
        message(233, rstime[3], rstime[4], rstime[5]);
    }
    return 0;
}

int goodby_(Logical* version4, Int* rstime) {
    fnames_.LASTLINE.blank();
    cputime_(&g_eltimt[0], &g_eltimt[1], &g_eltimt[2], &g_eltimt[3]);
    datetim_(&g_rftime[0], &g_rftime[1], &g_rftime[2], &g_rftime[3], &g_rftime[4], &g_rftime[5]);
    elapsed_time(rstime, g_rftime, g_eltime);

    fnames_.LASTLINE.assign(fnames_.STARTNAME.view());
    message(234);
    if (is_true(outppp_.OUTFILES)) {
        // The run number and the last-run flag serve as the loop variables.
        const Int runs = std::min(ctrl_.IRUN, ctrl_.NRUNS);
        for (ctrl_.IRUN = 1; ctrl_.IRUN <= runs; ++ctrl_.IRUN) {
            ctrl_.LASTRUN = to_logical(ctrl_.IRUN == ctrl_.NRUNS);
            if (is_true(ctrl_.LASTRUN) || outppp_.NMPGB > 0) {
                const Int report = 0;
                korva_outputfile__(&report);
            }
        }
    }
    const Int report = 0;
    korva_snapfile__(&report);
    if (ctrl_.NRUNS > 1) {
        fnames_.LASTLINE.assign(fnames_.MRUNNAME.view());
        message(237);
    }
    if (is_true(*version4) && frontend::has_catalogue()) {
        frontend::catalogue_summary(g_rftime, g_eltime, g_eltimt);
    } else {
        fnames_.LASTLINE.blank();
        message(238, rstime[1], rstime[2], rstime[0]);
        message(239, rstime[3], rstime[4], rstime[5]);
        message(240, g_rftime[3], g_rftime[4], g_rftime[5]);
    }
    return 0;
}

Int korva_run__() { return ctrl_.IRUN; }
Int korva_nrn__() { return ctrl_.NRUNS; }

int aflush_(const Int*) { return 0; }
int outsok_() { return 0; }

int allocate_nd__(Int* status) {
    *status = 0;
    return 0;
}
int deallocate_nd__() { return 0; }

int datetim_(Int* year, Int* month, Int* day, Int* hour, Int* minute, Int* second) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    *year = t.tm_year + 1900;
    *month = t.tm_mon + 1;
    *day = t.tm_mday;
    *hour = t.tm_hour;
    *minute = t.tm_min;
    *second = t.tm_sec;
    return 0;
}

int cputime_(Int* h, Int* m, Int* s, Int* ms) {
    *h = *m = *s = *ms = 0;
    return 0;
}
}
