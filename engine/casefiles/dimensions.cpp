// The DIMENSIONS: section of a map or snapshot file.
//
// Owns: ndim_ (the case's figures, 1..49 used) and s9_ (DIMLIM).
// Reads: the current unit of the file stack (fnames_), STARTSRC (assorc_),
// IRUN (ctrl_), the engine build.
// Writes: ndim_, s9_, INDIM and CURKEY (fnames_), NSS (int2_), NPGB
// (outppp_), and DELT (s1_) when the pre-scan meets TIME_STEP.
//
// One table holds, per dimension, its ND entry, its keyword, its capacity
// and the message of an exceeded capacity.  The reader looks keywords up in
// it, the check walks it in entry order, and the listing takes keywords and
// capacities from it, so the three cannot disagree.
//
// The listing written by korva_writedim__ is itself a DIMENSIONS: section:
// its header row starts with the keyword, its group titles are comments and
// each row is "KEYWORD = used capacity", of which the reader takes the first
// integer.  A snapshot's dimension block is read back that way, and the map
// update of a resumed run reads its map file's lines with the same reader.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "casefiles/case_reader.h"
#include "casefiles/case_sections.h"
#include "casefiles/line_reader.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/words.h"
#include "kernel/build.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "lines/routines.h"
#include "network/records.h"

namespace korva {
namespace {

constexpr std::string_view kRoutine = "RDDIM";
constexpr int kUsedEntries = 50;  // ND(1..50) are cleared; 1..49 carry keywords
constexpr int kUmecDefault = 5;
constexpr int kPgbsEntry = 13;

// What the last DIMENSIONS: section said about the output channels: whether
// it had a PGBS line, and the keyword that ended it; and the map file whose
// PGBS line a resumed run took over (empty when none did).
bool g_pgbs_given = false;
FText<kLineLen> g_ended_at;
std::string g_pgbs_map_file;

struct Dimension {
    int entry;                    // index into ND
    std::string_view keyword;     // NAME in the DIMENSIONS: section
    Int capacity;                 // what the engine holds (for ND9, ND19 only listed)
    bool checked;                 // whether korva_ndcheck__ enforces the capacity
    std::string_view message;     // first line of the exceeded-capacity report
    std::string_view message_2;   // its second line, when it has one
};

// Every dimension with a keyword, in entry order (the order of the check).
constexpr Dimension kDimensions[] = {
    {1, "NODES", 200, true, "ERROR: Insufficient # of nodes (ND1):", {}},
    {2, "SUBSYS", 10, true, "ERROR: Insufficient # of subsystems (ND2):", {}},
    {3, "WINDINGS", 10, true, "ERROR: Insufficient # of transformer windings (ND3):", {}},
    {4, "TRAFOS", 70, true, "ERROR: Insufficient # of transformers (ND4):", {}},
    {5, "MAXMODES", 20, true, "ERROR: Insufficient # of tline modes (ND5):", {}},
    {6, "TLINES", 50, true, "ERROR: Insufficient # of tlines (ND6):", {}},
    {7, "SUBSYSPAGE", 1000, true, "ERROR: Insufficient # of Page Subsystems (ND7):", {}},
    {8, "MAXPOLES", 20, true, "ERROR: Insufficient # of tline poles (ND8):", {}},
    {9, "UMEC", 10, false, {}, {}},
    {10, "STOR", 50000, true, "ERROR: Insufficient STOR array size (ND10):", {}},
    {11, "VARS", 1, true, "ERROR: Insufficient VAR array size (ND11):", {}},
    {12, "CONS", 100, true, "ERROR: Insufficient CON array size (ND12):", {}},
    {13, "PGBS", 1030, true, "ERROR: Insufficient PGB array size (ND13):", {}},
    {15, "BRANCHES", 2000, true, "ERROR: Insufficient # of branches (ND15):", {}},
    {19, "SPARSITY", 20000, false, {}, {}},
    {21, "NNODES", 2000, true, "ERROR: Insufficient # of NNODES (ND21):", {}},
    {22, "NPAGES", 100, true, "ERROR: Insufficient # of NPAGES (ND22):", {}},
    {23, "STOL", 20000, true, "ERROR: Insufficient STOL array size (ND23):", {}},
    {24, "STOI", 20000, true, "ERROR: Insufficient STOI array size (ND24):", {}},
    {25, "STOF", 20000, true, "ERROR: Insufficient STOF array size (ND25):", {}},
    {26, "STOC", 20000, true, "ERROR: Insufficient STOC array size (ND26):", {}},
    {27, "STORL", 10000, true, "ERROR: Insufficient STORL array size (ND27):", {}},
    {28, "STORI", 10000, true, "ERROR: Insufficient STORI array size (ND28):", {}},
    {29, "STORF", 10000, true, "ERROR: Insufficient STORF array size (ND29):", {}},
    {30, "STORC", 10000, true, "ERROR: Insufficient STORC array size (ND30):", {}},
    {31, "TRAVWAVES", 50000, true, "ERROR: Insufficient travelling wave buffers(ND31):", {}},
    {32, "TRANSFORMS", 4000, true, "ERROR: Insufficient tline transform terms (ND32):", {}},
    {33, "TRANSPOLES", 50000, true, "ERROR: Insufficient tline transform poles (ND33):", {}},
    {34, "ATTPOLES", 5000, true, "ERROR: Insufficient tline attenuation poles(ND34):", {}},
    {35, "SURGEPOLES", 5000, true, "ERROR: Insufficient tline surge imp. poles(ND35):", {}},
    {36, "NUMMODES", 250, true, "ERROR: Insufficient tline modal mode space(ND36):", {}},
    {37, "TX", 50, true, "ERROR: Insufficient wireless transmitters(ND37):", {}},
    {38, "TXRX", 500, true, "ERROR: Insufficient wireless", "       transmitters and receivers (ND38):"},
    {41, "TLINES-PH", 20, true, "ERROR: Insufficient # of phase tlines (ND41):", {}},
    {42, "NUMMODES-PH", 250, true, "ERROR: Insufficient tline phase mode space(ND42):", {}},
    {43, "MAXMODES-PH", 20, true, "ERROR: Insufficient tline phase mode space(ND43):", {}},
    {44, "TRAVWAVES-PH", 40000, true, "ERROR: Insufficient travelling wave buffers(ND44):", {}},
    {45, "PROP-PH", 4000, true, "ERROR: Insufficient propagation terms (ND45):", {}},
    {46, "HSERC-PH", 320000, true, "ERROR: Insufficient HSERC terms (ND46):", {}},
    {47, "YCSERC-PH", 16000, true, "ERROR: Insufficient YCSERC terms (ND47):", {}},
    {48, "XHK-PH", 16000, true, "ERROR: Insufficient XHK terms (ND48):", {}},
    {49, "MAXPOLES-PH", 20, true, "ERROR: Insufficient # OF POLE/ZEROES (ND49):", {}},
};

constexpr const Dimension* dimension_of_entry(int entry) {
    for (const Dimension& d : kDimensions) {
        if (d.entry == entry) return &d;
    }
    return nullptr;
}

const Dimension* dimension_named(const words::Field& name) {
    for (const Dimension& d : kDimensions) {
        if (name.equals(d.keyword)) return &d;
    }
    return nullptr;
}

// Groups of the listing: a comment title and the entries listed under it.
struct ListingGroup {
    std::string_view title;
    std::array<int, 16> entries;  // 0 ends a shorter group
};

constexpr std::array<ListingGroup, 4> kListing{{
    {"! ELECTRICAL SYSTEM DIMENSIONS", {1, 2, 3, 4, 7, 9, 15, 19}},
    {"! CONTROL/SIGNALS DIMENSIONS", {10, 11, 12, 13, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 37, 38}},
    {"! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS", {5, 6, 8, 31, 32, 33, 34, 35, 36}},
    {"! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS", {41, 42, 43, 44, 45, 46, 47, 48, 49}},
}};

// Every listed entry has a table row.
constexpr bool listing_is_complete() {
    for (const ListingGroup& g : kListing) {
        for (int e : g.entries) {
            if (e != 0 && dimension_of_entry(e) == nullptr) return false;
        }
    }
    return true;
}
static_assert(listing_is_complete(), "every listed dimension needs a table row");

constexpr std::array<Int, 7> kDimlim{200, 10, 10, 70, 20, 50, 1000};

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// The section of a start from data or of a snapshot: its messages name the
// map or snapshot file, and its abort shows that file.
DimensionsSection start_section() {
    return {std::string(fnames_.MAPSNAP.view()), kRoutine, DimensionsSection::Abort::map_or_snapshot};
}

[[noreturn]] void refuse(const DimensionsSection& s) {
    if (s.abort == DimensionsSection::Abort::current_file) quit_in_current_file(s.routine);
    quit(s.routine, 2);
}

[[noreturn]] void map_eof(const DimensionsSection& s) {
    say({"End_Of_File reached while reading map file"});
    refuse(s);
}

// The read error of the map file (and the value the read refused).
void say_map_read_error(const DimensionsSection& s) {
    say_read_failure(fio::IoStatus::error, {"Error while reading map file ", rtrim(s.file)});
}

[[noreturn]] void map_read_error(const DimensionsSection& s) {
    say_map_read_error(s);
    refuse(s);
}

// A map-file read that must succeed.
void require(fio::IoStatus st, const DimensionsSection& s) {
    if (st == fio::IoStatus::end) map_eof(s);
    if (st != fio::IoStatus::ok) map_read_error(s);
}

words::Field read_data_line(const DimensionsSection& s) {
    words::Field line;
    line.blank();
    require(fio::read_line(fnames_.IUNIT, line.data(), words::kColumns), s);
    return line;
}

bool curkey_is(std::string_view key) { return fnames_.CURKEY.equals(key); }

// True when the keyword in CURKEY ends a DIMENSIONS: section: the
// PARAMETERS: that follows it, a file-control keyword or a section that the
// case reader knows.
bool dimensions_ended() {
    for (std::string_view key : {"PARAMETERS:", "ENDCASE:", "ENDFILE:", "INCLUDE:"}) {
        if (curkey_is(key)) return true;
    }
    return casesections::is_case_section(fnames_.CURKEY);
}

// The sparsity figure that NODES = n implies: the entries of a triangle of
// n nodes, plus one.  Kept within the integer range for absurd node counts
// (which the capacity check refuses anyway).
Int sparsity_for_nodes(Int n) {
    const std::int64_t s = static_cast<std::int64_t>(n - 1) * n / 2 + 1;
    return static_cast<Int>(std::min<std::int64_t>(s, std::numeric_limits<Int>::max()));
}

[[noreturn]] void empty_dimension(const words::Field& name, const DimensionsSection& s) {
    say({"Empty dimension for ", name.trimmed()});
    refuse(s);
}

// The figure of a dimension line: one integer read list-directed from its
// value, which must be a whole number ("1*6" is 6).  What follows that
// item is not read (a dimension listing carries the capacity there).  A
// null value ("," or "1*") gives no figure, as a blank value gives none.
Int whole_dimension(const words::Field& name, std::string_view value, const DimensionsSection& s) {
    Int n = 0;
    const fio::IoStatus st = fio::read_list_from(value, {n});
    if (st == fio::IoStatus::ok && fio::last_value_given()) return n;
    if (st == fio::IoStatus::ok) empty_dimension(name, s);
    say({"Error while reading map file ", rtrim(s.file)});
    say({words::refused_integer_text(name.trimmed(), value)});
    refuse(s);
}

// A figure of a start from data or of a snapshot into its entry.
void take_dimension(const DimensionFigure& f) {
    if (f.entry == 0) return;
    ndim_.ND(f.entry) = f.value;
    if (f.entry == 1) ndim_.ND(19) = sparsity_for_nodes(f.value);
    if (f.entry == kPgbsEntry) g_pgbs_given = true;
}

// PARAMETERS: line met by the pre-scan: only the time step is taken, for the
// line pre-scan's travel times in whole steps.
void prescan_parameter_line() {
    const words::Field line = read_data_line(start_section());
    if (!words::keyword_word(line.view()).equals("TIME_STEP")) return;
    // A blank value reads nothing and leaves DELT as it is.
    const fio::IoStatus st = fio::read_list_from(words::rhs72(line.view()).view(), {fio::In(s1_.DELT)});
    if (st == fio::IoStatus::error) map_read_error(start_section());
    if (s1_.DELT <= 0.0) {
        say({"ERROR: Undefined, Zero or Negative time-step"});
        quit(kRoutine, 1);
    }
}

// Back to the start of the map file after the pre-scan: reopen it and pass
// over everything up to the PARAMETERS: keyword.
void restart_map_file() {
    // Normally only the map file is open; an ENDCASE: misplaced in a page
    // closes that page too, and the case reader reports it later.
    while (fnames_.IUNIT > kBaseUnit) korva_closefile__();
    fnames_.OPENNAME.assign(fnames_.STARTNAME.view());
    korva_openfile__();
    for (;;) {
        rdcmnt_();
        if (curkey_is("PARAMETERS:")) return;
        // One data line passed over as one line: a free-format read would
        // run on into the following lines after an unbalanced quote.
        if (linereader::data_line_waiting()) read_data_line(start_section());
    }
}

// Walks the whole case once, opening every page, so that each line section
// can be sized by the line pre-scan before anything else is read; leaves the
// map file positioned just after its PARAMETERS: keyword.
void prescan_case() {
    lines::begin_prescan();
    for (;;) {
        rdcmnt_();
        if (linereader::data_line_waiting()) {
            // A data line of the current section (or of the map file after a
            // page returned): passed over, except the time step.
            if (curkey_is("PARAMETERS:")) {
                prescan_parameter_line();
            } else {
                read_data_line(start_section());
            }
        } else if (curkey_is("MAP:")) {
            korva_openfile__();
        } else if (curkey_is("TLINES:") || curkey_is("GLOBAL_TLINES:")) {
            sctline_();
        } else if (curkey_is("ENDFILE:")) {
            korva_closefile__();
            fnames_.CURKEY.blank();
        } else if (curkey_is("ENDCASE:")) {
            restart_map_file();
            return;
        }
        // Any other keyword line has been consumed by the line reader.
    }
}

bool start_from_data() { return assorc_.STARTSRC.equals("DATA"); }

// One row of the listing: the keyword and "= " in a 25-column label, the
// entry's figure and the capacity.
fio::IoStatus write_row(int unit, const Dimension& d) {
    return fio::write_fmt(unit, "(a,t25,i8,t38,'   ',i8)",
                          {words::keyword_label(d.keyword, 25), ndim_.ND(d.entry), d.capacity});
}

// "Required: n;   Available: m", each figure right-adjusted in five
// columns, or in as many as the larger figure needs (a five-column field
// would show a six-digit figure as asterisks).
void write_required(Int required, Int available) {
    const auto columns = [](Int v) { return static_cast<int>(std::to_string(v).size()); };
    const int width = std::max({5, columns(required), columns(available)});
    const std::string w = std::to_string(width);
    const std::string format = "(' Required:',i" + w + ",';   Available:',i" + w + ")";
    fio::write_fmt(io_.IUOUT, format.c_str(), {required, available});
}

// The report of a figure beyond the capacity of its entry: the entry's
// message and the required and available figures.  False when it was made.
bool report_capacity(const Dimension& d, Int figure) {
    if (!d.checked || figure <= d.capacity) return true;
    say({d.message});
    if (!d.message_2.empty()) say({d.message_2});
    write_required(figure, d.capacity);
    return false;
}

// "PGBS = n in DIMENSIONS: of <file>": the map file whose PGBS line a
// resumed run took over, else the map or snapshot file read last.
std::string pgbs_line_of(Int n) {
    const std::string file = g_pgbs_map_file.empty() ? std::string(fnames_.MAPSNAP.trimmed()) : g_pgbs_map_file;
    return "PGBS = " + std::to_string(n) + " in DIMENSIONS: of " + file;
}

}  // namespace

DimensionFigure read_dimension_line(const DimensionsSection& section) {
    const words::Field line = read_data_line(section);
    const words::Field name = words::keyword_word(line.view());
    const words::Field value = words::rhs72(line.view());
    if (!words::not_blank(value.view())) empty_dimension(name, section);
    const Int n = whole_dimension(name, value.view(), section);
    if (n < 0) {
        say({"Negative dimesion ", n, " for ", name.trimmed()});
        refuse(section);
    }
    const Dimension* d = dimension_named(name);
    if (d == nullptr) {
        say({"WARNING: Unknown dimension: ", name.trimmed()});
        say({"or in-line data in map file: ", section.file});
        say({"Continuing reading map file"});
        return {};
    }
    return {d->entry, n};
}

bool within_capacity(int entry, Int figure) {
    const Dimension* d = dimension_of_entry(entry);
    return d == nullptr || report_capacity(*d, figure);
}

std::string channel_count_origin() { return pgbs_line_of(outppp_.NPGB); }

std::string no_channels_reason() {
    if (!g_pgbs_map_file.empty() || g_pgbs_given) return pgbs_line_of(ndim_.ND(kPgbsEntry));
    const std::string file(fnames_.MAPSNAP.trimmed());
    if (g_ended_at.equals("PARAMETERS:") || !words::not_blank(g_ended_at.view())) {
        return "DIMENSIONS: of " + file + " has no PGBS line";
    }
    return "DIMENSIONS: of " + file + " ends at its " + std::string(g_ended_at.trimmed()) +
           " line, before any PGBS line";
}

void take_channel_count_from_map_file(Int n, std::string_view map_file) {
    ndim_.ND(kPgbsEntry) = n;
    outppp_.NPGB = n;
    g_pgbs_map_file = map_file;
}

bool next_dimension_line(std::string_view routine) {
    for (;;) {
        rdcmnt_();
        if (curkey_is("DIMENSIONS:")) {
            // The section's own keyword again ends nothing.
            if (linereader::data_line_waiting()) return true;
            continue;
        }
        if (dimensions_ended()) return false;
        // A stray keyword line: reported and passed over, so that the
        // dimensions after it are still read.
        casesections::report_unknown(routine);
        fnames_.CURKEY = "DIMENSIONS:";
    }
}

}  // namespace korva

extern "C" {

int korva_rddim__() {
    using namespace korva;
    fnames_.INDIM = 1;
    for (int k = 1; k <= kUsedEntries; ++k) ndim_.ND(k) = 0;
    ndim_.ND(9) = kUmecDefault;
    int2_.NSS = 0;

    rdcmnt_();
    if (!curkey_is("DIMENSIONS:")) {
        say({"First section in map/snap file must be DIMENSIONS:"});
        quit(kRoutine, 2);
    }
    g_pgbs_given = false;
    g_pgbs_map_file.clear();
    while (next_dimension_line(kRoutine)) take_dimension(read_dimension_line(start_section()));
    g_ended_at = fnames_.CURKEY;

    if (start_from_data()) {
        // The case is pre-scanned on the first run of a study; the later
        // runs read the same case and take the same line figures, which the
        // dimension listing and a snapshot's DIMENSIONS: block must show
        // (a snapshot's reader counts the line records it reads by them).
        if (ctrl_.IRUN == 1) {
            prescan_case();
        } else {
            lines::restore_prescan_figures();
        }
    }
    if (is_build_2005() && start_from_data()) {
        // This build always runs a start from data with the full storage.
        ndim_.ND(10) = kStorSize;
        for (int k = 27; k <= 30; ++k) ndim_.ND(k) = kModelStorSize;
    }
    korva_ndcheck__();

    int2_.NSS = ndim_.ND(2);
    outppp_.NPGB = ndim_.ND(13);
    for (int k = 1; k <= static_cast<int>(kDimlim.size()); ++k) s9_.DIMLIM(k) = kDimlim[k - 1];
    return 0;
}

int korva_ndcheck__() {
    using namespace korva;
    bool failed = false;
    for (const Dimension& d : kDimensions) failed = !report_capacity(d, ndim_.ND(d.entry)) || failed;
    if (failed) {
        say({std::string(33, '^')});
        say({"The case needs more room than this KORVA engine holds."});
        say({"Use an engine edition whose capacities cover every"});
        say({"Required figure above, built with the same compiler"});
        say({"as the case code and any user-written models."});
        quit("NDCHECK", 2);
    }
    return 0;
}

int korva_writedim__(const korva::Int* iunit) {
    using namespace korva;
    const int u = *iunit;
    bool ok = true;
    auto check = [&ok](fio::IoStatus st) { ok = ok && st == fio::IoStatus::ok; };
    check(fio::write_list(u, {}));
    check(fio::write_list(u, {"DIMENSIONS:", "                Used       Available"}));
    for (const ListingGroup& g : kListing) {
        check(fio::write_list(u, {g.title}));
        for (int e : g.entries) {
            if (e != 0) check(write_row(u, *dimension_of_entry(e)));
        }
    }
    check(fio::write_list(u, {" "}));
    if (!ok) {
        say({"Error occurred while writing dimensions to file"});
        quit("WRITEDIM", 0);
    }
    return 0;
}
}
