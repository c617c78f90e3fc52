// The snapshot reader and the map update.
//
// Reads: the snapshot named by STARTNAME (fnames_), then the map file that
// it names.
// Writes: every shared record that a snapshot holds (see snapshot_layout.h,
// plus the DIMENSIONS: and PARAMETERS: blocks through their own readers),
// MAPNAME, MAPSNAP, LASTLINE, IUNIT (fnames_), NTRF (s5_), IM (s7_), and from
// the map file NPGB, NMPGB, MPGBS, PGBNAME (outppp_) and PRINT (s1_).
//
// The reader trusts nothing in the file: every count is checked against the
// array it addresses before it is used, values that later steps use as
// indices are checked against what they refer to, and every end of file or
// unreadable value ends the run through the abort routine ("READSNP") with a
// message naming the record being read.  Label lines are passed over by the
// reader itself (blank lines and lines whose first word begins with '!'), so
// that no line of a snapshot opens, closes or includes another file.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "casefiles/case_sections.h"
#include "casefiles/output_files.h"
#include "casefiles/file_stack.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/snapshot.h"
#include "casefiles/snapshot_layout.h"
#include "casefiles/words.h"
#include "kernel/fio.h"
#include "kernel/records.h"

namespace korva::snapshot {
namespace {

constexpr std::string_view kRoutine = "READSNP";
constexpr int kLineColumns = 256;  // columns of a label line looked at

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

struct IoTexts {
    std::string_view end;
    std::string_view error;
};
constexpr IoTexts kValueTexts{"Unexpected End_Of_File", "Error while reading data from line:"};
constexpr IoTexts kHeaderTexts{"KORVA: Unexpected End_Of_File", "KORVA: Error while reading snap file:"};

// The name of the values a label line announces ("!STOF:" announces STOF).
std::string_view value_name(std::string_view label) {
    if (label.empty()) return "the header";
    if (label.front() == '!') label.remove_prefix(1);
    if (!label.empty() && label.back() == ':') label.remove_suffix(1);
    return label;
}

// A blank line or a label line (its first word begins with '!'), blanks
// of the blank rule taken as blanks.
bool blank_or_label(std::string_view line) {
    const std::string_view rest = words::after_blanks(line);
    return rest.empty() || rest.front() == '!';
}

class Reader {
public:
    static constexpr bool kReading = true;

    explicit Reader(int unit) : unit_(unit) {}

    void section(std::string name) { section_ = std::move(name); }
    void blank_line() {}
    void label(std::string_view) { skip_labels(); }
    void label(std::string_view, Int) { skip_labels(); }
    void header(const char*, Int) { skip_labels(); }

    void reals(Runs<double> rs, std::string_view what) { read_runs(rs, what, false); }
    void complexes(Run<Complex> r, std::string_view what) { read_runs(Runs<Complex>(&r, 1), what, false); }
    void ints(Ints, Runs<Int> rs, std::string_view what) {
        if (total_count(rs) == 0) return;
        IntStatement statement(*this, what);
        for (const Run<Int>& r : rs) {
            for (int k = 0; k < r.count; ++k) statement.next(r[k]);
        }
        statement.finish();
    }
    void logicals(Runs<Logical> rs, std::string_view what) { read_runs(rs, what, true); }

    // The text after the value is not read.
    void count_line(Int& v, std::string_view, std::string_view what) { int_line(v, what); }
    void flag_line(Logical& v, std::string_view text) { one_value(fio::In::logical(v), text); }
    void int_line(Int& v, std::string_view what) {
        IntStatement statement(*this, what);
        v = statement.required();
        statement.finish();
    }

    void counted_ints(Ints, Int& n, Int capacity, Int* first, std::string_view what) {
        IntStatement statement(*this, what);
        n = statement.required();
        if (n < 0 || n > capacity) {
            statement.finish();
            count(n, 0, capacity, what);
        }
        for (Int k = 0; k < n; ++k) statement.next(first[k]);
        statement.finish();
    }

    // The line that holds value `k` (from 0) of the last integer statement
    // becomes the last line read, for a refusal of that value.
    void point_at_value(int k) {
        if (k < 0 || static_cast<std::size_t>(k) >= value_lines_.size()) return;
        const long line = value_lines_[static_cast<std::size_t>(k)];
        if (line >= 1 && static_cast<std::size_t>(line) <= statement_lines_.size()) {
            fnames_.LASTLINE = statement_lines_[static_cast<std::size_t>(line - 1)];
        }
    }

    void pattern_row(int m, int row, int nb) {
        fio::Transfer t = fio::Transfer::read_fmt(unit_, kPatternFormat);
        t.get_array(temp3_.PATROW.data(), nb);
        const fio::IoStatus st = t.finish();
        if (st != fio::IoStatus::ok) failed(st, "sparsity pattern");
        for (int j = 1; j <= nb; ++j) fill_.NZMAP(row, j, m) = temp3_.PATROW(j) == 1 ? 1 : 0;
    }

    // The label, then one line per channel.  Only the one label line is
    // passed over, so a first description that is blank or begins with '!'
    // is read as a description.
    void channel_names(Int n) {
        if (n <= 0) return;
        for (;;) {
            const std::string line = raw_line("channel descriptions");
            if (!words::not_blank(line)) continue;
            if (blank_or_label(line)) break;
            damaged("channel descriptions", "The label line before the descriptions is missing.");
        }
        for (int i = 1; i <= n; ++i) {
            const fio::IoStatus st = fio::read_fmt(unit_, "(a)", {outppp_.PGBNAME(i)});
            if (st != fio::IoStatus::ok) failed(st, "channel descriptions");
        }
    }

    void count(Int v, Int lo, Int hi, std::string_view what) {
        if (v >= lo && v <= hi) return;
        damaged(what, std::string(what) + " = " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." +
                          std::to_string(hi));
    }

    void require(bool ok, std::string_view what, std::string_view detail) {
        if (!ok) damaged(what, "The values hold " + std::string(detail) + ".");
    }

    // A record that older snapshots end without: true when its label line is
    // the next line that is not blank (its values are left to be read);
    // false when the closing record stands there instead and ends the file.
    // A file that ends there, and any other line, is damage.
    bool optional_record(std::string_view text) {
        const std::string line = next_nonblank_line("label");
        if (line == text) return true;
        if (line == kSeparatorLine) {
            closing_record_after_separator();
            return false;
        }
        if (blank_or_label(line)) damaged({}, "A label where the snapshot's last record should stand.");
        damaged({}, "Values where the snapshot should end.");
    }

    // The separator line and the end label, and nothing after them but blank
    // lines.
    void closing_record() {
        if (next_nonblank_line("separator") != kSeparatorLine) {
            damaged({}, "A line where the closing record should stand.");
        }
        closing_record_after_separator();
    }

    void closing_record_after_separator() {
        if (next_nonblank_line("end label") != kEndLabel) {
            damaged({}, "A line where the end label of the closing record should stand.");
        }
        for (;;) {
            const std::optional<std::string> line = line_or_end("closing record");
            if (!line) return;
            if (!words::after_blanks(*line).empty()) damaged({}, "Lines after the closing record.");
        }
    }

    // The next line that is not blank, leading blanks removed.
    std::string next_nonblank_line(std::string_view what) {
        for (;;) {
            const std::string line = raw_line(what);
            const std::string_view rest = words::after_blanks(line);
            if (!rest.empty()) return std::string(rest);
        }
    }

    // Passes over blank and label lines up to the next value line, which is
    // left to be read.
    void skip_labels() {
        for (;;) {
            const std::string line = raw_line("label");
            if (blank_or_label(line)) continue;
            fio::backspace(unit_);
            return;
        }
    }

    // The next line, whole (up to kLineColumns columns); it becomes the last
    // line read.
    std::string raw_line(std::string_view what, const IoTexts& texts = kValueTexts) {
        std::optional<std::string> line = line_or_end(what, texts);
        if (!line) failed(fio::IoStatus::end, what, texts);
        return std::move(*line);
    }

    // The same, or none at the end of the file.
    std::optional<std::string> line_or_end(std::string_view what, const IoTexts& texts = kValueTexts) {
        FText<kLineColumns> line;
        line.blank();
        const fio::IoStatus st = fio::read_line(unit_, line.data(), kLineColumns);
        if (st == fio::IoStatus::end) return std::nullopt;
        if (st != fio::IoStatus::ok) failed(st, what, texts);
        fnames_.LASTLINE = line.view().substr(0, kLineLen);
        std::string_view text = line.trimmed();
        while (!text.empty() && fio::is_blank(text.back())) text.remove_suffix(1);
        return std::string(text);
    }

    // A refused value is shown with the line that holds it, which becomes
    // the last line read.
    [[noreturn]] void failed(fio::IoStatus st, std::string_view what, const IoTexts& texts = kValueTexts) {
        if (st == fio::IoStatus::end) damaged(what, texts.end);
        const fio::RefusedValue& v = fio::refused_value();
        if (v.fault == fio::ValueFault::none) damaged(what, texts.error);
        const std::string value = words::value_fault_text(value_name(what), v.fault, v.item);
        if (v.line.empty()) damaged(what, texts.error, value);
        fnames_.LASTLINE = v.line;
        damaged(what, {texts.error, fio::visible(v.line), value});
    }

    // Closes the snapshot (and a map file opened above it) and ends the run.
    [[noreturn]] void damaged(std::string_view what, std::string_view detail, std::string_view detail_2 = {}) {
        if (detail_2.empty()) damaged(what, {detail});
        damaged(what, {detail, detail_2});
    }
    [[noreturn]] void damaged(std::string_view what, std::initializer_list<std::string_view> details) {
        while (fnames_.IUNIT >= unit_ && fnames_.IUNIT > kBaseUnit) korva_closefile__();
        std::string where = section_;
        if (!what.empty()) where += (where.empty() ? "" : ", ") + std::string(what);
        say({"Snapshot file damaged while reading: " + where});
        for (std::string_view d : details) say({d});
        quit(kRoutine, 1);
    }

    int unit() const { return unit_; }

private:
    // The integers of one statement, read list-directed as every other
    // value (fio: repeat counts, null values, blank lines passed over, the
    // rest of the line that holds the last item not read).  Each value is
    // noted with the line it comes from; when the statement ends, the lines
    // are kept for a check of its values (point_at_value), and the line of
    // its last value becomes the last line read.  The statement must be
    // finished before the reader refuses anything (the refusal closes the
    // file the read is on).
    class IntStatement {
    public:
        IntStatement(Reader& reader, std::string_view what)
            : reader_(reader), what_(what), transfer_(fio::Transfer::read_list(reader.unit_)) {
            reader_.value_lines_.clear();
            reader_.statement_lines_.clear();
        }

        // The next value into `v`; a null value leaves it as it is.
        void next(Int& v) {
            transfer_.get(fio::In(v));
            reader_.value_lines_.push_back(fio::value_line());
        }

        // The next value, which must be given (a count): a null value or a
        // slash in its place is damage.
        Int required() {
            Int v = 0;
            next(v);
            if (transfer_.status() != fio::IoStatus::ok) finish();
            if (!fio::last_value_given()) {
                finish();
                reader_.missing_value(what_);
            }
            return v;
        }

        void finish() {
            const fio::IoStatus st = transfer_.finish();
            if (st != fio::IoStatus::ok) reader_.failed(st, what_);
            const long last = reader_.value_lines_.empty() ? 0 : reader_.value_lines_.back();
            for (long n = 1; n <= last; ++n) reader_.statement_lines_.push_back(fio::line_of_read(n));
            reader_.point_at_value(static_cast<int>(reader_.value_lines_.size()) - 1);
        }

    private:
        Reader& reader_;
        std::string_view what_;
        fio::Transfer transfer_;
    };

    // A value that must be given is null: shown with its line.
    [[noreturn]] void missing_value(std::string_view what) {
        point_at_value(static_cast<int>(value_lines_.size()) - 1);
        const std::string text = "The value of " + std::string(value_name(what)) + " is not given.";
        damaged(what, {kValueTexts.error, fio::visible(fnames_.LASTLINE.trimmed()), text});
    }

    template <typename T>
    void read_runs(Runs<T> rs, std::string_view what, bool as_logicals) {
        // A statement without values has nothing to read: the empty line
        // that the writer put there is passed over by the next read.
        if (total_count(rs) == 0) return;
        fio::Transfer t = fio::Transfer::read_list(unit_);
        for (const Run<T>& r : rs) {
            if constexpr (std::is_same_v<T, Int>) {
                if (as_logicals) {
                    for (int k = 0; k < r.count; ++k) t.get(fio::In::logical(r[k]));
                    continue;
                }
            }
            if (r.stride == 1) {
                t.get_array(r.first, r.count);
            } else {
                for (int k = 0; k < r.count; ++k) t.get(fio::In(r[k]));
            }
        }
        const fio::IoStatus st = t.finish();
        if (st != fio::IoStatus::ok) failed(st, what);
    }

    void one_value(const fio::In& item, std::string_view what) {
        const fio::IoStatus st = fio::read_list(unit_, {item});
        if (st != fio::IoStatus::ok) failed(st, what);
    }

    int unit_;
    std::string section_;
    // The last integer statement: the line (from 1) each value came from,
    // and the statement's lines as written.
    std::vector<long> value_lines_;
    std::vector<std::string> statement_lines_;
};

// ------------------------------------------------------------------ map update

constexpr std::string_view kMapRoutine = "UPDATE_MAP";

[[noreturn]] void map_read_failed(fio::IoStatus st) {
    say({st == fio::IoStatus::end ? "Unexpected End_Of_File" : "Error while reading data from line:"});
    quit_in_current_file(kMapRoutine);
}

[[noreturn]] void incompatible(std::string_view reason_1, std::string_view reason_2 = {}) {
    say({"Snapshot file is incompatible."});
    say({reason_1});
    if (!reason_2.empty()) say({reason_2});
    quit(kMapRoutine, 0);
}

// One NAME = value line of the map file's PARAMETERS: section.
struct MapLine {
    words::Field name;
    words::Field value;

    bool value_blank() const { return !words::not_blank(value.view()); }
    template <typename T>
    T read() const {
        T v{};
        const fio::IoStatus st = fio::read_list_from(value.view(), {fio::In(v)});
        if (st != fio::IoStatus::ok) map_read_failed(fio::IoStatus::error);
        return v;
    }
};

MapLine read_map_line() {
    words::Field line;
    line.blank();
    const fio::IoStatus st = fio::read_line(fnames_.IUNIT, line.data(), words::kColumns);
    if (st != fio::IoStatus::ok) map_read_failed(st);
    return {words::keyword_word(line.view()), words::rhs72(line.view())};
}

bool key_is(std::string_view key) { return fnames_.CURKEY.equals(key); }

// ND entries of the dimensions that the saved state depends on: NODES,
// SUBSYS, BRANCHES, NNODES, STOL, STOI, STOF, STOC.  They must not have
// changed.
constexpr int kFixedDimensions[] = {1, 2, 15, 21, 23, 24, 25, 26};
constexpr int kChannelsEntry = 13;  // PGBS, taken over
constexpr int kLastEntry = 50;

// The map file's channel count becomes the case's.
void take_channel_count(Int n, std::string_view map) {
    if (!within_capacity(kChannelsEntry, n)) quit_in_current_file(kMapRoutine);
    // Channels beyond those of the snapshot start as a new case's do.
    for (int k = std::max(outppp_.NPGB, 0) + 1; k <= n; ++k) {
        outppp_.PGBNAME(k).assign("PGB");
        s4_.PGB(k) = 0.0;
    }
    take_channel_count_from_map_file(n, map);
}

// The DIMENSIONS: section (CURKEY holds its keyword), read line by line as a
// start from the data files reads it: a map file that such a start refuses
// is refused here too, and a name given twice counts with its last line.
void map_dimensions(std::string_view map) {
    const DimensionsSection section{std::string(map), kMapRoutine, DimensionsSection::Abort::current_file};
    std::array<std::optional<Int>, kLastEntry + 1> given{};
    while (next_dimension_line(kMapRoutine)) {
        const DimensionFigure f = read_dimension_line(section);
        if (f.entry != 0) given[static_cast<std::size_t>(f.entry)] = f.value;
    }
    for (int entry : kFixedDimensions) {
        const std::optional<Int>& n = given[static_cast<std::size_t>(entry)];
        if (n && *n != ndim_.ND(entry)) {
            incompatible("This may be due to modifications done to the project", "after the Snapshot file created.");
        }
    }
    if (const std::optional<Int>& n = given[kChannelsEntry]) take_channel_count(*n, map);
}

void map_parameter(const MapLine& l) {
    if (l.name.equals("TIME_STEP") && !l.value_blank()) {
        const double step = l.read<double>();
        if (std::abs(s1_.DELT - step) > 1e-6 * s1_.DELT) incompatible("Timestep changes are not allowed.");
    } else if (l.name.equals("PRINT_STEP") && !l.value_blank()) {
        s1_.PRINT = std::max(l.read<double>(), s1_.DELT);
    }
}

// The selected channels after the update, checked while the map file is
// still open: a map file that lowers the channel count below a channel that
// the snapshot selected, and does not select anew, is refused as the map
// file's own list would be (a snapshot of the resumed run could not be read
// back otherwise).  Without any channel nothing is selected.
void keep_selection_within_channels() {
    if (outppp_.NPGB == 0) {
        outppp_.NMPGB = 0;
        return;
    }
    for (Int k = 1; k <= outppp_.NMPGB; ++k) {
        const Int c = outppp_.MPGBS(k);
        if (c >= 1 && c <= outppp_.NPGB) continue;
        say({"Selected output channel out of range: ", c});
        say({"Number of output channels (PGBS): ", outppp_.NPGB});
        fnames_.OPENNAME.assign(fnames_.MAPNAME.trimmed());
        quit(kMapRoutine, 1);
    }
}

// Reads the map file open on `unit` (the top of the file stack).
void update_from(int unit) {
    fnames_.CURKEY = "DIMENSIONS:";
    korva_gotosection__();
    map_dimensions(fnames_.MAPNAME.trimmed());
    if (key_is("PARAMETERS:")) {
        for (;;) {
            rdcmnt_();
            if (!key_is("PARAMETERS:")) break;
            map_parameter(read_map_line());
        }
    }
    if (outppp_.NPGB == 0) return;
    // The channel sections, up to the channel descriptions, read by the
    // case reader's own readers.  A map file without descriptions leaves
    // those of the snapshot.
    while (fnames_.IUNIT >= unit) {
        if (key_is("MPGBS:")) {
            // Each record replaces the selection; the reader returns with the
            // keyword after the section.
            while (key_is("MPGBS:")) outfiles::read_selected_channels(kMapRoutine);
            continue;
        }
        if (key_is("PGBList:")) {
            outfiles::read_channel_descriptions(kMapRoutine);
            return;
        }
        if (key_is("ENDCASE:") || key_is("ENDPAGE:")) return;
        if (key_is("ENDFILE:")) {
            if (fnames_.IUNIT == unit) return;
            korva_closefile__();  // the end of a file included by the map file
        }
        korva_nextkey__();
    }
}

}  // namespace
}  // namespace korva::snapshot

using namespace korva;
using namespace korva::snapshot;

extern "C" {

int korva_readstors__() {
    Reader r(fnames_.IUNIT);
    storage_records(r);
    return 0;
}

int korva_readmap__() {
    Reader r(fnames_.IUNIT);
    map_records(r);
    return 0;
}

int update_from_map__() {
    Reader r(fnames_.IUNIT);
    r.section("map-update record");
    for (;;) {
        const std::string line = r.raw_line({});
        if (blank_or_label(line)) continue;
        if (words::keyword_word(line).equals("MAP_UPDATE:")) break;
        r.damaged("MAP_UPDATE:", "Unexpected End_Of_File");
    }
    // The name as written: a list-directed read would stop at a '/' of a
    // path.
    const std::string name = r.raw_line("MAPNAME");
    fnames_.MAPNAME = words::after_blanks(name);

    const int snap_unit = fnames_.IUNIT;
    const int unit = snap_unit + 1;
    const std::string map(fnames_.MAPNAME.trimmed());
    std::error_code ec;
    // Only a plain file: a device or a pipe named there could be read for
    // ever.
    const bool opened = !map.empty() && std::filesystem::is_regular_file(map, ec) && !fio::is_open(unit) &&
                        fio::open(unit, map, fio::OpenMode::existing) == fio::IoStatus::ok;
    if (!opened) {
        say({"Specified Mapfile not found: ", fnames_.MAPNAME});
        say({"Continuing with original parameters."});
        return 0;
    }
    const FText<kLineLen> snapshot_name = fnames_.OPENNAME;
    fnames_.IUNIT = unit;
    fnames_.OPENNAME = map;
    {
        // An ENDPAGE: of the map file ends it, as at a start from data; the
        // reader does not read on into the snapshot below it.
        const filestack::Floor floor(unit);
        update_from(unit);
    }
    keep_selection_within_channels();
    while (fnames_.IUNIT > snap_unit) korva_closefile__();
    fnames_.OPENNAME = snapshot_name;
    return 0;
}

int korva_readsnap__() {
    if (is_true(ctrl_.FIRSTRUN)) say({"Reading data for snap file: ", fnames_.STARTNAME});
    const Int open_for_reading = 1;
    korva_snapfile__(&open_for_reading);
    fnames_.MAPSNAP = fnames_.OPENNAME.view().substr(0, kFileNameLen);

    Reader r(fnames_.IUNIT);
    r.section("header");
    r.skip_labels();
    // Only the version is read here; its value was checked before the run
    // (the settings dialogue), and time and step come from the parameters.
    double version = 0.0;
    const fio::IoStatus st = fio::read_list(r.unit(), {fio::In(version)});
    if (st != fio::IoStatus::ok) r.failed(st, {}, kHeaderTexts);

    korva_rddim__();
    korva_initialz__();
    korva_rdparm__();
    s5_.NTRF = ndim_.ND(4);
    s7_.IM = ndim_.ND(6);
    korva_readstors__();
    korva_readmap__();
    update_from_map__();
    network_records(r);
    korva_closefile__();
    return 0;
}
}
