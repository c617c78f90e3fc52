// Text input and output of the engine.
//
// Owns: the engine's table of file units and every call of the formatted
// I/O run time.  Nothing else in the engine talks to that run time.
//
// Units: the engine numbers its files freely (5 and 6 are the console,
// 49 is the base of the case-file stack, files above it take 50, 51, ...).
// Each open engine unit is connected to one unit of the run time, taken from
// a pool; an I/O request on an engine unit that is not open is refused with
// `IoStatus::error` and never reaches the run time (which would otherwise
// create a file named after the unit number).
//
// Formats: format texts are those of the engine's messages and files, e.g.
// "(/' **** END OF FILE REACHED! **** ')" or "(8(g23.16,1x))".  Items are
// passed in order as a list; a write must pass exactly the items that its
// format consumes.
//
// Numbers are written and read with '.' as decimal point whatever locale the
// process runs in.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "kernel/list_items.h"
#include "kernel/shared_types.h"

namespace korva::fio {

enum class IoStatus { ok, end, error };
enum class OpenMode { existing, create_new, any };

constexpr int kConsoleIn = 5;
constexpr int kConsoleOut = 6;
constexpr int kMaxUnit = 4095;  // highest engine unit number

// A value to write.
struct Out {
    enum class Kind { integer, real, logical, text, complex };
    Kind kind;
    Int i = 0;
    double d = 0.0;
    Complex c{0.0, 0.0};
    std::string_view s;

    Out(int v) : kind(Kind::integer), i(v) {}
    Out(double v) : kind(Kind::real), d(v) {}
    Out(Complex v) : kind(Kind::complex), c(v) {}
    Out(std::string_view v) : kind(Kind::text), s(v) {}
    Out(const char* v) : kind(Kind::text), s(v) {}
    Out(const std::string& v) : kind(Kind::text), s(v) {}
    template <int N>
    Out(const FText<N>& t) : kind(Kind::text), s(t.view()) {}
    static Out logical(bool v) {
        Out o(0);
        o.kind = Kind::logical;
        o.i = v ? 1 : 0;
        return o;
    }
};

// A place to read into.
struct In {
    enum class Kind { integer, real, logical, text, complex };
    Kind kind;
    void* p;
    Len len;

    In(Int& v) : In(Kind::integer, &v, sizeof(Int)) {}
    In(double& v) : In(Kind::real, &v, sizeof(double)) {}
    In(Complex& v) : In(Kind::complex, &v, sizeof(Complex)) {}
    template <int N>
    In(FText<N>& t) : In(Kind::text, t.c, N) {}
    static In text(char* dst, Len n) { return In(Kind::text, dst, n); }
    static In logical(Logical& v) { return In(Kind::logical, &v, sizeof(Logical)); }

private:
    In(Kind k, void* q, Len n) : kind(k), p(q), len(n) {}
};

using OutList = std::initializer_list<Out>;
using InList = std::initializer_list<In>;

// Connects the run time to the console.  Called once before any I/O; further
// calls do nothing.
void init();

// Units.
IoStatus open(int unit, std::string_view name, OpenMode mode);
// Closes a unit.  `error` when output written to it since it was opened
// could not all be stored (the run time itself never reports that).
IoStatus close(int unit);
IoStatus backspace(int unit);
bool is_open(int unit);
// Name the unit was opened with (empty when not open).
std::string name_of(int unit);
// Byte offset of the read position of `unit` in its file (0 until the unit
// has been read); -1 when the unit is not open or the offset is not known.
long position(int unit);
// Closes every file unit (the console stays connected) and flushes output.
void close_all();
void flush_console();

// A text written to the console shows each control character by its name
// (console_text in list_items.h): no message carries a raw byte of a
// damaged input line that would move the cursor or start a terminal
// sequence.
//
// Console output reaches the console when its write statement ends, as a
// terminal's line buffering gives it, also when the console is redirected
// to a file or a pipe: a warning is in the log while the run goes on.
// While a ConsoleRows lives, console statements stay in the buffer instead:
// for rows written as the run steps, which would otherwise cost a system
// call each; they go out with the next console statement written outside
// it, or at the end of the run.
class ConsoleRows {
public:
    ConsoleRows();
    ~ConsoleRows();
    ConsoleRows(const ConsoleRows&) = delete;
    ConsoleRows& operator=(const ConsoleRows&) = delete;
};

// One transfer statement: begun by one of the factories, items passed in
// order, ended by `finish()` (or the destructor).  After the first failing
// item the rest are skipped and `finish()` reports that failure.  A write
// also reports `error` once the file has refused output (a full disk, a size
// limit): the run time buffers its output and does not notice that itself.
// Only one transfer may be in progress at a time.
class Transfer {
public:
    static Transfer write_fmt(int unit, const char* fmt);
    static Transfer read_fmt(int unit, const char* fmt);
    static Transfer write_list(int unit);
    static Transfer read_list(int unit);
    // List-directed read from a text, as from an internal file of one record.
    static Transfer read_list_from(std::string_view text);

    Transfer(Transfer&& o) noexcept;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    Transfer& operator=(Transfer&&) = delete;
    ~Transfer();

    Transfer& put(const Out& item);
    Transfer& get(const In& item);
    // `n` consecutive values in one item list entry.
    Transfer& put_array(const double* p, int n);
    Transfer& put_array(const Int* p, int n);
    Transfer& put_logicals(const Logical* p, int n);
    Transfer& put_array(const Complex* p, int n);
    Transfer& get_array(double* p, int n);
    Transfer& get_array(Int* p, int n);
    Transfer& get_logicals(Logical* p, int n);
    Transfer& get_array(Complex* p, int n);

    IoStatus finish();
    IoStatus status() const { return status_; }

private:
    enum class Kind { none, write_fmt, read_fmt, write_list, read_list, read_internal };
    // `saved_locale`: the locale to put back when the transfer ends (null:
    // none).
    Transfer(Kind kind, int unit, IoStatus start, void* saved_locale);
    Transfer& item(int type, int count, void* p, Len len);

    Kind kind_;
    int unit_;
    IoStatus status_;
    bool active_;
    void* saved_locale_;
};

// Formatted and list-directed transfers on an engine unit.
IoStatus write_fmt(int unit, const char* fmt, OutList items = {});
IoStatus read_fmt(int unit, const char* fmt, InList items = {});
IoStatus write_list(int unit, OutList items);
IoStatus read_list(int unit, InList items);

// Reads one line of up to `n` characters ("(A<n>)") into a blank-padded
// field.
IoStatus read_line(int unit, char* dst, Len n);

// List-directed read from a text (as from an internal file of one record).
IoStatus read_list_from(std::string_view text, InList items);

// --- Values read whole ---
//
// The rules of an item are those of list_items.h.  A list-directed read
// takes each number item whole: the item is the text up to the separator
// after it (a blank, a comma, a slash or the end of the line; a tab, form
// feed, vertical tab or carriage return is a blank there, outside a quoted
// text), and the whole item must be a number of the kind read.  The run
// time alone reads a number only as far as it looks like one and leaves the
// rest for the next item or unread ("0x3" as 0, "3x" as 3, "1..2" as 1 and
// .2); such an item fails the read.  An integer item must be a whole number
// (a sign at most, then digits, within the integers; the run time takes
// "1+5" as 100000 and 99999999999 as the lowest integer).  Every form of a
// number item the run time reads is kept: signs, "4.", ".5", E and D
// exponents (also a signed exponent without its letter, "1.0+5"), repeat
// counts ("3*1.0", "3*7", "2*(1,2)", "2*" for two null values), null values
// between commas and a slash ending the record.
//
// A repeat count, of a number item or of a logical one, must be a whole
// number from 1 to the largest integer (the run time reads "0*T" as one
// value and wraps a count beyond the integers: "4294967297*0.15" would read
// as one value 0.15).  A real beyond the range of the reals ("1.0E+309",
// which the run time takes as an infinity) is refused as well.

// Whether the last value that a list-directed read took (a number or a
// logical value) was given: false for a null value (",,", "2*") and for
// the values after a slash, which leave their places as they were.
bool last_value_given();

// The lines of the last list-directed read from a file, for a reader that
// checks values after the read: `value_line` is the number (from 1, among
// the lines of the read) of the line that holds the item the last value
// came from, 0 when it came from none; `line_of_read(n)` is the text of
// line n of that read as written (the first 256 characters), empty when
// the read has no such line.  Both hold until the next list-directed read.
long value_line();
std::string line_of_read(long number);

// The item that the last read failed on, as written (cut after 64
// characters), and why; fault none when that read refused no item (it
// succeeded, met the end of the data, failed otherwise, or was no
// list-directed read).  Each read sets it; writes leave it as it is, so
// that a reader can say it after other lines.  Number and logical items are
// named; a byte above 0x7F is refused as such, not as a value.
// A read from a file also gives the line that holds the item, as written
// (cut after 256 characters; empty for a read from a text).
struct RefusedValue {
    ValueFault fault = ValueFault::none;
    std::string item;
    std::string line;
};
const RefusedValue& refused_value();
// "`what` ITEM is not a number." ("... is not a whole number.", "... is
// beyond the integers.", ...) for the item of the last list-directed read,
// shown through `visible`, e.g. with "The value": "The value 0x3 is not a
// whole number.", "The value 2<NUL> is not a number."; empty when that read
// refused no item.
std::string refused_value_text(std::string_view what);

// Formats into one record of `width` characters, blank-padded (an internal
// write).  Returns an empty string when the items do not fit the record or
// the format is bad.
std::string format_record(const char* fmt, OutList items, int width);
// The same into a caller's record (blank-filled first; no allocation).
// False when the items do not fit the record or the format is bad.
bool format_record_into(const char* fmt, OutList items, std::span<char> record);

// One value of an output-file row: the field "(g23.14)" exactly as an
// internal write with that format gives it, written directly (no format
// parsing, no allocation).
void format_g23_14(double x, std::span<char, 23> field);


}  // namespace korva::fio
