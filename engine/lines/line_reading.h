// Reading the line and cable records of a TLINES: or GLOBAL_TLINES:
// section: the pieces that the line reader (dslint_) and the dimension
// pre-scan (sctline_) share, so that both walk the same records the same way.
//
// Fetching: every line of a record after its first one is fetched through
// the case line reader; meeting a section keyword or a file-control keyword
// there means the record is incomplete, which is reported as an invalid data
// line (message 37); meeting the end of the file (nothing but comment lines
// left) is an end of file inside the record (message 4).  Value lines of
// fits and of phase-domain bodies are read positionally instead: one
// physical line per item, no comment skipping.
//
// Failures end the run through the numbered messages: a read error or a
// value that cannot be used gives message 37, an end of file inside a record
// message 4.  Before the message come the name line of the record (when it
// names a line-constants file), printed by the name printer of the caller,
// and two lines that say where and what: the file being read, the line as
// the caller names it, the item of the record being read (set by the
// readers as they go, `reading`) and why it cannot be used.
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kernel/fio.h"
#include "kernel/shared_types.h"

namespace korva::lines {

constexpr int kRecordLineLen = 200;
using RecordLine = FText<kRecordLineLen>;

constexpr Int kMsgEndOfFile = 4;
constexpr Int kMsgTooManyLines = 30;
constexpr Int kMsgTooManyConductors = 31;
constexpr Int kMsgSendingSubsystem = 32;
constexpr Int kMsgReceivingSubsystem = 33;
constexpr Int kMsgFrequencyBand = 34;
constexpr Int kMsgBufferFull = 36;
constexpr Int kMsgInvalidData = 37;
constexpr Int kMsgNodeAboveCount = 38;
constexpr Int kMsgInvalidNodes = 39;
constexpr Int kMsgShortTravelTime = 109;
constexpr Int kMsgTooManyPoles = 276;

constexpr int kMaxDelayGroups = 20;
constexpr int kValuesPerFitLine = 6;
constexpr double kPoleCutoff = 1.0e15;  // rad/s: faster poles are left out

// How the refusals of the record being read name it, for the life of a
// scope (an abort included): `name_printer` prints what precedes a numbered
// message (a name line, or nothing); `routine` and `where` (the line as
// "line 2 'cable'") go into the lines that say where and what.  The item
// being read starts empty.
class RecordScope {
public:
    RecordScope(std::function<void(Int message)> name_printer, std::string routine, std::function<std::string()> where);
    ~RecordScope();
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;
};

// The item of the record being read from now on ("the record of mode 2"),
// which a refusal names.
void reading(std::string item);

// Prints message `n` with its values, shown with `line` (the 72 first
// columns), after the record's name line.  Fatal numbers end the run.
void message(Int n, Int i1 = 0, Int i2 = 0, Int i3 = 0, std::string_view line = {});
// The same shown with the last line read.
void message_last(Int n, Int i1 = 0, Int i2 = 0, Int i3 = 0);
// The same after the lines that say where (file, line, item) and `why`.
void explained_message(std::string_view why, Int n, Int i1 = 0, Int i2 = 0, Int i3 = 0, std::string_view line = {});
[[noreturn]] void invalid_data();                 // message 37: the item is not valid
[[noreturn]] void fail_on(fio::IoStatus status);  // message 4 or 37
// Message 37 after the lines that say where and `why` the item cannot be
// used, shown with `line` (the last line read when empty).
[[noreturn]] void refuse(std::string_view why, std::string_view line = {});
// The same for a list-directed read that failed: the item it refused is
// named ("the value 0x10 is not a number."), else `why` stands.
[[noreturn]] void refuse_value(std::string_view why);

// Values the set-up derives from the data (conductances, history weights)
// that must be finite: a value finite as read may overflow once divided by
// the time step or by another small value.  Message 37 otherwise.
inline void require_finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) invalid_data();
    }
}

// The same for a complex weight, which it returns.
inline const std::complex<double>& require_finite(const std::complex<double>& c) {
    require_finite({c.real(), c.imag()});
    return c;
}

// A read status that must be ok.
inline void require(fio::IoStatus st) {
    if (st != fio::IoStatus::ok) fail_on(st);
}

// The section keyword the records belong to.
bool in_line_section();

// Fetches the next meaningful line of a record (left in place for the read
// that follows).  A keyword there is an incomplete record (message 37), the
// end of the record's file an end of file inside it (message 4).
void fetch_in_record();

// Reads the line just fetched as text ("(a)", 200 columns).
RecordLine read_record_line();

// List-directed read of the line just fetched (and further lines while
// values are missing, as list-directed input does).
void read_values(fio::InList items);

// The next physical line of the current unit, kept as the last line read.
RecordLine read_physical_line();
// The first value of the next physical line, read whole; a line without a
// value there is invalid data, and so is a value that is not a number of
// its kind up to the blank, comma or slash after it (a count "0x10" or
// "6x", a real "2893x8.85").
void read_first_value(double& v);
void read_first_value(Int& v);
// Exactly `values.size()` values from the next physical line.
void read_value_line(std::span<double> values);

// Model of a line, chosen by its model line.
enum class Model { bergeron, modal, phase };
Model model_of(std::string_view model_line);

// Option lines after a header: NOINT and INFLENGTH; the first other line is
// left to be read next.
struct Options {
    bool interpolate = true;
    bool infinite = false;
};
Options read_option_lines();
// The same read positionally (a phase-domain body): option lines, then the
// first other line, which is consumed as the body's first text line.
Options read_positional_options();

// Whole steps and fraction of a travel time of `steps` time steps.
struct Delay {
    Int whole = 1;
    double fraction = 0.0;
};
// Travel time `steps` (>= 1) as whole steps and fraction: truncated with
// interpolation, rounded (halves away from zero) without.  `steps` must not
// exceed the integer range.
Delay split_delay(double steps, bool interpolate);

// Stem of a file name up to its first '.', in single quotes.
std::string display_name(std::string_view file);

// Columns 19..200 of a record line, without surrounding blanks.
std::string_view tail_text(const RecordLine& line);

// True when `line` carries `word` in its first columns.
bool carries(const RecordLine& line, std::string_view word);

// The name of the line-constants file in columns 19-200 of the output-data
// line `line`; a blank name, or one longer than a file name may be, is
// refused with the line.
std::string_view constants_file_name(const RecordLine& line);

// Opens the line-constants file named in columns 19-200 of `line` above the
// current unit (it must exist) and fetches its first meaningful line.
void open_constants_file(const RecordLine& line);

// Message 36 (shown with the last line read) for a travel time `time` (as
// the data give it, "TN = 1e+30 ms") of mode or delay group `index` that
// needs `steps` time steps, more than the buffers hold (`capacity`, `used`
// of them taken by the modes before); the lines before it say so.
void travel_time_beyond_buffers(std::string_view time, double steps, Int index, Int used, Int capacity);

// A number as the refusals show it (up to 6 significant digits).
std::string shown(double v);

}  // namespace korva::lines
