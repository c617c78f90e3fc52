// Reading the records of a line section (see line_reading.h).
#include "lines/line_reading.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/records.h"
#include "kernel/routines.h"

namespace korva::lines {
namespace {

// CURKEY while a line inside a record is fetched: any keyword the line
// reader meets replaces it.
constexpr std::string_view kInRecord = "TLINE-RECORD:";

std::function<void(Int)> g_name_printer;

template <std::size_t N>
bool starts_with_any(std::string_view s, const std::string_view (&words)[N]) {
    for (std::string_view w : words) {
        if (s.substr(0, w.size()) == w) return true;
    }
    return false;
}

}  // namespace

void set_name_printer(std::function<void(Int)> printer) { g_name_printer = std::move(printer); }

void message(Int n, Int i1, Int i2, Int i3, std::string_view line) {
    if (g_name_printer) g_name_printer(n);
    fnames_.LASTLINE = line;
    const double zero = 0.0;
    outmsg_(&n, &i1, &i2, &i3, &zero, &zero, fnames_.LASTLINE.c, fnames_.LASTLINE.size());
}

void message_last(Int n, Int i1, Int i2, Int i3) {
    char last[72];
    const Int unit = fnames_.IUNIT;
    getdum_(last, sizeof last, &unit);
    message(n, i1, i2, i3, std::string_view(last, sizeof last));
}

void invalid_data() {
    message_last(kMsgInvalidData);
    quit("DSLINT", 1);  // not reached: message 37 is fatal
}

void fail_on(fio::IoStatus status) {
    message_last(status == fio::IoStatus::end ? kMsgEndOfFile : kMsgInvalidData);
    quit("DSLINT", 1);  // not reached: both messages are fatal
}

bool in_line_section() { return fnames_.CURKEY.equals("TLINES:") || fnames_.CURKEY.equals("GLOBAL_TLINES:"); }

void fetch_in_record() {
    const FText<72> section = fnames_.CURKEY;
    const Int unit = fnames_.IUNIT;
    fnames_.CURKEY = kInRecord;
    rdcmnt_();
    if (!fnames_.CURKEY.equals(kInRecord) || fnames_.IUNIT != unit) invalid_data();
    fnames_.CURKEY = section;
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
    const fio::IoStatus st = fio::read_line(fnames_.IUNIT, line.c, kRecordLineLen);
    if (st == fio::IoStatus::ok) fnames_.LASTLINE = line.view();
    require(st);
    return line;
}

void read_first_value(double& v) {
    const RecordLine line = read_physical_line();
    if (fio::read_list_from(line.view(), {fio::In(v)}) != fio::IoStatus::ok || !std::isfinite(v)) invalid_data();
}

void read_first_value(Int& v) {
    const RecordLine line = read_physical_line();
    if (fio::read_list_from(line.view(), {fio::In(v)}) != fio::IoStatus::ok) invalid_data();
}

void read_value_line(std::span<double> values) {
    const RecordLine line = read_physical_line();
    const int n = static_cast<int>(values.size());
    {
        fio::Transfer t = fio::Transfer::read_list_from(line.view());
        t.get_array(values.data(), n);
        if (t.finish() != fio::IoStatus::ok) invalid_data();
    }
    for (double v : values) {
        if (!std::isfinite(v)) invalid_data();
    }
    // A line holds exactly its values: one more would shift every value
    // line after it.
    std::array<double, kValuesPerFitLine + 1> probe;
    probe.fill(std::numeric_limits<double>::quiet_NaN());
    if (n < static_cast<int>(probe.size())) {
        fio::Transfer t = fio::Transfer::read_list_from(line.view());
        t.get_array(probe.data(), n + 1);
        if (t.finish() == fio::IoStatus::ok && !std::isnan(probe[static_cast<std::size_t>(n)])) invalid_data();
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

bool carries(const RecordLine& line, std::string_view word) { return line.view().substr(0, word.size()) == word; }

void open_constants_file(const RecordLine& line) {
    fnames_.OPENNAME = tail_text(line);
    const Int existing = 1;
    korva_openfile1__(&existing);
    fetch_in_record();
}

}  // namespace korva::lines
