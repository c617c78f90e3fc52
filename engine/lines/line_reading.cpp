// Reading the records of a line section (see line_reading.h).
#include "lines/line_reading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "casefiles/file_stack.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/words.h"
#include "kernel/records.h"
#include "kernel/routines.h"

namespace korva::lines {
namespace {

// CURKEY while a line inside a record is fetched: any keyword the line
// reader meets replaces it.
constexpr std::string_view kInRecord = "TLINE-RECORD:";

constexpr std::string_view kNoValue = "the line holds no number where one goes.";

std::function<void(Int)> g_name_printer;
std::string g_routine = "DSLINT";
std::function<std::string()> g_where;
std::string g_item;

// The lines taken from the line-constants file of the record being read, in
// the order taken: their 72 first columns (as a refusal shows them) and the
// byte offset of their start in the file, so that a refusal can give the
// number of the line it shows.
struct TakenLine {
    FText<72> text;
    long offset = 0;
};
std::string g_constants_file;  // the file's name as opened; empty: none
Int g_constants_unit = 0;
std::vector<TakenLine> g_taken;

void forget_constants_file() {
    g_constants_file.clear();
    g_constants_unit = 0;
    g_taken.clear();
}

// Notes the last line read (LASTLINE), which starts at `offset` of the
// current unit, when it is a line of the record's line-constants file.
void note_taken(long offset) {
    if (g_constants_file.empty() || offset < 0 || fnames_.IUNIT != g_constants_unit) return;
    if (fio::name_of(fnames_.IUNIT) != g_constants_file) return;
    g_taken.push_back({fnames_.LASTLINE, offset});
}

// "FILE (line N of the file)" when `shown` is a line taken from the
// record's line-constants file `file` (the one taken last of those that
// read so); `file` alone otherwise.
std::string file_and_line(const std::string& file, std::string_view shown) {
    if (file.empty() || file != g_constants_file || !words::not_blank(shown)) return file;
    FText<72> text;
    text.assign(shown);
    for (auto t = g_taken.rbegin(); t != g_taken.rend(); ++t) {
        if (!t->text.equals(text.view())) continue;
        const long number = filestack::line_number_at(file, t->offset);
        return number > 0 ? file + " (line " + std::to_string(number) + " of the file)" : file;
    }
    return file;
}

void say(std::string_view text) { fio::write_list(io_.IUOUT, {text}); }

template <std::size_t N>
bool starts_with_any(std::string_view s, const std::string_view (&words)[N]) {
    for (std::string_view w : words) {
        if (s.substr(0, w.size()) == w) return true;
    }
    return false;
}

std::string last_line() {
    char last[72];
    const Int unit = fnames_.IUNIT;
    getdum_(last, sizeof last, &unit);
    return std::string(last, sizeof last);
}

// The file `file`, with the number there of the line `shown` when it is a
// line of a line-constants file, and the line as the caller names it.
std::string location(const std::string& file, std::string_view shown) {
    std::string s = file_and_line(file, shown);
    const std::string where = g_where ? g_where() : std::string();
    if (!where.empty()) s += (s.empty() ? "" : ", ") + where;
    return s;
}

// Numbered messages that end the run.
bool is_fatal(Int n) { return n == kMsgEndOfFile || (n >= kMsgTooManyLines && n <= kMsgInvalidNodes); }

std::string capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// `text` in lines of at most `width` columns, broken at blanks.
std::vector<std::string> wrapped(std::string_view text, std::size_t width = 72) {
    std::vector<std::string> lines;
    std::string line;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The lines that say where and what: `head` (the file and the line), the
// item being read and `why`.
std::vector<std::string> explanation(const std::string& head, std::string_view why) {
    std::vector<std::string> lines{"ERROR: " + g_routine + ": " + head};
    const std::string text =
        g_item.empty() ? capitalised(std::string(why)) : capitalised(g_item) + ": " + std::string(why);
    for (std::string& l : wrapped(text)) lines.push_back(std::move(l));
    return lines;
}

// Message n after the record's name line and the lines `before`.  A fatal
// message shown with a line of a line-constants file that nothing before
// places is preceded by the file and the line's number there.
void report(Int n, Int i1, Int i2, Int i3, std::string_view line, const std::vector<std::string>& before) {
    if (g_name_printer) g_name_printer(n);
    for (const std::string& b : before) say(b);
    if (before.empty() && is_fatal(n)) {
        const std::string file = fio::name_of(fnames_.IUNIT);
        const std::string place = file_and_line(file, line);
        if (place != file) say("ERROR: " + g_routine + ": " + location(file, line) + ":");
    }
    fnames_.LASTLINE = line;
    const double zero = 0.0;
    outmsg_(&n, &i1, &i2, &i3, &zero, &zero, fnames_.LASTLINE.c, fnames_.LASTLINE.size());
}

[[noreturn]] void fatal(Int n, std::string_view line, const std::vector<std::string>& before) {
    report(n, 0, 0, 0, line, before);
    quit("DSLINT", 1);  // not reached: messages 4 and 37 are fatal
}

}  // namespace

RecordScope::RecordScope(std::function<void(Int)> name_printer, std::string routine,
                         std::function<std::string()> where) {
    g_name_printer = std::move(name_printer);
    g_routine = std::move(routine);
    g_where = std::move(where);
    g_item.clear();
    forget_constants_file();
}

RecordScope::~RecordScope() {
    g_name_printer = {};
    g_routine = "DSLINT";
    g_where = {};
    g_item.clear();
    forget_constants_file();
}

void reading(std::string item) { g_item = std::move(item); }

void message(Int n, Int i1, Int i2, Int i3, std::string_view line) { report(n, i1, i2, i3, line, {}); }

void message_last(Int n, Int i1, Int i2, Int i3) { message(n, i1, i2, i3, last_line()); }

void explained_message(std::string_view why, Int n, Int i1, Int i2, Int i3, std::string_view line) {
    const std::string shown_line = line.empty() ? last_line() : std::string(line);
    report(n, i1, i2, i3, shown_line, explanation(location(fio::name_of(fnames_.IUNIT), shown_line) + ":", why));
}

namespace {

[[noreturn]] void refuse_in(const std::string& file, std::string_view why, std::string_view line) {
    const std::string shown_line = line.empty() ? last_line() : std::string(line);
    fatal(kMsgInvalidData, shown_line, explanation(location(file, shown_line) + ":", why));
}

}  // namespace

void refuse(std::string_view why, std::string_view line) { refuse_in(fio::name_of(fnames_.IUNIT), why, line); }

void invalid_data() { refuse("not valid."); }

void refuse_value(std::string_view why) {
    const std::string value = fio::refused_value_text("the value");
    refuse(value.empty() ? why : value);
}

void fail_on(fio::IoStatus status) {
    if (status != fio::IoStatus::end) refuse_value("a value cannot be read: it is missing or is not a number.");
    const std::string where = g_where ? g_where() : std::string();
    std::vector<std::string> lines{"ERROR: " + g_routine + ": " + fio::name_of(fnames_.IUNIT) + " ends inside " +
                                   (where.empty() ? std::string("a line record") : where) + ":"};
    for (std::string& l :
         wrapped(capitalised(g_item.empty() ? std::string("the record") : g_item) + " is missing or incomplete.")) {
        lines.push_back(std::move(l));
    }
    fatal(kMsgEndOfFile, last_line(), lines);
}

std::string shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

bool in_line_section() { return fnames_.CURKEY.equals("TLINES:") || fnames_.CURKEY.equals("GLOBAL_TLINES:"); }

namespace {

// True when nothing but comment lines is left on the current unit; the
// read position is left where it was otherwise.
bool only_comments_left() {
    const int unit = fnames_.IUNIT;
    if (!fio::is_open(unit)) return false;  // the case line reader reports it
    int passed = 0;
    for (;;) {
        words::Field line;
        const fio::IoStatus st = fio::read_line(unit, line.c, words::Field::size());
        if (st == fio::IoStatus::end) return true;
        if (st != fio::IoStatus::ok) break;  // the case line reader reports it
        ++passed;
        if (!words::is_comment_line(line.view())) break;
    }
    for (int k = 0; k < passed; ++k) fio::backspace(unit);
    return false;
}

}  // namespace

void fetch_in_record() {
    if (only_comments_left()) fail_on(fio::IoStatus::end);
    const FText<72> section = fnames_.CURKEY;
    const Int unit = fnames_.IUNIT;
    const std::string file = fio::name_of(unit);
    fnames_.CURKEY = kInRecord;
    rdcmnt_();
    if (!fnames_.CURKEY.equals(kInRecord) || fnames_.IUNIT != unit) {
        refuse_in(file, "the record is cut short by a keyword line.", {});
    }
    fnames_.CURKEY = section;
    note_taken(fio::position(unit));  // the data line is read again from its start
}

RecordLine read_record_line() {
    RecordLine line;
    line.blank();
    require(fio::read_line(fnames_.IUNIT, line.c, kRecordLineLen));
    return line;
}

void read_values(fio::InList items) { require(fio::read_list(fnames_.IUNIT, items)); }

RecordLine read_physical_line() {
    RecordLine line;
    line.blank();
    const long start = fio::position(fnames_.IUNIT);
    const fio::IoStatus st = fio::read_line(fnames_.IUNIT, line.c, kRecordLineLen);
    if (st == fio::IoStatus::ok) {
        fnames_.LASTLINE = line.view();
        note_taken(start);
    }
    require(st);
    return line;
}

void read_first_value(double& v) {
    const RecordLine line = read_physical_line();
    if (fio::read_list_from(line.view(), {fio::In(v)}) != fio::IoStatus::ok) refuse_value(kNoValue);
    if (!std::isfinite(v)) refuse("the value of the line is not finite.");
}

void read_first_value(Int& v) {
    const RecordLine line = read_physical_line();
    if (fio::read_list_from(line.view(), {fio::In(v)}) == fio::IoStatus::ok) return;
    const std::string count = fio::refused_value_text("the count");
    refuse(count.empty() ? kNoValue : count);
}

void read_value_line(std::span<double> values) {
    const RecordLine line = read_physical_line();
    const int n = static_cast<int>(values.size());
    {
        fio::Transfer t = fio::Transfer::read_list_from(line.view());
        t.get_array(values.data(), n);
        if (t.finish() != fio::IoStatus::ok) refuse_value("the line does not hold " + std::to_string(n) + " numbers.");
    }
    for (double v : values) {
        if (!std::isfinite(v)) refuse("a value of the line is not finite.");
    }
    // A line holds exactly its values: one more would shift every value
    // line after it.
    std::array<double, kValuesPerFitLine + 1> probe;
    probe.fill(std::numeric_limits<double>::quiet_NaN());
    if (n < static_cast<int>(probe.size())) {
        fio::Transfer t = fio::Transfer::read_list_from(line.view());
        t.get_array(probe.data(), n + 1);
        if (t.finish() == fio::IoStatus::ok && !std::isnan(probe[static_cast<std::size_t>(n)])) {
            refuse("the line holds more than the " + std::to_string(n) + " values that go on it.");
        }
    }
}

Model model_of(std::string_view model_line) {
    static constexpr std::string_view kModal[] = {"FRE-DEP", "Fre-Dep", "fre-dep"};
    static constexpr std::string_view kPhase[] = {"FRE-PHASE", "Fre-Phase", "fre-phase"};
    if (starts_with_any(model_line, kPhase)) return Model::phase;
    if (starts_with_any(model_line, kModal)) return Model::modal;
    return Model::bergeron;
}

namespace {

constexpr std::string_view kNoint[] = {"NOINT", "noint", "NoInt", "Noint"};
constexpr std::string_view kInfinite[] = {"INFLENGTH", "inflength", "InfLength", "Inflength"};

// Takes `line` into `o` when it is an option line.
bool take_option(const RecordLine& line, Options& o) {
    if (starts_with_any(line.view(), kNoint)) {
        o.interpolate = false;
        return true;
    }
    if (starts_with_any(line.view(), kInfinite)) {
        o.infinite = true;
        return true;
    }
    return false;
}

}  // namespace

Options read_positional_options() {
    Options o;
    while (take_option(read_physical_line(), o)) {
    }
    return o;
}

Options read_option_lines() {
    Options o;
    for (;;) {
        fetch_in_record();
        if (!take_option(read_record_line(), o)) {
            fio::backspace(fnames_.IUNIT);
            return o;
        }
    }
}

Delay split_delay(double steps, bool interpolate) {
    Delay d;
    if (interpolate) {
        d.whole = static_cast<Int>(std::trunc(steps));
        d.fraction = steps - d.whole;
    } else {
        d.whole = nint(steps);
        d.fraction = 0.0;
    }
    return d;
}

std::string display_name(std::string_view file) {
    const std::size_t dot = file.find('.');
    return "'" + std::string(file.substr(0, dot)) + "'";
}

std::string_view tail_text(const RecordLine& line) {
    std::string_view s = line.view().substr(18);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return rtrim(s);
}

void travel_time_beyond_buffers(std::string_view time, double steps, Int index, Int used, Int capacity) {
    const Int n = static_cast<Int>(std::min(steps, static_cast<double>(std::numeric_limits<Int>::max())));
    std::string why = "the travel time " + std::string(time) + " is " + shown(steps) + " time steps of " +
                      shown(1e6 * s1_.DELT) + " us; the travelling-wave buffers hold " + std::to_string(capacity) +
                      " steps in all";
    why += used > 0 ? ", " + std::to_string(used) + " of them taken before." : ".";
    explained_message(why, kMsgBufferFull, n, index, capacity);
}

bool carries(const RecordLine& line, std::string_view word) { return line.view().substr(0, word.size()) == word; }

std::string_view constants_file_name(const RecordLine& line) {
    const std::string_view name = tail_text(line);
    if (name.empty()) refuse("it names no line-constants file (columns 19 to 200 are blank).");
    // A longer name would be cut to fit and so name another file.
    if (name.size() > fnames_.OPENNAME.size()) {
        refuse("the name of its line-constants file has " + std::to_string(name.size()) +
               " characters; a file name may have " + std::to_string(fnames_.OPENNAME.size()) + ".");
    }
    return name;
}

void open_constants_file(const RecordLine& line) {
    fnames_.OPENNAME = constants_file_name(line);
    const Int existing = 1;
    korva_openfile1__(&existing);
    forget_constants_file();
    g_constants_unit = fnames_.IUNIT;
    g_constants_file = fio::name_of(fnames_.IUNIT);
    fetch_in_record();
}

}  // namespace korva::lines
