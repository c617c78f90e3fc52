// The line dimension pre-scan: what the lines and cables of a case will
// occupy, counted before anything of the case is read.
//
// Reads: the current unit of the file stack, CURKEY (fnames_), DELT (s1_).
// Writes: the line figures of ND (ndim_), the slot counters of s7_ and
// s7ph_ (IM, ITWBUF, ITERMT, IPOLET, IPOLEZ, IPOLEA, ILMODE, IMPH).
//
// The records are walked exactly as the line input reads them (the same
// fetches, option lines and positional value lines), but only counts are
// taken.  The figures are running totals over every section of the case,
// kept in 64 bits and stored (not added) into ND at the end of every call,
// limited to the integer range; begin_prescan starts them afresh for a new
// case, and restore_prescan_figures stores them again for a later run of the
// same study.  Counts written as negative numbers count as none.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/words.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/line_reading.h"
#include "lines/records.h"
#include "lines/routines.h"

namespace korva::lines {
namespace {

using Count = std::int64_t;

// Steps beyond which a travel time is counted as this many (the dimension
// check refuses it anyway).
constexpr double kHugeSteps = 1e15;

struct Figures {
    Count lines = 0, max_nc = 0, max_poles = 0, buffers = 0, terms = 0, att = 0, surge = 0, modes = 0;
    Count ph_lines = 0, ph_slots = 0, ph_max_nc = 0, ph_buffers = 0, ph_prop = 0, ph_hres = 0, ph_ycres = 0,
          ph_states = 0, ph_max_poles = 0;
};

Figures g_fig;

Count at_least_zero(Int n) { return n < 0 ? 0 : n; }

Int figure(Count c) { return static_cast<Int>(std::min<Count>(c, std::numeric_limits<Int>::max())); }

// Whole steps of a travel time of `a` steps as the reader takes them
// (`time` names the travel time as written).
Count whole_steps(double a, const Options& o, const std::string& time) {
    if (!std::isfinite(a)) refuse("the travel time " + time + " is not a finite number of time steps.");
    if (a < 1.0 || o.infinite) a = 1.0;
    a = std::min(a, kHugeSteps);
    return static_cast<Count>(o.interpolate ? std::trunc(a) : std::floor(a + 0.5));
}

void skip_lines(Count n) {
    for (Count k = 0; k < n; ++k) read_physical_line();
}

Count value_lines(Count values) { return (values + kValuesPerFitLine - 1) / kValuesPerFitLine; }

// The record of mode `mode`: its first three values (two integers and the
// travel time).  A travel time that alone needs more buffer steps than the
// engine holds is refused at once, with its record.
void count_mode(const Options& o, Count mode) {
    reading("the record of mode " + std::to_string(mode));
    fetch_in_record();
    Int a = 0, b = 0;
    double tn = 0.0;
    read_values({fio::In(a), fio::In(b), fio::In(tn)});
    g_fig.modes += 1;
    const std::string time = "TN = " + shown(tn) + " ms";
    const Count steps = whole_steps(0.001 * tn / s1_.DELT, o, time);
    if (steps > kTravWaves) travel_time_beyond_buffers(time, 0.001 * tn / s1_.DELT, figure(mode), 0, kTravWaves);
    g_fig.buffers += steps;
}

void count_bergeron(bool new_layout, Count& nc) {
    fio::backspace(fnames_.IUNIT);
    reading(new_layout ? "the header (NC, three integers, F0, F1, D, TZ, TP)"
                       : "the header (NC, LN, MK, MM, F0, F1, D, TZ, TP)");
    Int n = 0, i2 = 0, i3 = 0, i4 = 0;
    double f0 = 0.0, f1 = 0.0, d = 0.0, tz = 0.0, tp = 0.0;
    read_values({fio::In(n), fio::In(i2), fio::In(i3), fio::In(i4), fio::In(f0), fio::In(f1), fio::In(d),
                 fio::In(tz), fio::In(tp)});
    if (!new_layout) nc = at_least_zero(n);
    reading("the record of mode 1");
    const Options o = read_option_lines();
    for (Count i = 0; i < nc; ++i) {
        count_mode(o, i + 1);
        g_fig.terms += nc;
    }
}

// One fit (`what` names it): its header and value lines; returns its pole
// count.
Count count_fit(bool new_layout, const std::string& what) {
    reading(what);
    fetch_in_record();
    Int nzero = 0, npole = 0;
    double h = 0.0, a0x = 0.0;
    if (new_layout) {
        read_values({fio::In(npole), fio::In(h), fio::In(a0x)});
    } else {
        read_values({fio::In(nzero), fio::In(npole), fio::In(h)});
    }
    const Count poles = at_least_zero(npole);
    const Count zeros = at_least_zero(nzero);
    g_fig.max_poles = std::max(g_fig.max_poles, poles);
    skip_lines(new_layout ? 4 * value_lines(poles) : value_lines(zeros) + value_lines(poles));
    return poles;
}

void count_modal(bool new_layout, Count& nc) {
    fio::backspace(fnames_.IUNIT);
    reading(new_layout ? "the model line (FRE-DEP, NC and three integers)"
                       : "the model line (FRE-DEP, NC, LN, MK, MM)");
    FText<8> word;
    Int n = 0, i2 = 0, mk = 0, mm = 0;
    if (new_layout) {
        read_values({fio::In(word), fio::In(n), fio::In(i2), fio::In(mk), fio::In(mm)});
    } else {
        read_values({fio::In(word), fio::In(n), fio::In(i2), fio::In(mk), fio::In(mm)});
        nc = at_least_zero(n);
        if (mk < 0) message_last(kMsgSendingSubsystem, figure(g_fig.lines));
        if (mm < 0) message_last(kMsgReceivingSubsystem, figure(g_fig.lines));
    }
    reading("the record of mode 1");
    const Options o = read_option_lines();
    for (Count i = 0; i < nc; ++i) {
        const std::string mode = " of mode " + std::to_string(i + 1);
        count_mode(o, i + 1);
        g_fig.surge += count_fit(new_layout, "the impedance fit" + mode);
        g_fig.att += count_fit(new_layout, "the propagation fit" + mode);
        for (Count k = 0; k < nc; ++k) {
            count_fit(new_layout, "the transformation fit of term " + std::to_string(k + 1) + mode);
        }
        g_fig.terms += nc;
    }
}

Count count_of_next_line() {
    Int n = 0;
    read_first_value(n);
    return at_least_zero(n);
}

void count_phase() {
    reading("the phase-domain body");
    const Options o = read_positional_options();  // and the first text line
    skip_lines(1);
    const Count nc = count_of_next_line();
    g_fig.ph_max_nc = std::max(g_fig.ph_max_nc, nc);
    g_fig.ph_slots += nc;
    skip_lines(1);
    for (Count c = 0; c < nc; ++c) {
        const Count np = count_of_next_line();
        g_fig.ph_max_poles = std::max(g_fig.ph_max_poles, np);
        skip_lines(np * (2 + 2 * nc));
        g_fig.ph_ycres += np * nc;
    }
    skip_lines(nc * nc);
    skip_lines(2);
    const Count ng = count_of_next_line();
    if (ng > kMaxDelayGroups) {
        fio::write_list(io_.IUOUT, {"More than 20 delay groups in a phase-domain line"});
        refuse("the count " + std::to_string(ng) + " lies outside 0 to " + std::to_string(kMaxDelayGroups) + ".");
    }
    skip_lines(1);
    Count largest = 1;
    for (Count g = 0; g < ng; ++g) {
        double tau = 0.0;
        read_first_value(tau);
        largest = std::max(
            largest, whole_steps(tau / s1_.DELT, o, "of group " + std::to_string(g + 1) + ", " + shown(tau) + " s,"));
    }
    skip_lines(1);
    std::array<Count, kMaxDelayGroups> poles{};
    for (Count g = 0; g < ng; ++g) {
        poles[static_cast<std::size_t>(g)] = count_of_next_line();
        const Count np = poles[static_cast<std::size_t>(g)];
        g_fig.ph_max_poles = std::max(g_fig.ph_max_poles, np);
        skip_lines(2 * np);
        g_fig.ph_states += nc * np;
    }
    skip_lines(1);
    for (Count g = 0; g < ng; ++g) {
        const Count np = poles[static_cast<std::size_t>(g)];
        skip_lines(2 * nc * nc * np);
        g_fig.ph_hres += nc * nc * np;
        g_fig.ph_prop += nc * nc;
    }
    g_fig.ph_buffers += (largest + 1) * nc;
}

// One record; its first line has just been fetched.
void count_record() {
    RecordLine line = read_record_line();
    const bool new_layout = line.view().substr(0, 20) == "NIVLO Line Constants";
    Count nc = 0;
    std::string file;
    std::string kind = "line";
    Count number = g_fig.lines + 1;
    const RecordScope names(
        [&file](Int n) {
            if (file.empty()) return;
            fio::write_list(io_.IUOUT, {n == kMsgTooManyConductors ? "Line Name:" : "TLine Name:", file});
        },
        "SCTLINE",
        [&] { return kind + " " + std::to_string(number) + (file.empty() ? "" : " " + display_name(file)); });
    if (new_layout) {
        reading("the conductor count line (NC, LN)");
        fetch_in_record();
        Int n = 0, ln = 0;
        read_values({fio::In(n), fio::In(ln)});
        reading("the sending-end line (MK and the NC nodes)");
        fetch_in_record();
        read_record_line();
        reading("the receiving-end line (MM and the NC nodes)");
        fetch_in_record();
        read_record_line();
        reading("the TLINE-INPUT-DATA line");
        fetch_in_record();
        if (!carries(read_record_line(), "TLINE-INPUT-DATA")) refuse("the line does not begin with TLINE-INPUT-DATA.");
        reading("the TLINE-OUTPUT-DATA line");
        fetch_in_record();
        const RecordLine output = read_record_line();
        if (!carries(output, "TLINE-OUTPUT-DATA")) refuse("the line does not begin with TLINE-OUTPUT-DATA.");
        file = std::string(constants_file_name(output));
        if (n < 0) message_last(kMsgTooManyConductors, kMaxLineConductors);
        nc = n;
        reading("the model line");
        open_constants_file(output);
        line = read_record_line();
    }
    switch (model_of(line.view())) {
        case Model::bergeron:
            number = g_fig.lines += 1;
            count_bergeron(new_layout, nc);
            break;
        case Model::modal:
            number = g_fig.lines += 1;
            count_modal(new_layout, nc);
            break;
        case Model::phase:
            kind = "phase-domain line";
            number = g_fig.ph_lines + 1;
            // Only the new layout gives the nodes of a phase-domain line.
            if (!new_layout) refuse("a phase-domain model (FRE-PHASE) needs a line-constants file.");
            g_fig.ph_lines += 1;
            count_phase();
            break;
    }
    if (new_layout) korva_closefile__();
    g_fig.max_nc = std::max(g_fig.max_nc, nc);
}

// True when the line reader stopped on a keyword line it consumed (and did
// not close a page to stop there).
bool keyword_consumed() {
    switch (words::line_kind(fnames_.LASTLINE.view())) {
        case words::LineKind::endcase:
        case words::LineKind::endfile:
        case words::LineKind::map:
        case words::LineKind::section:
        case words::LineKind::unprintable_keyword: return true;
        case words::LineKind::endpage:
        case words::LineKind::include:
        case words::LineKind::comment:
        case words::LineKind::data: return false;
    }
    return false;
}

void store_figures() {
    const Figures& f = g_fig;
    s7_.IM = figure(f.lines);
    s7_.ITWBUF = figure(f.buffers);
    s7_.ITERMT = figure(f.terms);
    s7_.IPOLET = 0;
    s7_.IPOLEA = figure(f.att);
    s7_.IPOLEZ = figure(f.surge);
    s7_.ILMODE = figure(f.modes);
    s7ph_.IMPH = figure(f.ph_lines);
    auto& nd = ndim_.ND;
    nd(5) = figure(f.max_nc);
    nd(6) = figure(f.lines);
    nd(8) = figure(f.max_poles);
    nd(31) = figure(f.buffers);
    nd(32) = figure(f.terms);
    nd(33) = 0;
    nd(34) = figure(f.att);
    nd(35) = figure(f.surge);
    nd(36) = figure(f.modes);
    nd(41) = figure(f.ph_lines);
    nd(42) = figure(f.ph_slots);
    nd(43) = figure(f.ph_max_nc);
    nd(44) = figure(f.ph_buffers);
    nd(45) = figure(f.ph_prop);
    nd(46) = figure(f.ph_hres);
    nd(47) = figure(f.ph_ycres);
    nd(48) = figure(f.ph_states);
    nd(49) = figure(f.ph_max_poles);
}

}  // namespace

void restore_prescan_figures() { store_figures(); }

void begin_prescan() {
    g_fig = Figures{};
    s7_.IM = s7_.ITWBUF = s7_.ITERMT = s7_.IPOLET = s7_.IPOLEZ = s7_.IPOLEA = s7_.ILMODE = 0;
    s7ph_.IMPH = 0;
}

}  // namespace korva::lines

extern "C" int sctline_() {
    using namespace korva::lines;
    for (;;) {
        rdcmnt_();
        if (!in_line_section()) break;
        count_record();
    }
    if (keyword_consumed()) korva::fio::backspace(fnames_.IUNIT);
    store_figures();
    return 0;
}
