// Run settings on the console: numbered prompts answered on the console
// input unit, four attempts in all.
//
// Writes: STARTSRC (assorc_); STARTNAME, DIALNAME, OUTNAME, SNAPNAME,
// MRUNNAME, MAPNAME, LASTLINE (fnames_); RELABEL, NRUNS, MULTFLAG (ctrl_);
// FINTIM (s1_); NPGB, OUTFILES, SNAPON, PLOTON (outppp_); TSNAP, DTSNAP,
// INCSNAP (snpdat_); the count of bad answers NMISS (misses_).
//
// A bad answer (unreadable, out of range, or the end of the input) is counted
// by errhan_, which ends the run on the fourth; after the third the whole
// dialogue starts again with the defaults restored.

#include <cmath>
#include <optional>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/words.h"
#include "kernel/dialog.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"

namespace korva {
namespace {

// Set when the console answer gives a snap time of 0 or less, cleared by a positive one and by
// set_settings_defaults. Other code reads it through snapshot_at_end_of_run.
bool g_snap_at_end = false;

// outmsg_ takes its arguments by address, so unused number slots point at local zeros. The text
// goes through a 72-column field to match the length passed last.
void message(Int n, Int i1 = 0, double r1 = 0.0, std::string_view text = {}) {
    FText<72> line;
    line.assign(text);
    const Int zero = 0;
    const double rzero = 0.0;
    outmsg_(&n, &i1, &zero, &zero, &r1, &rzero, line.data(), 72);
}

// Answers read from the console; an empty optional is a bad answer.
std::optional<Int> read_int(const char* fmt = "(i6)") {
    Int v = 0;
    if (fio::read_fmt(io_.IUIN, fmt, {v}) != fio::IoStatus::ok) return std::nullopt;
    return v;
}

std::optional<double> read_real() {
    double v = 0.0;
    if (fio::read_list(io_.IUIN, {v}) != fio::IoStatus::ok) return std::nullopt;
    return v;
}

std::optional<std::string> read_name() {
    // The whole 34-column field is returned with its padding, so snap_name and resume_file can
    // look at the first character even of an empty answer; a blank there means no name.
    FText<34> name;
    name.blank();
    if (fio::read_fmt(io_.IUIN, "(a34)", {name}) != fio::IoStatus::ok) return std::nullopt;
    return std::string(name.view());
}

// Whether a file of that name can be opened for reading.
bool file_opens(std::string_view name) {
    // The probe uses the unit next to IUNIT so that it does not disturb a file open on IUNIT. That
    // unit must be free, as it is closed again here.
    const int unit = fnames_.IUNIT + 1;
    if (fio::open(unit, name, fio::OpenMode::existing) != fio::IoStatus::ok) return false;
    fio::close(unit);
    return true;
}

// Outcome of one bad answer: ask again, or start the dialogue again.
enum class After { retry, restart };

// The count in NMISS is shared by all steps and is not reset by a restart. Bad answers 1 and 2
// repeat a question, the third restarts the dialogue, and the fourth does not come back from
// errhan_, wherever it is given.
After bad_answer() {
    errhan_();  // ends the run on the fourth bad answer
    if (misses_.NMISS == 3) {
        message(108);
        return After::restart;
    }
    return After::retry;
}

// The steps of the dialogue; each returns the step to go on with.
enum class Step { start, snap_kind, snap_time, snap_name, start_file, runs, output, plot, resume_file, run_length,
                  channels, done };

// A small state machine: each step asks its question, stores the answer in the shared records and
// names the next step. A DATA start ends after `plot`. A SNAP start goes on to resume_file and
// run_length, and to `channels` when output files are wanted. The order matters, since later steps
// read what earlier ones stored.
class ConsoleDialogue {
public:
    void run() {
        Step step = Step::start;
        while (step != Step::done) step = ask(step);
    }

private:
    Step ask(Step step) {
        switch (step) {
            case Step::start: return start();
            case Step::snap_kind: return snap_kind();
            case Step::snap_time: return snap_time();
            case Step::snap_name: return snap_name();
            case Step::start_file: return start_file();
            case Step::runs: return runs();
            case Step::output: return output();
            case Step::plot: return plot();
            case Step::resume_file: return resume_file();
            case Step::run_length: return run_length();
            case Step::channels: return channels();
            case Step::done: break;
        }
        return Step::done;
    }

    Step bad(Step again) { return bad_answer() == After::restart ? Step::start : again; }

    // The defaults are restored on each entry, so a restart drops the settings taken from earlier
    // answers. Any integer other than 1 selects DATA; only an unreadable answer is bad.
    Step start() {
        set_settings_defaults(false);
        message(301);
        const auto a = read_int();
        if (!a) return bad(Step::start);
        assorc_.STARTSRC.assign(*a == 1 ? "SNAP" : "DATA");
        return Step::snap_kind;
    }

    Step snap_kind() {
        message(302);
        const auto a = read_int();
        if (!a) return bad(Step::snap_kind);
        // Kept for snap_time, which tells -1 and -2 from the other values. With 0 both snapshot
        // questions are skipped and SNAPON keeps its default of false.
        snap_answer_ = *a;
        return *a == 0 ? Step::start_file : Step::snap_time;
    }

    Step snap_time() {
        outppp_.SNAPON = kTrue;
        message(303);
        const auto t = read_real();
        if (!t) return bad(Step::snap_time);
        snpdat_.DTSNAP = *t;
        // A time of 0 or less is not a bad answer. It leaves TSNAP alone and asks for a snapshot
        // at the end of the run instead.
        if (*t <= 0.0) {
            fio::write_list(io_.IUOUT, {"Warning: Invalid snap time."});
            fio::write_list(io_.IUOUT, {"Snap will be taken at the end of the run"});
            g_snap_at_end = true;
        } else {
            snpdat_.TSNAP = *t;
            g_snap_at_end = false;
        }
        // With -1 or -2 the time is also the interval: 0.2 gives snapshots at 0.2, 0.4 and so on,
        // as korva_writesnap__ adds DTSNAP to TSNAP. For other answers the interval becomes 1.0e6,
        // so after the one at 0.2 the next would fall at 1000000.2.
        if (snap_answer_ == -1) {
            snpdat_.INCSNAP = kFalse;
        } else if (snap_answer_ == -2) {
            snpdat_.INCSNAP = kTrue;
        } else {
            snpdat_.DTSNAP = 1.0e6;
        }
        return Step::snap_name;
    }

    Step snap_name() {
        message(304);
        const auto name = read_name();
        // A bad or blank name goes back to the time question, not to this one, so the time has to
        // be given again.
        if (!name || name->front() == ' ') return bad(Step::snap_time);
        fnames_.SNAPNAME.assign(*name);
        return Step::start_file;
    }

    Step start_file() {
        if (assorc_.STARTSRC.equals("DATA")) {
            ctrl_.RELABEL = kFalse;
            message(305);
            fio::write_list(io_.IUOUT, {"(case_name.map)"});
            const auto name = read_name();
            if (!name) return bad(Step::start_file);
            fnames_.STARTNAME.assign(*name);
            fnames_.DIALNAME.assign(*name);
            fnames_.LASTLINE.blank();
            fnames_.LASTLINE.assign(*name);
            // May change the extension in STARTNAME, so it has to run before the file is tried.
            // DIALNAME and LASTLINE were filled above and keep the name as it was typed.
            korva_checkmapname__();
            if (!file_opens(fnames_.STARTNAME.trimmed())) {
                // A file that does not open is counted here rather than through errhan_, because
                // message 103 names the file. It adds to the same total and follows the same rule:
                // restart on the third miss, end of the run after that.
                misses_.NMISS += 1;
                message(103, 0, 0.0, fnames_.STARTNAME.view());
                if (misses_.NMISS == 3) {
                    message(108);
                    return Step::start;
                }
                if (misses_.NMISS > 3) message(402);  // ends the run
                return Step::start_file;
            }
            fnames_.MAPNAME = fnames_.STARTNAME;
            return Step::runs;
        }
        message(306);
        const auto a = read_int();
        if (!a || (*a != 0 && *a != 1)) return bad(Step::start_file);
        ctrl_.RELABEL = to_logical(*a == 1);
        return Step::runs;
    }

    Step runs() {
        ctrl_.NRUNS = 1;
        message(310);
        const auto n = read_int();
        if (!n || *n < 1 || *n > 10000) return bad(Step::runs);
        ctrl_.NRUNS = *n;
        // The flag is only raised here; it goes back to false through set_settings_defaults when
        // the dialogue restarts.
        if (*n > 1) ctrl_.MULTFLAG = kTrue;
        return Step::output;
    }

    Step output() {
        message(307);
        const auto a = read_int();
        if (!a || (*a != 0 && *a != 1)) return bad(Step::output);
        outppp_.OUTFILES = to_logical(*a == 1);
        if (*a == 1) {
            message(308);
            const auto name = read_name();
            if (!name) return bad(Step::output);
            fnames_.OUTNAME.assign(*name);
        }
        return Step::plot;
    }

    Step plot() {
        if (ctrl_.NRUNS > 1) message(316);
        message(309);
        const auto a = read_int();
        if (!a || (*a != 0 && *a != 1)) return bad(Step::plot);
        outppp_.PLOTON = to_logical(*a == 1);
        // For a DATA start the dialogue ends here, so it leaves FINTIM at 0.5 and NPGB at 10, the
        // values from set_settings_defaults.
        return assorc_.STARTSRC.equals("DATA") ? Step::done : Step::resume_file;
    }

    Step resume_file() {
        message(317);
        const auto name = read_name();
        if (!name || name->front() == ' ') return bad(Step::resume_file);
        fnames_.STARTNAME.assign(*name);
        // Must come before run_length, which shows TIME and checks the answer against DELT, both
        // read here from the snapshot header. A file that does not fit ends the run; the name is
        // not asked for again.
        snap_ok__();
        return Step::run_length;
    }

    Step run_length() {
        message(318, 0, s1_.TIME);
        fio::write_list(io_.IUOUT, {"How long do you want to run the case?"});
        const auto t = read_real();
        // The run must cover at least one time step: with DELT = 0.001 an answer of 0.0005 is bad
        // and 0.001 is accepted.
        if (!t || *t < s1_.DELT) return bad(Step::run_length);
        s1_.FINTIM = *t;
        return is_true(outppp_.OUTFILES) ? Step::channels : Step::done;
    }

    Step channels() {
        constexpr Int kMaxChannels = 1030;
        while (true) {
            message(319, outppp_.NPGB);
            Int n = 0;
            const fio::IoStatus st = fio::read_fmt(io_.IUIN, "(i3)", {n});
            if (st == fio::IoStatus::end) {
                // The console input has ended: a bad answer like any other,
                // so that the dialogue cannot wait for ever.
                if (bad_answer() == After::restart) return Step::start;
                continue;
            }
            // An unreadable number does not go through bad_answer, so it leaves NMISS unchanged,
            // unlike in the other steps.
            if (st != fio::IoStatus::ok) continue;  // unreadable: ask again
            if (n > kMaxChannels) {
                message(320, kMaxChannels);
                continue;
            }
            outppp_.NPGB = n;
            return Step::done;
        }
    }

    Int snap_answer_ = 0;
};

}  // namespace

bool snapshot_at_end_of_run() { return g_snap_at_end; }

// Besides the start of the dialogue, this serves front-end mode, where `front_end` picks other
// snapshot names; in console mode MANSNAPNAME is left as it is. NMISS is not among the settings
// restored, which is what lets the count of bad answers survive a restart.
void set_settings_defaults(bool front_end) {
    assorc_.STARTSRC.assign("DATA");
    fnames_.STARTNAME.assign("datafile");
    ctrl_.RELABEL = kFalse;
    s1_.FINTIM = 0.5;
    outppp_.NPGB = 10;
    outppp_.OUTFILES = kFalse;
    fnames_.OUTNAME.assign("out");
    outppp_.PLOTON = kFalse;
    outppp_.SNAPON = kFalse;
    snpdat_.TSNAP = 1.0e6;
    snpdat_.DTSNAP = 1.0e6;
    if (front_end) {
        fnames_.SNAPNAME.assign("snap.snp");
        fnames_.MANSNAPNAME.assign("runtime.snp");
    } else {
        fnames_.SNAPNAME.assign("snap");
    }
    snpdat_.INCSNAP = kFalse;
    ctrl_.MULTFLAG = kFalse;
    ctrl_.NRUNS = 1;
    fnames_.MRUNNAME.assign("mrun");
    g_snap_at_end = false;
}

}  // namespace korva

using namespace korva;

extern "C" {

int dialog_() {
    ConsoleDialogue().run();
    return 0;
}

int korva_checkmapname__() {
    FText<34>& name = fnames_.STARTNAME;
    // Slides a four-column window over the name; the last one, i = 31, covers columns 31 to 34,
    // the end of the field. The match is case-sensitive and only the first one is changed.
    for (int i = 1; i <= 31; ++i) {
        const std::string_view four = name.view().substr(static_cast<std::size_t>(i - 1), 4);
        if (four != ".dat" && four != ".dta") continue;
        const std::size_t len = static_cast<std::size_t>(i + 3);
        fio::write_list(io_.IUOUT, {"Warning: ", name.view().substr(0, len), " has been interpreted as"});
        // `i` is 1-based and `c` is 0-based, so c[i] is the character after the dot. In "case.dat"
        // the dot is column 5, c[5] to c[7] become "map", and len = 8 prints "case.map".
        name.c[i] = 'm';
        name.c[i + 1] = 'a';
        name.c[i + 2] = 'p';
        fio::write_list(io_.IUOUT, {"     >>> ", name.view().substr(0, len), " <<<"});
        break;
    }
    return 0;
}
}

namespace korva {
namespace {

[[noreturn]] void snapshot_header_fault(const char* text) {
    say_read_failure(fio::IoStatus::error, {text});
    // The file has to be closed first, because quit does not return.
    korva_closefile__();
    korva::quit("SNAP_OK", 1);
}

}  // namespace
}  // namespace korva

// Checks the snapshot header and loads TIME and DELT from it into s1_. It returns only on success,
// with kTrue; each failure ends the run, so callers need no test of the result.
extern "C" Logical snap_ok__() {
    const Int open_for_reading = 1;
    korva_snapfile__(&open_for_reading);
    rdcmnt_();
    const FText<72> word = korva::words::keyword_word(fnames_.LASTLINE.view());
    // A coarse test on the leading digit, made on the text before any number is read, so that
    // files of another major version get a message of their own. The exact version is compared
    // further down.
    if (word.c[0] != '4') {
        fio::write_list(io_.IUOUT, {"ERROR: KORVA: Incompatible snap-shot file"});
        if (word.equals("******")) fio::write_list(io_.IUOUT, {"Seems like a NIVLO V2 snap-shot file"});
        if (word.c[0] == '3') fio::write_list(io_.IUOUT, {"Seems like a NIVLO V3 snap-shot file"});
        korva::quit("SNAP_OK", 1);
    }
    // The line reader left the header line in place: read its values.
    double version = 0.0;
    const fio::IoStatus st = fio::read_list(fnames_.IUNIT, {version, s1_.TIME, s1_.DELT});
    if (st == fio::IoStatus::end) korva::snapshot_header_fault("KORVA: Unexpected End_Of_File");
    if (st != fio::IoStatus::ok) korva::snapshot_header_fault("KORVA: Error while reading snap file:");
    // The version has been through decimal text, so it is compared within 1.0e-6 rather than for
    // equality.
    if (std::abs(version - versin_.VERSION) > 1.0e-6) {
        korva_closefile__();
        korva::message(107, 0, 0.0, fnames_.STARTNAME.view());
        korva::quit("SNAP_OK", 1);
    }
    // Turns the snap time from the dialogue into a time of the resumed case: TIME = 2.0 and TSNAP
    // = 0.5 give 2.5. It adds on each call, so a second call without fresh settings would shift
    // TSNAP again.
    if (is_true(outppp_.SNAPON)) snpdat_.TSNAP = s1_.TIME + snpdat_.TSNAP;
    korva_closefile__();
    return kTrue;
}
