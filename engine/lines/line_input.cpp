// The line and cable input: TLINES: and GLOBAL_TLINES: sections of a page
// data file, with the line-constants files they name.
//
// Owns: s7_ (set-up members and the slots it claims), the line part of
// s7ph_ through the phase-domain reader.
// Reads: the current unit of the file stack, CURKEY (fnames_), DELT (s1_),
// NBUS (s0_), NSS (int2_), SUBSLIST (nivlov3_), the node map.
// Writes: s7_, s7ph_, GM (s0_), NZMAP (fill_), LASTLINE (fnames_).
//
// A record is either in the new layout (a "NIVLO Line Constants" line, the
// conductor count, the two node lines and the lines that name the
// line-constants file holding the model) or in the old layout (the model
// line and all data in the page data file).  The Bergeron model is read
// here; the frequency-dependent modal and phase-domain models in their own
// files.  Each line ends with its constant conductance matrix stamped into
// GM of both subsystems; the section ends with the per-step states of every
// slot it claimed set to zero.
//
// Transformation terms: the record of mode i supplies group i of the line's
// block in TI, that is the weights T(k, i), k = 1..NC, of conductor i in
// every mode k.  Mode voltages are v_k = sum_j T(k, j) v_j.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "casefiles/case_reader.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/line_input.h"
#include "lines/routines.h"
#include "network/records.h"

namespace korva::lines {
namespace {

constexpr std::string_view kNewLayoutMark = "NIVLO Line Constants";
constexpr double kNoTransformation = 1e-6;  // sum of |T| of a group below which the default is used
constexpr double kTinyTimeConstant = 1e-10;

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

FText<72> first72(const RecordLine& line) {
    FText<72> f;
    f.assign(line.view().substr(0, 72));
    return f;
}

// The slot counts of s7_ when the section began: the per-step states of
// every slot claimed after them are cleared at its end.
struct SectionStart {
    Int itwbuf, ipolez, ipolea, ilmode;
};

void clear_new_states(const SectionStart& from) {
    S7Record& s = s7_;
    for (Int a = from.ipolea + 1; a <= s.IPOLEA; ++a) s.PROPPOLE(a, 1) = s.PROPPOLE(a, 2) = Complex{0.0, 0.0};
    for (Int q = from.ilmode + 1; q <= s.ILMODE; ++q) {
        s.MODEINT(q, 4) = 1;
        for (int c = 1; c <= 6; ++c) s.MODEDAT(q, c) = 0.0;
    }
    for (Int z = from.ipolez + 1; z <= s.IPOLEZ; ++z) s.SURGPOLE(z, 3) = s.SURGPOLE(z, 4) = Complex{0.0, 0.0};
    for (Int b = from.itwbuf + 1; b <= s.ITWBUF; ++b) {
        for (int c = 1; c <= 4; ++c) s.TWBUF(b, c) = 0.0;
    }
}

// ------------------------------------------------------------ the new layout

// Data-file lines 1 to 5 of a new-layout record; leaves the model line of
// the line-constants file (opened on the unit above) as the line just read.
RecordLine read_new_layout_head(Record& r) {
    reading("the conductor count line (NC, LN)");
    fetch_in_record();
    r.nc_line = first72(read_record_line());
    fio::backspace(fnames_.IUNIT);
    Int ln = 0;
    read_values({fio::In(r.nc), fio::In(ln)});
    check_conductor_count(r, r.nc_line.view());

    const auto node_line = [&r](FText<72>& kept, Int& ss, std::array<Int, kMaxLineConductors>& nodes) {
        fetch_in_record();
        kept = first72(read_record_line());
        fio::backspace(fnames_.IUNIT);
        fio::Transfer t = fio::Transfer::read_list(fnames_.IUNIT);
        t.get(ss).get_array(nodes.data(), r.nc);
        require(t.finish());
    };
    reading("the sending-end line (MK and the NC nodes)");
    node_line(r.mk_line, r.mk, r.knodet);
    reading("the receiving-end line (MM and the NC nodes)");
    node_line(r.mm_line, r.mm, r.mnodet);

    reading("the TLINE-INPUT-DATA line");
    fetch_in_record();
    const RecordLine input = read_record_line();
    if (!carries(input, "TLINE-INPUT-DATA")) refuse("the line does not begin with TLINE-INPUT-DATA.");
    r.input_text.assign(input.view().substr(18));

    reading("the TLINE-OUTPUT-DATA line");
    fetch_in_record();
    const RecordLine output = read_record_line();
    if (!carries(output, "TLINE-OUTPUT-DATA")) refuse("the line does not begin with TLINE-OUTPUT-DATA.");
    r.display = display_name(constants_file_name(output));
    reading("the model line");
    open_constants_file(output);
    return read_record_line();
}

// The header checks of a new-layout record: subsystems and conductor nodes.
void check_new_layout_ends(Record& r) {
    map_subsystems(r, r.mk_line.view(), r.mm_line.view());
    for (Int i = 1; i <= r.nc; ++i) {
        r.knodet[i - 1] = line_end_node(r, r.knodet[i - 1], r.mk, false, r.mk_line.view());
        r.mnodet[i - 1] = line_end_node(r, r.mnodet[i - 1], r.mm, false, r.mm_line.view());
    }
}

// ------------------------------------------------------------ Bergeron lines

struct BergeronHeader {
    Int nctest = 0;
    double f0 = 0.0, f1 = -1.0, d = 0.0, tz = 0.0, tp = 0.0;
};

BergeronHeader read_bergeron_header(Record& r) {
    BergeronHeader h;
    Int unused[3] = {0, 0, 0};
    fio::backspace(fnames_.IUNIT);
    reading(r.new_layout ? "the header (NC, three integers, F0, F1, D, TZ, TP)"
                         : "the header (NC, LN, MK, MM, F0, F1, D, TZ, TP)");
    if (r.new_layout) {
        read_values({fio::In(h.nctest), fio::In(unused[0]), fio::In(unused[1]), fio::In(unused[2]), fio::In(h.f0),
                     fio::In(h.f1), fio::In(h.d), fio::In(h.tz), fio::In(h.tp)});
        if (h.nctest != r.nc) conductor_count_mismatch(r);
    } else {
        Int ln = 0;
        read_values({fio::In(r.nc), fio::In(ln), fio::In(r.mk), fio::In(r.mm), fio::In(h.f0), fio::In(h.f1),
                     fio::In(h.d), fio::In(h.tz), fio::In(h.tp)});
        check_conductor_count(r, fnames_.LASTLINE.view());
        map_subsystems(r, fnames_.LASTLINE.view(), fnames_.LASTLINE.view());
        s7_.LINEDAT(s7_.IM, 1) = r.mk;
        s7_.LINEDAT(s7_.IM, 2) = r.mm;
        s7_.LINEDAT(s7_.IM, 3) = r.nc;
    }
    if (h.f1 < -0.5) refuse("it gives no F1 (the upper edge of the band, Hz).");
    for (double v : {h.f0, h.f1, h.d, h.tz, h.tp}) {
        if (!std::isfinite(v)) refuse("a value is not finite.");
    }
    return h;
}

// Weight of the one-pole filter that splits the waves of line IM at the
// geometric mean of the band F0..F1.
double split_filter(const BergeronHeader& h) {
    if (!(h.f0 < h.f1)) return 1.0;
    // A band whose upper edge is not above 0 Hz has no mean.
    if (h.f1 <= 0.0) {
        refuse("the band F0 = " + shown(h.f0) + " to F1 = " + shown(h.f1) + " Hz does not reach above 0 Hz.");
    }
    const double w0 = h.f0 <= 0.0 ? 1.0 : h.f0;
    const double wm = 2.0 * M_PI * std::pow(10.0, (std::log10(w0) + std::log10(h.f1)) / 2.0);
    return 1.0 - std::exp(-s1_.DELT * wm);
}

// The default transformation of a line of nc conductors whose terms start
// at TI(t + 1): orthonormal modes, the first of them all conductors alike.
void default_transformation(Int t, Int nc) {
    auto term = [t, nc](Int k, Int j) -> double& { return s7_.TI(t + (j - 1) * nc + k); };
    for (Int j = 1; j <= nc; ++j) {
        term(1, j) = 1.0;
        for (Int k = 2; k <= nc; ++k) {
            term(k, j) = k <= j ? -1.0 / static_cast<double>(nc - k + 1) : (k == j + 1 ? 1.0 : 0.0);
        }
    }
    for (Int k = 1; k <= nc; ++k) {
        double sum = 0.0;
        for (Int j = 1; j <= nc; ++j) sum += term(k, j) * term(k, j);
        const double n = std::sqrt(sum);
        const double factor = n > 1e-30 ? 1.0 / n : 1.0;
        for (Int j = 1; j <= nc; ++j) term(k, j) *= factor;
    }
}

// The item of the Bergeron record of mode i.
std::string mode_record(const Record& r, Int i) {
    return "the record of mode " + std::to_string(i) +
           (r.new_layout ? " (two integers, TN, ZN, R1, R2 and the weights)"
                         : " (KNODE, MNODE, TN, ZN, R1, R2 and the weights)");
}

void read_bergeron_line(Record& r) {
    S7Record& s = s7_;
    const Int line = s.IM;
    const BergeronHeader h = read_bergeron_header(r);
    reading(mode_record(r, 1));
    const Options o = read_option_lines();
    r.options = o;
    s.INFLENGTH(line) = to_logical(o.infinite);
    if (h.f1 < h.f0) message_last(kMsgFrequencyBand, line);
    s.LFILT(line) = split_filter(h);

    const Int first_term = s.ITERMT;
    const Int nc = r.nc;
    require_room(s.ILMODE, nc, kNumModes, "line modes (NUMMODES)");
    require_room(s.ITERMT, static_cast<std::int64_t>(nc) * nc, kTransforms, "transformation terms (TRANSFORMS)");
    bool use_default = false;
    for (Int i = 1; i <= nc; ++i) {
        const Int q = ++s.ILMODE;
        const Int t = s.ITERMT;
        for (Int k = 1; k <= nc; ++k) s.TI(t + k) = 0.0;
        reading(mode_record(r, i));
        fetch_in_record();
        for (Int k = 1; k <= nc; ++k) r.keep_term_line(i, k, fnames_.LASTLINE.view(), mode_record(r, i));
        Int kn = 0, mn = 0;
        double tn = 0.0, zn = 0.0, r1 = 0.0, r2 = 0.0;
        {
            fio::Transfer in = fio::Transfer::read_list(fnames_.IUNIT);
            in.get(kn).get(mn).get(tn).get(zn).get(r1).get(r2).get_array(s.TI.at(t + 1), nc);
            require(in.finish());
        }
        for (double v : {tn, zn, r1, r2}) {
            if (!std::isfinite(v)) refuse("a value of TN, ZN, R1, R2 is not finite.");
        }
        for (Int k = 1; k <= nc; ++k) {
            if (!std::isfinite(s.TI(t + k))) {
                refuse("the weight of conductor " + std::to_string(i) + " in mode " + std::to_string(k) +
                       " is not finite.");
            }
        }
        if (r.new_layout) {
            s.MODENODE(q, 2) = r.knodet[i - 1];
            s.MODENODE(q, 1) = r.mnodet[i - 1];
        } else {
            s.MODENODE(q, 2) = line_end_node(r, kn, r.mk, true, fnames_.LASTLINE.view());
            s.MODENODE(q, 1) = line_end_node(r, mn, r.mm, true, fnames_.LASTLINE.view());
        }
        const Delay d = mode_delay(r, tn, i);
        s.MODEINT(q, 3) = d.whole;
        s.MODEDAT(q, 9) = d.fraction;

        const double r0 = r1 * h.d / 4.0;
        const double rh = r2 * h.d / 4.0;
        // A surge impedance that is not positive, or that the losses make
        // not positive, has no finite characteristic conductance.
        if (zn <= 0.0) refuse("the surge impedance ZN = " + shown(zn) + " ohm is not positive.");
        if (zn + r0 <= 0.0 || zn + rh <= 0.0) {
            refuse("the surge impedance ZN = " + shown(zn) +
                   " ohm with a quarter of the resistance of the line, R1 D/4 = " + shown(r0) +
                   " or R2 D/4 = " + shown(rh) + " ohm, is not positive.");
        }
        s.MODEDAT(q, 8) = 1.0 / (zn + r0);

        double sum = 0.0;
        for (Int k = 1; k <= nc; ++k) sum += std::fabs(s.TI(t + k));
        if (!(sum >= kNoTransformation)) use_default = true;
        for (Int k = 1; k <= nc; ++k) s.NTPOLE(t + k) = 0;

        const double h0 = (zn - r0) / (zn + r0);
        const double h1 = (zn - rh) / (zn + rh);
        s.MODEDAT(q, 10) = (1.0 + h0) / 2.0;
        s.MODEDAT(q, 11) = (1.0 - h0) / 2.0;
        s.MODEDAT(q, 12) = (1.0 + h1) / 2.0;
        s.MODEDAT(q, 13) = (1.0 - h1) / 2.0;
        if (!std::isfinite(s.MODEDAT(q, 8)) || !std::isfinite(h0) || !std::isfinite(h1)) {
            refuse("the surge impedance ZN = " + shown(zn) + " ohm and the resistances R1 D/4 = " + shown(r0) +
                   " and R2 D/4 = " + shown(rh) + " ohm give a conductance or reflection that is not finite.");
        }

        const double step_ms = 1000.0 * s1_.DELT;
        if (i == 1) {
            s.FSHAPE(1, line) = 1.0 - std::exp(h.tz > kTinyTimeConstant ? -step_ms / h.tz : -step_ms);
        }
        if (i == nc && nc > 1) {
            s.FSHAPE(2, line) = h.tp > kTinyTimeConstant ? 1.0 - std::exp(-step_ms / h.tp) : 1.0;
        }
        s.MODEINT(q, 1) = 0;
        s.MODEINT(q, 2) = 0;
        s.ITERMT += nc;
    }
    if (use_default) default_transformation(first_term, nc);
}

// The weight T(k, j) of conductor j in mode k of the Bergeron or modal line
// IM (its modes and terms are the last ones claimed).
double line_weight(Int k, Int j) {
    const Int nc = s7_.LINEDAT(s7_.IM, 3);
    return s7_.TI(s7_.ITERMT - nc * nc + (j - 1) * nc + k);
}

// The characteristic conductance of mode k of line IM.
double mode_conductance(Int k) {
    const Int nc = s7_.LINEDAT(s7_.IM, 3);
    return s7_.MODEDAT(s7_.ILMODE - nc + k, 8);
}

// Refuses line IM, whose conductance matrix T' diag(G) T is not finite,
// naming the weight that weighs most, with its mode's conductance: the
// weights of conductor j in mode k, T(k, j), are the data of the record
// (or fit) kept for (j, k).
[[noreturn]] void refuse_weights(const Record& r) {
    const Int nc = r.nc;
    Int wk = 1, wj = 1;
    double largest = -1.0;
    for (Int j = 1; j <= nc; ++j) {
        for (Int k = 1; k <= nc; ++k) {
            const double size = std::fabs(line_weight(k, j)) * std::sqrt(mode_conductance(k));
            if (!(size <= largest)) {
                largest = size;
                wk = k;
                wj = j;
            }
        }
    }
    reading(r.term_item(wj, wk));
    refuse("the weight of conductor " + std::to_string(wj) + " in mode " + std::to_string(wk) + ", " +
               shown(line_weight(wk, wj)) + ", with the conductance of mode " + std::to_string(wk) + ", " +
               shown(mode_conductance(wk)) + " S, gives a conductance matrix T' diag(G) T that is not finite.",
           r.term_line(wj, wk));
}

// Gp = T' diag(G) T of the Bergeron or modal line IM into GMODE; refused
// when it is not finite.
void form_modal_conductance(const Record& r) {
    S7Record& s = s7_;
    const Int nc = s.LINEDAT(s.IM, 3);
    bool finite = true;
    for (Int i = 1; i <= nc; ++i) {
        for (Int j = 1; j <= nc; ++j) {
            double g = 0.0;
            for (Int k = 1; k <= nc; ++k) g += line_weight(k, i) * mode_conductance(k) * line_weight(k, j);
            s.GWORK(i, j) = line_weight(j, i) * mode_conductance(j);
            s.GMODE(i, j) = g;
            finite = finite && std::isfinite(g);
        }
    }
    if (!finite) refuse_weights(r);
}

// The stamp of both ends of the Bergeron or modal line IM, whose
// conductance matrix is in GMODE.
void stamp_modal_line() {
    S7Record& s = s7_;
    const Int line = s.IM;
    const Int mk = s.LINEDAT(line, 1);
    const Int mm = s.LINEDAT(line, 2);
    const Int nc = s.LINEDAT(line, 3);
    const Int first = s.ILMODE - nc;  // the line's first mode slot minus one
    std::array<Int, kMaxLineConductors> sending{};
    std::array<Int, kMaxLineConductors> receiving{};
    for (Int i = 1; i <= nc; ++i) {
        sending[i - 1] = s.MODENODE(first + i, 2);
        receiving[i - 1] = s.MODENODE(first + i, 1);
    }
    const auto n = static_cast<std::size_t>(nc);
    stamp_conductance(mk, mm, std::span<const Int>(sending.data(), n), std::span<const Int>(receiving.data(), n));
}

// Numbers a new Bergeron or modal line.
void number_modal_line(Record& r, bool modal) {
    S7Record& s = s7_;
    if (s.IM >= kMaxLines) message(kMsgTooManyLines, kMaxLines);
    s.IM += 1;
    r.numbered = true;
    const Int line = s.IM;
    s.LINEDAT(line, 1) = r.mk;
    s.LINEDAT(line, 2) = r.mm;
    s.LINEDAT(line, 3) = r.nc;
    s.LTYPE(line) = modal ? 1 : 0;
    s.INFLENGTH(line) = kFalse;
    s.LNAME(line) = r.input_text.view();
    if (r.new_layout) {
        require_room(s.ILMODE, r.nc, kNumModes, "line modes (NUMMODES)");
        for (Int i = 1; i <= r.nc; ++i) {
            s.MODENODE(s.ILMODE + i, 2) = r.knodet[i - 1];
            s.MODENODE(s.ILMODE + i, 1) = r.mnodet[i - 1];
        }
    }
}

// One record; its first line has just been fetched.
void read_record(Record& r) {
    RecordLine model_line = read_record_line();
    r.new_layout = model_line.view().substr(0, kNewLayoutMark.size()) == kNewLayoutMark;
    if (r.new_layout) {
        r.input_text.blank();
        model_line = read_new_layout_head(r);
        r.after_model_line = true;
        check_new_layout_ends(r);
    } else {
        r.input_text.blank();
        r.after_model_line = true;
    }
    const Model model = model_of(model_line.view());
    if (model == Model::phase) {
        // Only the new layout gives the nodes of a phase-domain line.
        if (!r.new_layout) refuse("a phase-domain model (FRE-PHASE) needs a line-constants file.");
        r.phase = true;
        read_phase_line(r);
        return;
    }
    number_modal_line(r, model == Model::modal);
    if (model == Model::modal) {
        read_modal_line(r);
    } else {
        read_bergeron_line(r);
    }
    form_modal_conductance(r);
    if (r.new_layout) korva_closefile__();
    stamp_modal_line();
}

}  // namespace

std::string Record::label() const {
    const Int n = phase ? s7ph_.IMPH : line_number();
    std::string s = (phase ? "phase-domain line " : "line ") + std::to_string(n);
    if (!display.empty()) s += " " + display;
    return s;
}

void Record::keep_term_line(Int j, Int k, std::string_view line, std::string item) {
    const auto n = static_cast<std::size_t>(nc);
    if (term_sources_.size() != n * n) term_sources_.assign(n * n, {});
    TermSource& t = term_sources_[static_cast<std::size_t>((j - 1) * nc + k - 1)];
    t.line.assign(line.substr(0, 72));
    t.item = std::move(item);
}

std::string_view Record::term_line(Int j, Int k) const {
    return term_sources_.at(static_cast<std::size_t>((j - 1) * nc + k - 1)).line.view();
}

const std::string& Record::term_item(Int j, Int k) const {
    return term_sources_.at(static_cast<std::size_t>((j - 1) * nc + k - 1)).item;
}

void require_room(std::int64_t used, std::int64_t more, std::int64_t capacity, std::string_view what) {
    if (more < 0 || used + more <= capacity) return;
    say({"ERROR: DSLINT: The lines and cables need more " + std::string(what)});
    say({"than the ", static_cast<Int>(capacity), " this engine holds."});
    quit("DSLINT", 1);
}

void check_conductor_count(const Record& r, std::string_view shown) {
    if (r.nc < 0 || r.nc > kMaxLineConductors) message(kMsgTooManyConductors, kMaxLineConductors, r.line_number(), 0, shown);
}

void map_subsystems(Record& r, std::string_view mk_shown, std::string_view mm_shown) {
    const Int line = r.line_number();
    if (r.global) {
        // Global numbers: a subsystem of the case.
        if (r.mk < 1 || r.mk > int2_.NSS) message(kMsgSendingSubsystem, line, 0, 0, mk_shown);
        if (r.mm < 1 || r.mm > int2_.NSS) message(kMsgReceivingSubsystem, line, 0, 0, mm_shown);
    } else {
        if (r.mk == 0 || r.mm == 0) {
            say({"ERROR: DSLINT: Zero subsystem number in TLine data"});
            quit("DSLINTSSN", 1);
        }
        // Page numbers: an entry of the page's part of the subsystem list.
        const Int room = kSubsListSize - r.isubs;
        if (r.mk < 1 || r.mk > room) message(kMsgSendingSubsystem, line, 0, 0, mk_shown);
        if (r.mm < 1 || r.mm > room) message(kMsgReceivingSubsystem, line, 0, 0, mm_shown);
        r.mk = nivlov3_.SUBSLIST(r.mk + r.isubs);
        r.mm = nivlov3_.SUBSLIST(r.mm + r.isubs);
        korva_checkssn__(&r.mk);
        korva_checkssn__(&r.mm);
    }
    if (r.mk > kMaxSubsystems) message(kMsgSendingSubsystem, line, 0, 0, mk_shown);
    if (r.mm > kMaxSubsystems) message(kMsgReceivingSubsystem, line, 0, 0, mm_shown);
}

Int line_end_node(const Record& r, Int node, Int ss, bool old_text, std::string_view shown) {
    const FText<72> line = [shown] {
        FText<72> f;
        f.assign(shown);
        return f;
    }();
    Int local = 0;
    korva_node__(&r.inode, &node, &local);
    if (local > s0_.NBUS(ss)) message(kMsgNodeAboveCount, local, ss, s0_.NBUS(ss), line.view());
    if (local < 1) {
        if (!r.display.empty()) say({"Line/Cable Name: " + r.display});
        say({"DSLINT: ERROR!"});
        say({"Invalid Node Numbers at terminations of a"});
        say({"Transmission Line or Cable!"});
        say({"If you want a line or cable connection to"});
        if (old_text) {
            say({"be grounded, use a small resistance (do"});
            say({"not connect a line/cable directly"});
            say({"to ground)!"});
        } else {
            say({"be grounded, use a small resistance (do not"});
            say({"connect a line/cable directly to ground)!"});
        }
        message(kMsgInvalidNodes, r.line_number(), 0, 0, line.view());
    }
    // A node of a page lies in one subsystem; the line end must be there.
    if (r.inode > 0 && node > 0) {
        const Int node_ss = korva_ssnum__(&r.inode, &node);
        if (node_ss != ss) {
            say({"DSLINT: ERROR! Line/Cable end at node ", node, " lies in subsystem ", node_ss});
            say({"but the line end is in subsystem ", ss});
            message(kMsgInvalidNodes, r.line_number(), 0, 0, line.view());
        }
    }
    return local;
}

void conductor_count_mismatch(const Record& r) {
    const std::string stars(35, '*');
    for (const char* l :
         {"ERROR: DSLINT Transmission Line Data", "The number of electrical connections",
          "specified in the NIVLO Circuit Data File", "does not match the number of conductors",
          "specified in the Line/Cable Constants Sub-Page!", " ", "Overhead Line Notes:",
          "- Make sure you have the correct number of", "  tower components on the Tline sub-page.",
          "- Remember ground wires are eliminated and do", "  not have electrical connections.", " ",
          "Underground Coax Cable Notes:", "- Make sure you have the correct number of",
          "  coax cable components on the Cable sub-page.", "- If the last layer in a cable is either a",
          "  sheath or an armour, this layer is eliminated", "  and does not have electrical connections.",
          "- If the last layer in a cable is either", "  insulator # 2 or 3, this layer is eliminated",
          "  only if you have selected the option entitled", "  Ground Last Metallic Layer.",
          "- If a layer is grounded, ensure the", "  corresponding connection to the electrical",
          "  circuit is also eliminated."}) {
        if (l == std::string_view("ERROR: DSLINT Transmission Line Data")) say({stars});
        say({l});
    }
    say({"Line/Cable Name: " + r.display});
    say({stars});
    invalid_data();
}

void short_travel_time(const Record& r, Int mode) {
    message_last(kMsgShortTravelTime, r.line_number(), mode);
    say({"Reduce the time step or Use pi section models."});
}

Delay mode_delay(const Record& r, double tn, Int mode) {
    double a = 0.001 * tn / s1_.DELT;
    if (!std::isfinite(a)) refuse("the travel time TN = " + shown(tn) + " ms is not a finite number of time steps.");
    if (a < 1.0) {
        short_travel_time(r, mode);
        a = 1.0;
    }
    if (r.options.infinite) a = 1.0;
    // The ring is checked while the travel time is still a double: a huge
    // time has no integer value.
    const double whole = r.options.interpolate ? std::trunc(a) : std::floor(a + 0.5);
    const double room = static_cast<double>(kTravWaves - s7_.ITWBUF);
    if (whole > room) travel_time_beyond_buffers("TN = " + shown(tn) + " ms", whole, mode, s7_.ITWBUF, kTravWaves);
    const Delay d = split_delay(a, r.options.interpolate);
    s7_.ITWBUF += d.whole;
    return d;
}

void stamp_conductance(Int mk, Int mm, std::span<const Int> sending, std::span<const Int> receiving) {
    const auto stamp_end = [](Int ss, std::span<const Int> nodes) {
        const Int nc = static_cast<Int>(nodes.size());
        for (Int i = 1; i <= nc; ++i) {
            const Int ni = nodes[i - 1];
            double column = 0.0;
            for (Int j = 1; j <= nc; ++j) {
                const Int nj = nodes[j - 1];
                const double g = s7_.GMODE(j, i);
                column += g;
                if (nj != ni) {
                    s0_.GM(nj, ni, ss) -= g;
                    fill_.NZMAP(nj, ni, ss) = 1;
                    fill_.NZMAP(ni, nj, ss) = 1;
                }
            }
            s0_.GM(ni, ni, ss) += column;
        }
    };
    stamp_end(mk, sending);
    stamp_end(mm, receiving);
}

}  // namespace korva::lines

using namespace korva;
using namespace korva::lines;

extern "C" {

int korva_dslintssn__(const Int* isubs, Int* mk, Int* mm) {
    if (!fnames_.CURKEY.equals("TLINES:")) return 0;
    Record r;
    r.isubs = *isubs;
    r.mk = *mk;
    r.mm = *mm;
    map_subsystems(r, fnames_.LASTLINE.view(), fnames_.LASTLINE.view());
    *mk = r.mk;
    *mm = r.mm;
    return 0;
}

int dslint_(const Int* inode, const Int* isubs) {
    fnames_.LASTLINE.blank();
    const SectionStart start{s7_.ITWBUF, s7_.IPOLEZ, s7_.IPOLEA, s7_.ILMODE};
    const bool global = fnames_.CURKEY.equals("GLOBAL_TLINES:");
    for (;;) {
        rdcmnt_();
        if (!in_line_section()) break;
        Record r;
        r.global = global;
        r.inode = *inode;
        r.isubs = *isubs;
        const RecordScope names(
            [&r](Int n) {
                if (r.display.empty()) return;
                if (n == kMsgTooManyPoles) {
                    say({"Line/Cable Name :" + r.display});
                } else if (n >= kMsgTooManyLines && n <= kMsgFrequencyBand && r.after_model_line) {
                    say({"Line Name: " + r.display});
                } else {
                    say({"Line/Cable Name: " + r.display});
                }
            },
            "DSLINT", [&r] { return r.label(); });
        read_record(r);
    }
    clear_new_states(start);
    return 0;
}
}
