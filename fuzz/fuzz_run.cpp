// Shared code of the fuzz targets (see fuzz_run.h).
#include "fuzz_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/abort.h"
#include "kernel/dialog.h"
#include "kernel/driver.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "link/protocol.h"
#include "lines/records.h"
#include "network/records.h"

namespace fs = std::filesystem;

// The case's own output routine; the targets are linked with the engine's
// calls of dsout_ sent to __wrap_dsout_ below.
extern "C" int __real_dsout_();

namespace korva::fuzz {
namespace {

// An output channel that was not finite after a step's output routine.  The
// run must end within that step, with a refusal: a run that takes another
// step, exchanges another message with the front end or ends as a success
// has let the value out, which is a finding.
struct NonFiniteOutput {
    bool seen = false;
    Int step = 0;
    double time = 0.0;
    Int channel = 0;
    double value = 0.0;
};
NonFiniteOutput g_non_finite;

[[noreturn]] void report_non_finite(const char* what_followed) {
    const NonFiniteOutput& n = g_non_finite;
    std::fprintf(stderr, "fuzz: output channel %d is %g after step %d (time %g), and %s\n", static_cast<int>(n.channel),
                 n.value, static_cast<int>(n.step), n.time, what_followed);
    std::abort();
}

void check_output_channels() {
    if (g_non_finite.seen) return;
    const Int channels = std::clamp<Int>(outppp_.NPGB, 0, kMaxChannels);
    for (Int k = 1; k <= channels; ++k) {
        if (std::isfinite(s4_.PGB(k))) continue;
        g_non_finite = {true, ctrl_.NSTEP, s1_.TIME, k, s4_.PGB(k)};
        return;
    }
}

// A refusal ended the run: whatever the last step gave stayed inside.
void run_refused() { g_non_finite = {}; }

// The run length the bounds allow: a resumed run's length is its own, a run
// from data runs from time 0.
void bound_run_length(const Bounds& bounds) {
    const double most = bounds.steps * s1_.DELT;
    if (!(s1_.FINTIM <= most)) s1_.FINTIM = most;
}

void run_study(const Bounds& bounds, bool front_end) {
    Logical version4 = to_logical(front_end);
    Logical gui = to_logical(front_end);
    ctrl_.NRUNS = std::clamp<Int>(ctrl_.NRUNS, 1, bounds.runs);
    ctrl_.MULTFLAG = to_logical(ctrl_.NRUNS > 1);
    Logical abortrun = kFalse;
    for (ctrl_.IRUN = 1; ctrl_.IRUN <= ctrl_.NRUNS; ++ctrl_.IRUN) {
        begin_run();
        if (assorc_.STARTSRC.equals("DATA")) {
            korva_readdata__();
        } else {
            korva_readsnap__();
        }
        bound_run_length(bounds);
        korva_initcom__();
        korva_runloop__(&version4, &gui, &abortrun);
        if (g_non_finite.seen) report_non_finite("the run ended without a refusal");
        if (is_true(abortrun)) break;
    }
}

void prepare_study() {
    g_non_finite = {};
    begin_study();
    io_.IUOUT = fio::kConsoleOut;
    io_.IUIN = fio::kConsoleIn;
}

}  // namespace

void enter_scratch_folder(const char* target) {
    std::string dir = std::string("/tmp/korva_") + target + "_XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
        std::perror("fuzz: scratch folder");
        std::abort();
    }
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    fio::init();
}

void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void copy_file(const std::string& from, const std::string& name) {
    // Whatever an input left under that name goes first.  A failed copy is
    // tried again (a signal of the fuzzer's time-out clock can interrupt
    // it); one that keeps failing ends the fuzzing with the reason.
    std::error_code ec;
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all(name, ec);
        if (fs::copy_file(from, name, ec)) return;
    }
    std::fprintf(stderr, "fuzz: cannot copy %s: %s\n", from.c_str(), ec.message().c_str());
    std::abort();
}

void copy_case_files(const std::string& case_dir, const std::string& map_name) {
    for (const auto& e : fs::directory_iterator(case_dir)) {
        const fs::path p = e.path();
        const std::string ext = p.extension().string();
        if (ext == ".map") {
            fs::copy_file(p, map_name, fs::copy_options::overwrite_existing);
        } else if (ext == ".dta" || ext == ".tlo" || ext == ".clo") {
            fs::copy_file(p, p.filename(), fs::copy_options::overwrite_existing);
        }
    }
}

void reset_files() {
    fio::close_all();
    fnames_.IUNIT = kBaseUnit;
    fnames_.CURKEY.blank();
}

void run_console_study(const ConsoleStart& start, const Bounds& bounds) {
    prepare_study();
    nivlov3_.LINKED = kFalse;
    set_settings_defaults(false);
    assorc_.STARTSRC.assign(start.from_snapshot ? "SNAP" : "DATA");
    fnames_.STARTNAME.assign(start.start_name);
    fnames_.DIALNAME.assign(start.start_name);
    fnames_.MAPNAME.assign(start.start_name);
    s1_.FINTIM = 1.0e30;  // a resumed run: as long as the bounds allow
    ctrl_.NRUNS = 1;
    try {
        run_study(bounds, false);
    } catch (const RunAbort&) {
        run_refused();
    }
    reset_files();
}

void run_front_end_study(const Bounds& bounds) {
    prepare_study();
    nivlov3_.LINKED = kTrue;
    try {
        dialogv3_();
        run_study(bounds, true);
    } catch (const RunAbort&) {
        run_refused();
    } catch (const FatalStatus&) {
        run_refused();
    } catch (const LinkLost&) {
        // The link is lost at a message exchange that followed the step.
        if (g_non_finite.seen) report_non_finite("the run went on to the next message exchange");
    }
    reset_files();
}

}  // namespace korva::fuzz

extern "C" int __wrap_dsout_() {
    using namespace korva::fuzz;
    if (g_non_finite.seen) report_non_finite("the run took another step");
    const int status = __real_dsout_();
    check_output_channels();
    return status;
}
