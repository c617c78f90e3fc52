// The PARAMETERS: section of a map or snapshot file and the initial state
// that is set up before it is read.
//
// Owns: options_ (per-subsystem solution options and the three print
// switches).
// Reads: ndim_ (the figures the DIMENSIONS: section gave), NSS (int2_),
// IRUN, FIRSTRUN and NSTEP (ctrl_), MANSNAP (snpdat_), the current unit of
// the file stack (fnames_), the engine build.
// Writes:
// - korva_initialz__: the network records (s0_, int2_, int4_, ideal_,
//   branches_, fill_), the transformer records (s0_, s5_, umec_), the line
//   counters and phase-domain arrays (s7_, s7ph_), the storage (s2_,
//   storage_, nivlov3_), the radio-link values, VAR, PGB and PGBNAME (s4_,
//   outppp_);
// - korva_rdparm__: TITLE (assorc_), DELT, PRINT, FINTIM and TIME (s1_),
//   SNAP_IIISNP (snpdat_), the screen-plot limits (outppp_), CHATTER_LEVEL
//   (int2_), GIDEAL (ideal_) and options_.
// korva_writeparm__ writes the section back (PRINT_PARAMETERS) in a form
// that korva_rdparm__ reads; a snapshot writes it with every digit of its
// values (write_parameter_block).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "casefiles/case_sections.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/words.h"
#include "kernel/build.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "network/records.h"

namespace korva {
namespace {

constexpr std::string_view kRoutine = "RDPARM";
constexpr double kDefaultChatterLevel = 0.001;
constexpr double kDefaultGIdeal = 1.0e8;
constexpr double kMinShortCircuit = 1.0e-8;  // smaller resistances are ignored

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

bool first_run_flag() { return is_true(ctrl_.FIRSTRUN); }
bool first_run_of_study() { return ctrl_.IRUN == 1; }

// Subsystems the per-subsystem options apply to.
int subsystems() { return std::clamp<int>(int2_.NSS, 0, kMaxSubsystems); }

// ---------------------------------------------------------------- initial state

bool all_zero_bytes(const unsigned char* p, std::size_t n) {
    // (One pass without an early exit, which the compiler vectorises.)
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= n; i += sizeof(std::uint64_t)) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        bits |= w;
    }
    for (; i < n; ++i) bits |= p[i];
    return bits == 0;
}

// Sets `count` elements from `first` to zero (all bits clear: +0.0, 0,
// false).  The line and storage arrays are large and mostly untouched in a
// run; writing zeros over them would make the system supply every page of
// them at the start of the program, so a page that holds only zero bytes is
// read and left as it is.
template <typename T>
void clear_elements(T* first, long count) {
    if (count <= 0) return;
    constexpr std::size_t kPage = 4096;
    auto* bytes = reinterpret_cast<unsigned char*>(first);
    const std::size_t n = static_cast<std::size_t>(count) * sizeof(T);
    for (std::size_t at = 0; at < n; at += kPage) {
        const std::size_t len = std::min(kPage, n - at);
        if (!all_zero_bytes(bytes + at, len)) std::memset(bytes + at, 0, len);
    }
}

template <typename Array>
void clear_array(Array& a) {
    clear_elements(a.data(), static_cast<long>(a.size()));
}

void clear_transformers() {
    const int windings = ndim_.ND(3);
    for (int t = 1; t <= ndim_.ND(4); ++t) {
        for (int w = 1; w <= windings; ++w) {
            s0_.TWCUR(w, t) = 0.0;
            s0_.TWTOT(w, t) = 0.0;
            s5_.TRHIST(w, t) = 0.0;
            s5_.TRHISTD(w, t) = 0.0;
            umec_.UMTURN(w, t) = 0.0;
            umec_.UMPLK(w, t) = 0.0;
            umec_.UMVW(w, t) = 0.0;
            umec_.UMVWD(w, t) = 0.0;
            umec_.UMINJ(w, t) = 0.0;
            umec_.UMINJD(w, t) = 0.0;
        }
        for (int b = 1; b <= kUmecBranches; ++b) {
            umec_.UMFLX(b, t) = 0.0;
            umec_.UMFLXD(b, t) = 0.0;
            umec_.UMSATD(b, t) = 0;
        }
        for (int p = 1; p <= kBhPoints; ++p) {
            umec_.UMBHH(p, t) = 0.0;
            umec_.UMBHB(p, t) = 0.0;
        }
        umec_.UMLA(t) = umec_.UMLL(t) = 0.0;
        umec_.UMYA(t) = umec_.UMYL(t) = 0.0;
        umec_.UMOA(t) = umec_.UMOL(t) = 0.0;
        umec_.UMMU(t) = 0.0;
        umec_.UMPAIR(t) = 0.0;
        umec_.UMBHON(t) = 0;
        umec_.UMSPARE(t) = 0;
        umec_.UMNB(t) = 0;
        umec_.UMFLAG(t) = 0;
        umec_.UMCORE(t) = 0;
        if (!is_build_2005()) {
            umec_.UMSAT(t) = 0.0;
            umec_.UMSATON(t) = 0;
        }
    }
    if (is_build_2005()) {
        // One saturation factor and flag shared by all transformers.
        umec_.UMSAT(1) = 0.0;
        umec_.UMSATON(1) = 0;
    }
}

void clear_lines() {
    umec_.UMRESERVE = 0;
    s7_.IM = s7_.ITWBUF = s7_.ITERMT = s7_.IPOLET = s7_.IPOLEZ = s7_.IPOLEA = s7_.ILMODE = 0;
    S7phRecord& p = s7ph_;
    p.ILMODEPH = p.IMPH = p.IPHRES = p.IPHRESW = p.IPHYC = p.IPHPROP = 0;
    // Every numeric array; the line and conductor-slot tables (PHLINE,
    // PHNODE) are rewritten whole when the lines are read.
    clear_array(p.YCALPHA);
    clear_array(p.YCRES);
    clear_array(p.HALPHA);
    clear_array(p.HRES);
    clear_array(p.HSTK);
    clear_array(p.HSTM);
    clear_array(p.YCSTK);
    clear_array(p.YCSTM);
    clear_array(p.PHYCD);
    clear_array(p.PHPROP);
    clear_array(p.PHEPS);
    clear_array(p.PHIK);
    clear_array(p.PHIM);
    clear_array(p.PHHK);
    clear_array(p.PHHM);
    clear_array(p.PHPREVK);
    clear_array(p.PHPREVM);
    clear_array(p.TWBUFPH);
    clear_array(p.PHNPYC);
    clear_array(p.PHNPH);
    clear_array(p.PHNG);
    clear_array(p.PHDELAY);
    clear_array(p.PHDMAX);
    clear_array(p.PHPOS);
    clear_array(p.PHPTR);
}

void clear_subsystems() {
    const int nodes = ndim_.ND(1);
    for (int ss = 1; ss <= ndim_.ND(2); ++ss) {
        s0_.NBUS(ss) = 0;
        int2_.NNORTON(ss) = 0;
        int2_.NBR(ss) = 0;
        branches_.NSWBR(ss) = 0;
        s5_.NTRFSS(ss) = 0;
        s0_.IDEALSS(ss) = kFalse;
        int2_.CHATTER_LEVEL(ss) = kDefaultChatterLevel;
        options_.SOLUTION(ss) = 0;
        ideal_.GIDEAL(ss) = kDefaultGIdeal;
        options_.INTERPOLATE(ss) = kTrue;
        options_.EXTRAPOLATE(ss) = kTrue;
        options_.REMOVE_CHATTER(ss) = kTrue;
        options_.DETECT_CHATTER(ss) = kTrue;
        ideal_.NIDL(ss) = 0;
        ideal_.NIDL2N(ss) = 0;
        for (int i = 1; i <= nodes; ++i) {
            s0_.VNODE(i, ss) = 0.0;
            s0_.CNORT(i, ss) = 0.0;
            int4_.CNORTS(i, ss) = 0.0;
            s0_.GNORT(i, ss) = 0.0;
            int4_.GNORTS(i, ss) = 0.0;
            s0_.CSRC(i, ss) = 0.0;
            int4_.CSRCD(i, ss) = 0.0;
            s0_.CHIST(i, ss) = 0.0;
            s0_.CHISTD(i, ss) = 0.0;
            ideal_.GSHUNT(i, ss) = 0.0;
            s0_.NORTF(i, ss) = kFalse;
            if (ss == 1) int4_.NORTCHG(i) = kFalse;
            fill_.NZMAP(i, i, ss) = 1;
            for (int j = 1; j < i; ++j) {
                fill_.NZMAP(i, j, ss) = 0;
                fill_.NZMAP(j, i, ss) = 0;
            }
            for (int j = 1; j <= nodes; ++j) {
                s0_.GMTRI(i, j, ss) = 0.0;
                s0_.GM(i, j, ss) = 0.0;
            }
        }
    }
}

void clear_storage() {
    nivlov3_.SUBSLIST.fill(0);
    nivlov3_.NODEMAP.fill(0);

    // Build 20051101 clears only the declared part of the model storage.
    const bool declared_only = is_build_2005();
    const int nstor = declared_only ? ndim_.ND(10) : kStorSize;
    const int nstorl = declared_only ? ndim_.ND(27) : kModelStorSize;
    const int nstori = declared_only ? ndim_.ND(28) : kModelStorSize;
    const int nstorf = declared_only ? ndim_.ND(29) : kModelStorSize;
    const int nstorc = declared_only ? ndim_.ND(30) : kModelStorSize;
    clear_elements(s2_.STOR.data(), nstor);
    clear_elements(storage_.STORL.data(), nstorl);
    clear_elements(storage_.STORI.data(), nstori);
    clear_elements(storage_.STORF.data(), nstorf);
    clear_elements(storage_.STORC.data(), nstorc);

    clear_elements(nivlov3_.STOL.data(), ndim_.ND(23));
    clear_elements(nivlov3_.STOI.data(), ndim_.ND(24));
    clear_elements(nivlov3_.STOF.data(), ndim_.ND(25));
    clear_elements(nivlov3_.STOC.data(), ndim_.ND(26));
    radiolinks_.TX.fill(0.0);
}

void clear_channels() {
    if (first_run_of_study()) std::fill_n(s4_.VAR.data(), ndim_.ND(11), 0.0);
    for (int k = 1; k <= ndim_.ND(13); ++k) {
        s4_.PGB(k) = 0.0;
        outppp_.PGBNAME(k).assign("PGB");
    }
}

// ---------------------------------------------------------------- reading

[[noreturn]] void line_read_failure(fio::IoStatus st) {
    say_read_failure(st, {"Error while reading data from line:"});
    quit(kRoutine, 1);
}

// One NAME = value line of the section.
struct ParamLine {
    words::Field name;
    words::Field value;

    bool value_blank() const { return !words::not_blank(value.view()); }
    // First word of the value, for the option names.
    words::Field word() const { return words::keyword_word(value.view()); }

    // Reads one value from the text after '='; false (and `x` unchanged)
    // when that text is blank.
    template <typename T>
    bool read(T& x) const {
        if (value_blank()) return false;
        const fio::IoStatus st = fio::read_list_from(value.view(), {fio::In(x)});
        if (st != fio::IoStatus::ok) line_read_failure(st);
        return true;
    }
};

[[noreturn]] void fatal(std::string_view message) {
    say({message});
    quit(kRoutine, 1);
}

void set_title(const ParamLine& p) {
    if (p.value_blank()) {
        assorc_.TITLE.assign("***Blank_Title***");
    } else {
        p.read(assorc_.TITLE);  // one item: a title with blanks must be quoted
    }
}

void ignore_number(const ParamLine& p) {
    double unused = 0.0;
    p.read(unused);
}

void set_time_step(const ParamLine& p) {
    if (p.read(s1_.DELT) && s1_.DELT <= 0.0) fatal("ERROR: Undefined, Zero or Negative time-step");
}

void set_print_step(const ParamLine& p) {
    if (!p.read(s1_.PRINT)) return;
    if (s1_.PRINT < 0.0) {
        say({"Warning: -ve print-step. Has been set to DELT"});
        s1_.PRINT = s1_.DELT;
    } else if (s1_.PRINT == 0.0) {
        s1_.PRINT = s1_.DELT;
    }
}

void set_finish_time(const ParamLine& p) {
    if (p.read(s1_.FINTIM) && s1_.FINTIM <= 0.0) fatal("ERROR: Undefined, Zero or Negative finish time");
}

void check_start_time(const ParamLine& p) {
    double start = 0.0;
    if (p.read(start) && start < 0.0) say({"WARNING!: Negative start time"});
}

void set_snap_time(const ParamLine& p) {
    if (p.read(s1_.TIME) && s1_.TIME < 0.0) fatal("ERROR!: Negative snap time");
}

// A step number: one integer read list-directed, a whole number and
// nothing else ("0x10" is no step 0, "1*200" is 200).  A blank or null
// value leaves the step as it is.
void set_snap_step(const ParamLine& p) {
    if (p.value_blank()) return;
    Int step = snpdat_.SNAP_IIISNP;
    if (fio::read_list_from(p.value.view(), {step}) != fio::IoStatus::ok) {
        say({"Error while reading data from line:"});
        say({words::refused_integer_text("SNAP_IIISNP", p.value.view())});
        quit(kRoutine, 1);
    }
    snpdat_.SNAP_IIISNP = step;
    if (snpdat_.SNAP_IIISNP < 0) fatal("ERROR: Negative snap time");
}

void set_screen_max(const ParamLine& p) { p.read(outppp_.SCREEN_PMAX); }
void set_screen_min(const ParamLine& p) { p.read(outppp_.SCREEN_PMIN); }

void set_solution(const ParamLine& p) {
    const words::Field w = p.word();
    for (int ss = 1; ss <= subsystems(); ++ss) options_.SOLUTION(ss) = 0;
    if (!first_run_flag()) return;
    if (w.equals("TRAPEZOIDAL")) {
        say({"Solution Method: Trapezoidal Integration"});
    } else {
        say({"################## WARNING ##################"});
        say({"Unrecognized Solution Method: ", w.view().substr(0, 30)});
        say({"Defaulting to trapezoidal integration method."});
        say({"#############################################"});
    }
}

void set_chatter_level(const ParamLine& p) {
    double a = subsystems() > 0 ? int2_.CHATTER_LEVEL(1) : kDefaultChatterLevel;
    if (!p.read(a)) return;
    if (a <= 0.0) a = kDefaultChatterLevel;
    for (int ss = 1; ss <= subsystems(); ++ss) int2_.CHATTER_LEVEL(ss) = a;
}

void set_short_circuit(const ParamLine& p) {
    double r = 0.0;
    if (!p.read(r) || !(r > kMinShortCircuit)) return;
    for (int ss = 1; ss <= subsystems(); ++ss) ideal_.GIDEAL(ss) = 1.0 / r;
}

// A per-subsystem switch that only "NO" changes: it is switched off for
// every subsystem, with a notice on the first run.
void switch_off(const ParamLine& p, FArray<Logical, kMaxSubsystems>& option, std::string_view option_name,
                std::string_view notice, bool show_notice) {
    const words::Field w = p.word();
    if (w.equals("NO")) {
        for (int ss = 1; ss <= subsystems(); ++ss) option(ss) = kFalse;
        if (show_notice) say({notice});
    } else if (!w.equals("YES")) {
        say({"Unknown option for " + std::string(option_name) + ": ", w.trimmed()});
    }
}

void set_interpolate(const ParamLine& p) {
    switch_off(p, options_.INTERPOLATE, "INTERPOLATE", "Disabling network interpolation.", first_run_flag());
}
void set_remove_chatter(const ParamLine& p) {
    switch_off(p, options_.REMOVE_CHATTER, "REMOVE_CHATTER", "Disabling chatter removal.", first_run_flag());
}
void set_detect_chatter(const ParamLine& p) {
    switch_off(p, options_.DETECT_CHATTER, "DETECT_CHATTER", "Disabling chatter detection.", first_run_of_study());
}
void set_extrapolate(const ParamLine& p) {
    switch_off(p, options_.EXTRAPOLATE, "EXTRAPOLATE", "Disabling source extrapolation.", first_run_of_study());
}

// A print switch that only "YES" changes.
void switch_on(const ParamLine& p, Logical& option, std::string_view option_name) {
    const words::Field w = p.word();
    if (w.equals("YES")) {
        option = kTrue;
    } else if (!w.equals("NO")) {
        say({"Unknown option for " + std::string(option_name) + ": ", w.trimmed()});
    }
}

void set_print_dimensions(const ParamLine& p) { switch_on(p, options_.PRINT_DIMENSIONS, "PRINT_DIMENSIONS"); }
void set_print_parameters(const ParamLine& p) { switch_on(p, options_.PRINT_PARAMETERS, "PRINT_PARAMETERS"); }
void set_echo_data(const ParamLine& p) { switch_on(p, options_.ECHO_DATA, "ECHO_DATA"); }

struct Parameter {
    std::string_view name;
    void (*apply)(const ParamLine&);
};

constexpr Parameter kParameters[] = {
    {"TITLE", set_title},
    {"VERSION", ignore_number},
    {"TIME_STEP", set_time_step},
    {"PRINT_STEP", set_print_step},
    {"FINISH_TIME", set_finish_time},
    {"START_TIME", check_start_time},
    {"SNAP_TIME", set_snap_time},
    {"SNAP_IIISNP", set_snap_step},
    {"SCREEN_PMAX", set_screen_max},
    {"SCREEN_PMIN", set_screen_min},
    {"SOLUTION", set_solution},
    {"CHATTER_LEVEL", set_chatter_level},
    {"SHORT_CIRCUIT", set_short_circuit},
    {"INTERPOLATE", set_interpolate},
    {"REMOVE_CHATTER", set_remove_chatter},
    {"DETECT_CHATTER", set_detect_chatter},
    {"EXTRAPOLATE", set_extrapolate},
    {"PRINT_DIMENSIONS", set_print_dimensions},
    {"PRINT_PARAMETERS", set_print_parameters},
    {"ECHO_DATA", set_echo_data},
};

void read_parameter_line() {
    words::Field line;
    line.blank();
    const fio::IoStatus st = fio::read_line(fnames_.IUNIT, line.data(), words::kColumns);
    if (st != fio::IoStatus::ok) line_read_failure(st);
    const ParamLine p{words::keyword_word(line.view()), words::rhs72(line.view())};
    for (const Parameter& param : kParameters) {
        if (p.name.equals(param.name)) {
            param.apply(p);
            return;
        }
    }
    say({"WARNING: RDPARM: Unresolved parameter: ", p.name.trimmed()});
    say({"in data file: ", fnames_.OPENNAME.view().substr(0, kFileNameLen)});
    say({"... continuing reading data"});
}

// The three times against each other, once the section has been read.
void settle_times() {
    if (s1_.DELT <= 0.0) {
        // Nothing can be stepped without a time step; there is no default.
        say({"ERROR: Undefined, Zero or Negative time-step"});
        say({"The PARAMETERS: section gives no positive TIME_STEP"});
        quit(kRoutine, 2);
    }
    if (s1_.PRINT < s1_.DELT) {
        s1_.PRINT = s1_.DELT;
        say({"WARNING: Print time has been adjusted to ", s1_.DELT});
    }
    if (s1_.FINTIM < s1_.PRINT) {
        s1_.FINTIM = s1_.PRINT;
        say({"WARNING: Finish time has been adjusted to ", s1_.PRINT});
    }
}

// "NAME = " label of the written block: a blank, the name in 15 columns
// and "= ".
std::string label(std::string_view name) { return words::keyword_label(name, 18); }

std::string_view yes_no(Logical v) { return is_true(v) ? "'YES'" : "'NO'"; }

// The step whose state a snapshot holds.  A timed snapshot is written right
// after its step, while NSTEP still names it.  A snapshot that the front end
// asks for is written at the message exchange between two steps, where
// NSTEP already names the step to come (and TIME is still that of the step
// before), so the state is that of step NSTEP - 1; written as NSTEP, a run
// resumed from it would skip a step.  (At the exchange before the first
// step of a start from data no step has run, and the front end's request is
// refused there.)
Int snapshot_step() {
    if (is_true(snpdat_.MANSNAP) && ctrl_.NSTEP > 0) return ctrl_.NSTEP - 1;
    return ctrl_.NSTEP;
}

}  // namespace
}  // namespace korva

extern "C" {

int korva_initialz__() {
    using namespace korva;
    outppp_.NMPGB = 0;
    options_.PRINT_DIMENSIONS = kFalse;
    options_.PRINT_PARAMETERS = kFalse;
    options_.ECHO_DATA = kFalse;
    clear_transformers();
    clear_lines();
    clear_subsystems();
    clear_storage();
    clear_channels();
    return 0;
}

int korva_rdparm__() {
    using namespace korva;
    if (!fnames_.CURKEY.equals("PARAMETERS:")) {
        say({"Expecting section PARAMETERS: in map/snap file."});
        say({"Instead found section: ", fnames_.CURKEY.trimmed()});
        quit(kRoutine, 2);
    }
    for (;;) {
        rdcmnt_();
        if (!fnames_.CURKEY.equals("PARAMETERS:")) break;
        read_parameter_line();
    }
    if (is_true(options_.PRINT_PARAMETERS)) {
        const Int unit = io_.IUOUT;
        korva_writeparm__(&unit);
    }
    settle_times();
    return 0;
}

int korva_writeparm__(const korva::Int* iunit) {
    korva::write_parameter_block(*iunit, korva::ParameterDigits::listing);
    return 0;
}
}

namespace korva {

void write_parameter_block(int u, ParameterDigits digits) {
    bool ok = true;
    auto check = [&ok](fio::IoStatus st) { ok = ok && st == fio::IoStatus::ok; };
    const char* format = digits == ParameterDigits::listing ? "(a,g23.16)" : "(a,g24.17)";
    auto real = [&](std::string_view name, double v) { check(fio::write_fmt(u, format, {label(name), v})); };

    check(fio::write_list(u, {}));
    check(fio::write_list(u, {"PARAMETERS:"}));
    check(fio::write_list(u, {label("TITLE"), "'", assorc_.TITLE.view().substr(0, 50), "'"}));
    real("VERSION", versin_.VERSION);
    real("TIME_STEP", s1_.DELT);
    real("PRINT_STEP", s1_.PRINT);
    real("SNAP_TIME", s1_.TIME);
    check(fio::write_fmt(u, "(a19,i12)", {label("SNAP_IIISNP"), snapshot_step()}));
    real("SCREEN_PMAX", outppp_.SCREEN_PMAX);
    real("SCREEN_PMIN", outppp_.SCREEN_PMIN);
    if (int2_.NSS > 0) {
        // Subsystem 1 stands for all: the options are read back for every
        // subsystem alike.
        real("CHATTER_LEVEL", int2_.CHATTER_LEVEL(1));
        real("SHORT_CIRCUIT", ideal_.GIDEAL(1) > 1e-10 ? 1.0 / ideal_.GIDEAL(1) : 1e-5);
        check(fio::write_list(u, {label("SOLUTION"), "'TRAPEZOIDAL'"}));
        check(fio::write_list(u, {label("DETECT_CHATTER"), yes_no(options_.DETECT_CHATTER(1))}));
        check(fio::write_list(u, {label("REMOVE_CHATTER"), yes_no(options_.REMOVE_CHATTER(1))}));
        check(fio::write_list(u, {label("INTERPOLATE"), yes_no(options_.INTERPOLATE(1))}));
        check(fio::write_list(u, {label("EXTRAPOLATE"), yes_no(options_.EXTRAPOLATE(1))}));
    }
    check(fio::write_list(u, {"END:"}));
    check(fio::write_list(u, {}));
    if (!ok) {
        say({"Error occurred while writing parameters to file"});
        quit("WRITEPARM", 0);
    }
}

}  // namespace korva
