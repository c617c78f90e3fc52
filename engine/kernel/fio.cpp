// Text input and output of the engine over the formatted I/O run time
// (libf2c).  See fio.h for the contract.
//
// The run time's own entry points are declared here and nowhere else.  Its
// control blocks always carry the error and end flags, so that a failure
// returns a status instead of ending the process.

#include "kernel/fio.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <sys/stat.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- The run time's interface (32-bit integers on this platform). ---
using f2c_int = std::int32_t;

struct f2c_cilist {  // external read and write
    f2c_int cierr;
    f2c_int ciunit;
    f2c_int ciend;
    char* cifmt;
    f2c_int cirec;
};

struct f2c_icilist {  // internal read and write
    f2c_int icierr;
    char* iciunit;
    f2c_int iciend;
    char* icifmt;
    f2c_int icirlen;
    f2c_int icirnum;
};

struct f2c_olist {  // open
    f2c_int oerr;
    f2c_int ounit;
    char* ofnm;
    f2c_int ofnmlen;
    char* osta;
    char* oacc;
    char* ofm;
    f2c_int orl;
    char* oblnk;
};

struct f2c_cllist {  // close
    f2c_int cerr;
    f2c_int cunit;
    char* csta;
};

struct f2c_alist {  // backspace
    f2c_int aerr;
    f2c_int aunit;
};

extern "C" {
void f_init(void);
f2c_int f_open(f2c_olist*);
f2c_int f_clos(f2c_cllist*);
f2c_int f_back(f2c_alist*);
f2c_int s_wsfe(f2c_cilist*);
f2c_int e_wsfe(void);
f2c_int s_rsfe(f2c_cilist*);
f2c_int e_rsfe(void);
f2c_int s_wsle(f2c_cilist*);
f2c_int e_wsle(void);
f2c_int s_rsle(f2c_cilist*);
f2c_int e_rsle(void);
f2c_int s_rsli(f2c_icilist*);
f2c_int e_rsli(void);
f2c_int s_wsfi(f2c_icilist*);
f2c_int e_wsfi(void);
f2c_int do_fio(f2c_int* number, char* ptr, f2c_int len);
f2c_int do_lio(f2c_int* type, f2c_int* number, char* ptr, f2c_int len);
// The stream of the external transfer in progress.
extern FILE* f__cf;
// Character sources of the transfer in progress: the list-directed reader
// takes its characters through `l_getc`, the formatted reader through
// `f__getn`; each start routine sets them.
extern int (*l_getc)(void);
extern int (*f__getn)(void);
// The list-directed reader gives a character back through `l_ungetc` (the
// next `l_getc` returns it again).
extern int (*l_ungetc)(int, FILE*);
// Called when a transfer fails with an error: an external read passes over
// the rest of its record there.
extern int (*f__doend)(void);
// Characters of the current record taken by the formatted reader.
extern f2c_int f__recpos;
// The kind of the value the list-directed reader has just read: 0 for a
// null value (and after a slash), which it leaves unassigned.
extern int f__ltype;
}

// Item type codes of the list-directed transfers.
constexpr f2c_int kTyInteger = 3;
constexpr f2c_int kTyDouble = 5;
constexpr f2c_int kTyDoubleComplex = 7;
constexpr f2c_int kTyLogical = 8;
constexpr f2c_int kTyChar = 9;

constexpr int kRuntimeUnits = 100;  // the run time accepts units 0..99

// Engine unit -> run-time unit (0 = not open) and the name it was opened with.
struct UnitTable {
    std::vector<int> runtime_of = std::vector<int>(korva::fio::kMaxUnit + 1, 0);
    std::vector<std::string> name_of = std::vector<std::string>(korva::fio::kMaxUnit + 1);
    // Stream behind each unit that has been written to, so that a failed
    // write can still be noticed when the unit is closed.
    std::vector<FILE*> written = std::vector<FILE*>(korva::fio::kMaxUnit + 1, nullptr);
    // Stream behind each unit whose last read took a last line written
    // without a line end (null otherwise): a backspace must find that
    // line's start itself, as the run time finds no line end before it.
    std::vector<FILE*> unterminated = std::vector<FILE*>(korva::fio::kMaxUnit + 1, nullptr);
    // Stream behind each unit that has been read from (for its position).
    std::vector<FILE*> read_from = std::vector<FILE*>(korva::fio::kMaxUnit + 1, nullptr);
    bool runtime_used[kRuntimeUnits] = {};

    UnitTable() {
        // 0, 5 and 6 are the standard streams of the run time.
        runtime_used[0] = runtime_used[5] = runtime_used[6] = true;
        runtime_of[korva::fio::kConsoleIn] = 5;
        runtime_of[korva::fio::kConsoleOut] = 6;
    }
    int take_runtime_unit() {
        for (int u = 1; u < kRuntimeUnits; ++u) {
            if (!runtime_used[u]) {
                runtime_used[u] = true;
                return u;
            }
        }
        return 0;
    }
};

UnitTable& units() {
    static UnitTable t;
    return t;
}

int runtime_unit(int unit) {
    if (unit < 0 || unit > korva::fio::kMaxUnit) return 0;
    return units().runtime_of[static_cast<std::size_t>(unit)];
}

// Keeps '.' as decimal point for the duration of a transfer.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

korva::fio::IoStatus status_of(f2c_int rc) {
    if (rc == 0) return korva::fio::IoStatus::ok;
    return rc < 0 ? korva::fio::IoStatus::end : korva::fio::IoStatus::error;
}

// Control blocks of the transfer in progress: the run time keeps pointers to
// them until the transfer ends.
f2c_cilist g_external{};
f2c_icilist g_internal{};
std::string g_format;
std::vector<char> g_record;

// What a list-directed item reads: a number, a logical value (of which the
// guard looks at the repeat count, and names the item the run time refuses),
// or something else.
enum class ItemKind { other, integer, real, complex, logical };

bool is_number(ItemKind kind) {
    return kind == ItemKind::integer || kind == ItemKind::real || kind == ItemKind::complex;
}

// --- The character guard of reads ---
//
// The list-directed reader classifies every character through a table of
// 128 entries (plus one for the end of file).  It looks a byte above 0x7F up
// outside that table: beyond its end when reading a file (where pointers set
// at load time follow, different from run to run), before its start when
// reading a text (whose characters it takes as signed; 0xFF even reads as
// the end of the file).  Such a byte may then count as a blank, a separator,
// a quote, a sign or an exponent letter, and the reader goes on paths it was
// never meant to take for it (a damaged value accepted as 0 in about half of
// the runs, or worse).  So every character of a read passes
// through the guard below before the run time sees it:
// - list-directed reads never see a byte above 0x7F: a text holding one is
//   refused before the run time starts; from a file it is replaced by a
//   character that no value accepts, and the transfer fails;
// - a CR just before the end of a line (files written with CR LF line ends)
//   ends the record as the LF alone does;
// - outside a quoted text every blank of the blank rule (list_items.h: tab,
//   form feed, vertical tab, carriage return) reaches the run time as a
//   blank, which alone takes only blanks and tabs for separators (a logical
//   item "T<TAB>T" would be one value, a form feed a character of a number);
// - in a read from a file, formatted or list-directed, a last line without
//   a line end ends its record there instead of reading as the end of the
//   file;
// - a number item of a list-directed read is read whole, up to its
//   separator, and the repeat count of a number or a logical item is a
//   count the run time keeps ("Values read whole" below).
struct ReadGuard {
    int (*source)() = nullptr;              // the run time's own source of the transfer
    int (*give_back)(int, FILE*) = nullptr;  // and its own way to give a character back
    int (*end_on_error)() = nullptr;         // what the run time does when the transfer fails
    bool external = false;                   // reading a file (not a text)
    bool foreign = false;                    // a byte above 0x7F was met
    bool ended_at_eof = false;               // a last line without a line end was read
    bool in_line = false;                    // a character of the line has been taken, not yet its end

    // The number items of a list-directed read (see "Values read whole"
    // below): what the current item reads, the last two characters in the
    // order of the text, and whether the last one was given back (it comes
    // again next).
    ItemKind kind = ItemKind::other;
    int last = '\n';
    int before_last = '\n';
    bool given_back = false;
    int given_char = 0;  // the character given back, which comes again as the reader took it
    // Quoted text: the quote character of a text being read (0: none), and
    // the quote that has just closed one (a second one right after it
    // stands for the quote character inside the text).
    int quote = 0;
    int closed_quote = 0;
    bool count_star = false;  // the last character is the '*' after a repeat count
    korva::fio::ValueFault fault = korva::fio::ValueFault::none;  // of the item just read
    bool noted = false;                // the refused item has been noted
};
ReadGuard g_guard;

// Characters that end an item.
bool ends_item(int ch) { return korva::fio::is_blank(ch) || ch == '\n' || ch == ',' || ch == '/' || ch == EOF; }

// The characters of one item, the first kShownItem of them kept.
constexpr std::size_t kShownItem = 64;
struct Shown {
    char text[kShownItem] = {};
    std::size_t length = 0;  // characters taken (kept or not)
    long line = 0;           // the line of the read (see ReadLines) it began on

    std::string_view view() const { return {text, std::min(length, kShownItem)}; }
    bool cut() const { return length > kShownItem; }
    void add(int ch) {
        if (length < kShownItem) text[length] = static_cast<char>(ch);
        ++length;
    }
};

// The lines of an external list-directed read, as written, each with its
// number among the lines of the read (from 0), the first kShownLine
// characters of each kept.  A refusal shows the line of the item it
// refuses, and a reader that checks values after the read the line of the
// value it refuses (value_line, line_of_read).
constexpr std::size_t kShownLine = 256;
struct ReadLines {
    std::vector<std::string> lines{std::string()};  // the last one is the line the reader is in
    bool ended = false;  // the line end of the last one (or the end of the file) has been taken

    long current() const { return static_cast<long>(lines.size()) - 1; }
    void take(int ch) {
        if (ended) {
            lines.emplace_back();
            ended = false;
        }
        if (ch == '\n' || ch == EOF) {
            ended = true;
            return;
        }
        if (lines.back().size() < kShownLine) lines.back() += static_cast<char>(ch);
    }
    // The text of line `number` of the read (empty when it has none).
    std::string_view text_of(long number) const {
        if (number < 0 || number > current()) return {};
        return lines[static_cast<std::size_t>(number)];
    }
};
ReadLines g_lines;
long g_refused_line = -1;  // the line of the refused item; -1: none
// The last value of a list-directed read: whether it was given (not null),
// and the line of the item it came from (-1: none).
bool g_value_given = false;
long g_value_line = -1;

bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }

// The text of the item the list-directed reader is in or has just left, as
// a refusal shows it: its characters from the separator before it.  An
// item that begins with '(' (a complex value), or with a repeat count and
// '(', holds its blanks and commas up to its ')'.  The item before it is
// kept too: the reader takes the first character of the next item before
// it is done with one.
struct ItemText {
    Shown shown;
    Shown previous;      // the item before this one
    bool closed = true;  // a character that ends the item has followed them
    bool in_parentheses = false;
    bool count_so_far = false;  // the characters so far are digits after an optional sign
    int last_char = 0;

    std::string_view view() const { return shown.view(); }
    bool cut() const { return shown.cut(); }
    // Whether a '*' following the characters so far ends a repeat count.
    bool star_after_count() const { return count_so_far && is_digit(last_char); }
    // `ch` is the character as the reader takes it, `shown` as written.
    void follow(int ch, int shown_as) {
        if (ends_item(ch) && !(in_parentheses && (korva::fio::is_blank(ch) || ch == ','))) {
            closed = true;
            in_parentheses = false;
            return;
        }
        if (closed) {
            previous = shown;
            shown.length = 0;
            shown.line = g_lines.current();
            closed = false;
            in_parentheses = ch == '(';
            count_so_far = is_digit(ch) || ch == '+' || ch == '-';
        } else {
            count_so_far = count_so_far && is_digit(ch);
            if (ch == ')') in_parentheses = false;
            if (ch == '(' && last_char == '*') in_parentheses = true;  // "2*(1,2)"
        }
        last_char = ch;
        shown.add(shown_as);
    }
    // The item that the value the reader has just read came from: the one
    // it is in, unless the reader has already taken a character of the
    // next one (it looks past the blanks after a value).
    const Shown& of_last_value() const { return closed ? shown : previous; }
};
ItemText g_item;


korva::fio::RefusedValue g_refused;

// What a list-directed read gets in place of a byte above 0x7F.
constexpr int kRefusedChar = 0x01;

// After a CR read from the file: whether the line ends there (an LF or the
// end of the file follows).  The character after the CR stays unread.
bool line_ends_after_cr() {
    const int next = std::getc(f__cf);
    if (next == EOF) return true;
    std::ungetc(next, f__cf);
    return next == '\n';
}

// --- Values read whole ---
//
// The list-directed reader reads a number as far as its characters look
// like one, gives back the character that stopped it and leaves it to what
// comes next: "0x3" reads as 0 (and the next item begins at "x"), "1..2" as
// 1 and then .2.  It gives back only the character it has just taken: the
// first character of an item it is about to read, and the character after
// a number it has read.  So the guard follows the characters in the order
// of the text and looks at each one given back while a number item is
// read: a character given back after one that ends no item, and that ends
// no item itself, lies inside an item (the number stopped inside it, or
// began inside it after a quoted text), and the item is refused.  One that
// ends an item there ends the number, and an integer item must then be a
// whole number.  In a complex item "(re,im)" the parentheses bound its two
// numbers.
//
// A repeat count is the digits (after an optional sign) before the first
// '*' of an item.  The complex and the logical reader read the count's
// digits, give back the '*' and take it again; the real and integer reader
// take it at once.  The guard looks at the count as the '*' comes: it must
// be a whole number from 1 to the largest integer.  An item refused for its
// count is noted once the reader has taken it whole.
//
// The run time takes a real beyond the range of the reals as an infinity;
// such a value is refused with the item it was read from.

// Notes the refused item once it is whole (a character that ends it has
// come).
void note_refused_when_whole();

// Looks at the repeat count (the item so far) that the '*' coming ends.
void check_repeat_count() {
    if (g_item.cut()) {
        g_guard.fault = korva::fio::ValueFault::bad_repeat_count;
        return;
    }
    g_guard.fault = korva::fio::repeat_count_fault(g_item.view());
}

// Follows the character `ch` that the reader takes, the first time it
// takes it.  `raw` is the character as the file holds it (`ch` stands for
// it in the text the reader sees).
int follow(int ch, int raw) {
    ReadGuard& g = g_guard;
    if (g.external) g_lines.take(raw);
    g.before_last = g.last;
    g.last = ch;
    g.count_star = ch == '*' && !g_item.closed && g_item.star_after_count();
    if (g.count_star && g.kind != ItemKind::other && g.fault == korva::fio::ValueFault::none) check_repeat_count();
    g_item.follow(ch, raw);
    note_refused_when_whole();
    return ch;
}

// The blank rule: outside a quoted text a blank of any kind reaches the
// run time as ' '.  A quote opens a text where an item begins; the same
// quote closes it, and a second one right after that stands inside it.
int blank_rule(int ch) {
    ReadGuard& g = g_guard;
    const int closed_quote = std::exchange(g.closed_quote, 0);
    if (g.quote != 0) {
        if (ch == g.quote) {
            g.quote = 0;
            g.closed_quote = ch;
        }
        return ch;
    }
    if ((ch == '\'' || ch == '"') && (g_item.closed || ch == closed_quote)) {
        g.quote = ch;
        return ch;
    }
    return korva::fio::is_blank(ch) ? ' ' : ch;
}

// Gives `ch` back to the run time, which takes it again next.
void give_back(int ch) {
    g_guard.give_back(ch, f__cf);
    g_guard.given_back = true;
    g_guard.given_char = ch;
}

// The fault of an integer item that the reader took up to its separator.
korva::fio::ValueFault integer_fault() {
    const korva::fio::ValueFault fault = korva::fio::integer_item_fault(g_item.view());
    // An item too long to keep whole is no integer either way.
    if (g_item.cut() && fault == korva::fio::ValueFault::none) return korva::fio::ValueFault::beyond_integers;
    return fault;
}

// Notes the item that a number or logical read of `kind` fails on, as the
// item text stands: the fault the guard found, else the run time's own
// failure to read the item.  A byte above 0x7F is refused as such, not as a
// value.
// Notes `item` as the refused one, for `fault`.
void note_item(const Shown& item, korva::fio::ValueFault fault) {
    g_refused.fault = fault;
    g_refused.item.assign(item.view());
    if (item.cut()) g_refused.item += "...";
    g_refused_line = item.line;
}

void note_refused(ItemKind kind) {
    using korva::fio::ValueFault;
    if (g_guard.foreign || g_item.shown.length == 0) return;
    ValueFault fault = g_guard.fault;
    if (fault == ValueFault::none) {
        fault = kind == ItemKind::integer   ? ValueFault::not_whole
                : kind == ItemKind::logical ? ValueFault::not_a_logical
                                            : ValueFault::not_a_number;
    }
    note_item(g_item.shown, fault);
    g_guard.noted = true;
}

void note_refused_when_whole() {
    const ReadGuard& g = g_guard;
    if (g.fault != korva::fio::ValueFault::none && !g.noted && g_item.closed) note_refused(g.kind);
}

// Looks at the character `ch` the reader gives back.
void check_number_end(int ch) {
    using korva::fio::ValueFault;
    ReadGuard& g = g_guard;
    if (!is_number(g.kind) || g.fault != ValueFault::none) return;
    if (ch == '*' && g.count_star) return;  // the star of a repeat count, taken again next
    const bool complex = g.kind == ItemKind::complex;
    if (ends_item(g.before_last) || (complex && g.before_last == '(')) return;
    if (!ends_item(ch) && !(complex && ch == ')')) {
        g.fault = g.kind == ItemKind::integer ? ValueFault::not_whole : ValueFault::not_a_number;
    } else if (g.kind == ItemKind::integer) {
        g.fault = integer_fault();
    }
    // A character that ends the item has come before the one given back
    // (the reader goes on to the next item, whose first character replaces
    // this item's text); the rest of an item stopped inside is taken when
    // the read returns.
    note_refused_when_whole();
}

// The item that a real value of a list-directed read that has just ended
// came from, noted as beyond the reals: the item the reader is in when no
// character of the next item has come yet, else the one before it.
void note_beyond_reals() {
    g_guard.fault = korva::fio::ValueFault::beyond_reals;
    g_guard.noted = true;
    if (g_guard.foreign) return;
    note_item(g_item.of_last_value(), g_guard.fault);
}

int guarded_give_back(int ch, FILE* f) {
    check_number_end(ch);
    g_guard.given_back = true;
    g_guard.given_char = ch;
    return g_guard.give_back(ch, f);
}

int guarded_list_char() {
    const int ch = g_guard.source();
    // A character given back comes again as the reader took it (a read
    // from a text takes it from the text again, as written).
    if (g_guard.given_back) {
        g_guard.given_back = false;
        return g_guard.given_char;
    }
    if (ch == '\r' && g_guard.external && line_ends_after_cr()) {
        const int lf = std::getc(f__cf);  // the LF, taken as the end of the line
        g_guard.in_line = false;
        const int end = lf == EOF ? '\n' : lf;
        return follow(end, end);
    }
    // The end of the file after some characters of a line: the end of a
    // last line written without a line end (which the reader takes as the
    // end of the value it reads).
    if (ch == EOF && g_guard.external && g_guard.in_line) g_guard.ended_at_eof = true;
    if (g_guard.external) g_guard.in_line = ch != '\n' && ch != EOF;
    // Bytes above 0x7F come as 128..255 from a file, and sign-extended from
    // a text (0xFF then reads as the end of the file).
    if (ch > 0x7F || ch < EOF) {
        g_guard.foreign = true;
        return follow(kRefusedChar, ch);
    }
    return follow(ch == EOF ? ch : blank_rule(ch), ch);
}

// Takes the rest of the line the reader is in (of a file), so that a
// refusal can show the line of the item it refuses whole; its line end is
// given back, for the run time to end the record there.
void take_rest_of_line() {
    ReadGuard& g = g_guard;
    if (!g.external || g_lines.ended) return;
    for (;;) {
        int ch = g.source();
        const bool again = std::exchange(g.given_back, false);  // taken before
        if (again) ch = g.given_char;
        if (ch == '\r' && line_ends_after_cr()) ch = std::getc(f__cf) == EOF ? EOF : '\n';
        if (ch == '\n' || ch == EOF) {
            g_lines.take(ch);
            // The end of the file after some characters of a line: a last
            // line written without a line end.
            if (ch == EOF && g.in_line) g.ended_at_eof = true;
            g.in_line = false;
            if (ch == EOF) return;
            give_back(ch);
            return;
        }
        g.in_line = true;
        if (!again) g_lines.take(ch);
    }
}

// The line of the refused item, once the read has failed.
void note_refused_line() {
    if (g_refused.fault != korva::fio::ValueFault::none && g_guard.external) {
        g_refused.line.assign(g_lines.text_of(g_refused_line));
    }
}

// Takes the rest of the item the reader is in, so that a refusal can show
// it whole; the separator after it is given back (the end of the line stays
// to end the record).
void take_rest_of_item() {
    int ch = 0;
    while (!g_item.closed) ch = guarded_list_char();
    if (ch == 0) return;
    give_back(ch);
}

// The run time's failure of a transfer: the rest of a number item it
// failed on is taken first, then the run time passes over the rest of the
// record as it does.
int guarded_end_on_error() {
    if (g_guard.kind != ItemKind::other) {
        take_rest_of_item();
        take_rest_of_line();
    }
    return g_guard.end_on_error != nullptr ? g_guard.end_on_error() : 0;
}

int guarded_formatted_char() {
    const int ch = g_guard.source();
    if (ch == '\r' && line_ends_after_cr()) {
        --f__recpos;  // the CR is no character of the record
        return '\n';  // the LF stays to be read, as the run time leaves it
    }
    // The end of the file after some characters of a record: the end of a
    // last line written without a line end.
    if (ch == EOF && f__recpos > 0) {
        g_guard.ended_at_eof = true;
        g_guard.in_line = false;
        return '\n';
    }
    g_guard.in_line = ch != '\n' && ch != EOF;
    return ch;
}

// Puts the guard in front of the character source that the start routine
// of a read has just set.
void guard_list_read(bool external) {
    g_guard = ReadGuard{};
    g_guard.source = l_getc;
    g_guard.give_back = l_ungetc;
    g_guard.end_on_error = f__doend;
    g_guard.external = external;
    g_item = ItemText{};
    g_lines = ReadLines{};
    l_getc = guarded_list_char;
    l_ungetc = guarded_give_back;
    f__doend = guarded_end_on_error;
}

// Puts the run time's own failure routine back when a list-directed read
// ends (other transfers rely on the one their start routine sets).
void unguard_list_read() {
    if (f__doend == guarded_end_on_error) f__doend = g_guard.end_on_error;
}

void guard_formatted_read() {
    g_guard = ReadGuard{};
    g_guard.source = f__getn;
    g_guard.external = true;
    f__getn = guarded_formatted_char;
}

}  // namespace

namespace korva::fio {

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        locale_t prev = uselocale(c_locale());
        f_init();
        uselocale(prev);
    });
}

IoStatus open(int unit, std::string_view name, OpenMode mode) {
    init();
    if (unit < 0 || unit > kMaxUnit || unit == kConsoleIn || unit == kConsoleOut) return IoStatus::error;
    if (runtime_unit(unit) != 0) close(unit);
    const int ru = units().take_runtime_unit();
    if (ru == 0) return IoStatus::error;
    std::string fname(rtrim(name));
    // Files to read must be plain files (a directory reads as empty, and a
    // device or a pipe could be read for ever); no mode opens a directory.
    struct stat st {};
    const bool exists = ::stat(fname.c_str(), &st) == 0;
    const bool refused = exists && (S_ISDIR(st.st_mode) || (mode == OpenMode::existing && !S_ISREG(st.st_mode)));
    // No file name holds a NUL: the system would take the name as cut there
    // and open another file.
    if (fname.empty() || refused || fname.find('\0') != std::string::npos) {
        units().runtime_used[ru] = false;
        return IoStatus::error;
    }
    char sta_old[] = "old", sta_new[] = "new", sta_unknown[] = "unknown";
    char fm[] = "formatted", acc[] = "sequential";
    f2c_olist o{};
    o.oerr = 1;
    o.ounit = ru;
    o.ofnm = fname.data();
    o.ofnmlen = static_cast<f2c_int>(fname.size());
    o.osta = mode == OpenMode::existing ? sta_old : mode == OpenMode::create_new ? sta_new : sta_unknown;
    o.oacc = acc;
    o.ofm = fm;
    locale_t prev = uselocale(c_locale());
    const f2c_int rc = f_open(&o);
    uselocale(prev);
    if (rc != 0) {
        units().runtime_used[ru] = false;
        return IoStatus::error;
    }
    units().runtime_of[static_cast<std::size_t>(unit)] = ru;
    units().name_of[static_cast<std::size_t>(unit)] = fname;
    units().unterminated[static_cast<std::size_t>(unit)] = nullptr;
    units().read_from[static_cast<std::size_t>(unit)] = nullptr;
    return IoStatus::ok;
}

IoStatus close(int unit) {
    const int ru = runtime_unit(unit);
    if (ru == 0 || unit == kConsoleIn || unit == kConsoleOut) return IoStatus::ok;
    IoStatus st = IoStatus::ok;
    FILE*& stream = units().written[static_cast<std::size_t>(unit)];
    // The run time closes without looking at the outcome of its last flush.
    if (stream != nullptr && (std::fflush(stream) != 0 || std::ferror(stream) != 0)) st = IoStatus::error;
    stream = nullptr;
    f2c_cllist c{};
    c.cerr = 1;
    c.cunit = ru;
    f_clos(&c);
    units().runtime_used[ru] = false;
    units().runtime_of[static_cast<std::size_t>(unit)] = 0;
    units().name_of[static_cast<std::size_t>(unit)].clear();
    units().unterminated[static_cast<std::size_t>(unit)] = nullptr;
    units().read_from[static_cast<std::size_t>(unit)] = nullptr;
    return st;
}

namespace {

// Puts `f` at the start of its last line, which has no line end: just after
// the last line end of the file, or at its start.
IoStatus seek_last_line(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return IoStatus::error;
    long end = std::ftell(f);
    long start = 0;
    char chunk[512];
    while (end > 0 && start == 0) {
        const long from = end > static_cast<long>(sizeof chunk) ? end - static_cast<long>(sizeof chunk) : 0;
        const auto n = static_cast<std::size_t>(end - from);
        if (std::fseek(f, from, SEEK_SET) != 0 || std::fread(chunk, 1, n, f) != n) return IoStatus::error;
        for (std::size_t k = n; k > 0; --k) {
            if (chunk[k - 1] == '\n') {
                start = from + static_cast<long>(k);
                break;
            }
        }
        end = from;
    }
    return std::fseek(f, start, SEEK_SET) == 0 ? IoStatus::ok : IoStatus::error;
}

}  // namespace

IoStatus backspace(int unit) {
    const int ru = runtime_unit(unit);
    if (ru == 0) return IoStatus::error;
    f2c_alist a{};
    a.aerr = 1;
    a.aunit = ru;
    FILE*& unterminated = units().unterminated[static_cast<std::size_t>(unit)];
    if (unterminated == nullptr) return status_of(f_back(&a));
    // The run time only takes back the end of the file it met there.
    FILE* f = std::exchange(unterminated, nullptr);
    const IoStatus st = status_of(f_back(&a));
    return st == IoStatus::ok ? seek_last_line(f) : st;
}

bool is_open(int unit) { return runtime_unit(unit) != 0; }

std::string name_of(int unit) {
    if (!is_open(unit)) return {};
    return units().name_of[static_cast<std::size_t>(unit)];
}

long position(int unit) {
    if (!is_open(unit) || unit == kConsoleIn || unit == kConsoleOut) return -1;
    FILE* f = units().read_from[static_cast<std::size_t>(unit)];
    return f == nullptr ? 0 : std::ftell(f);
}

void close_all() {
    for (int u = 0; u <= kMaxUnit; ++u) {
        if (u != kConsoleIn && u != kConsoleOut && runtime_unit(u) != 0) close(u);
    }
    flush_console();
}

void flush_console() {
    std::fflush(stdout);
    std::fflush(stderr);
}

namespace {
int g_console_rows = 0;  // ConsoleRows alive
}  // namespace

ConsoleRows::ConsoleRows() { ++g_console_rows; }
ConsoleRows::~ConsoleRows() { --g_console_rows; }

// --- Transfer ---

Transfer::Transfer(Kind kind, int unit, IoStatus start, void* saved_locale)
    : kind_(kind), unit_(unit), status_(start), active_(start == IoStatus::ok), saved_locale_(saved_locale) {}

Transfer::Transfer(Transfer&& o) noexcept
    : kind_(o.kind_), unit_(o.unit_), status_(o.status_), active_(o.active_), saved_locale_(o.saved_locale_) {
    o.active_ = false;
    o.kind_ = Kind::none;
    o.saved_locale_ = nullptr;
}

Transfer::~Transfer() { finish(); }

namespace {

// How a transfer started, and the locale to put back when it ends (null:
// none).
struct Started {
    IoStatus status = IoStatus::error;
    void* saved_locale = nullptr;
};

// Calls the run time's `start` under the "C" locale, which stays in force
// for the transfer when it has started.
template <typename Start>
Started under_c_locale(Start start) {
    void* saved = uselocale(c_locale());
    const IoStatus st = status_of(start());
    if (st == IoStatus::ok) return {st, saved};
    uselocale(static_cast<locale_t>(saved));
    return {st, nullptr};
}

void forget_refused_value() {
    g_refused.fault = ValueFault::none;
    g_refused.item.clear();
    g_refused.line.clear();
    g_refused_line = -1;
    g_value_given = false;
    g_value_line = -1;
}

// Starts an external transfer on the run-time unit of `unit`.
template <typename Start>
Started begin_external(int unit, const char* fmt, Start start) {
    init();
    const int ru = runtime_unit(unit);
    if (ru == 0) return {};
    units().unterminated[static_cast<std::size_t>(unit)] = nullptr;
    g_format = fmt != nullptr ? fmt : "";
    g_external = f2c_cilist{};
    g_external.cierr = 1;
    g_external.ciend = 1;
    g_external.ciunit = ru;
    g_external.cifmt = fmt != nullptr ? g_format.data() : nullptr;
    return under_c_locale([&] { return start(&g_external); });
}

}  // namespace

Transfer Transfer::write_fmt(int unit, const char* fmt) {
    const Started s = begin_external(unit, fmt, s_wsfe);
    return Transfer(Kind::write_fmt, unit, s.status, s.saved_locale);
}

Transfer Transfer::read_fmt(int unit, const char* fmt) {
    forget_refused_value();
    const Started s = begin_external(unit, fmt, s_rsfe);
    if (s.status == IoStatus::ok) guard_formatted_read();
    return Transfer(Kind::read_fmt, unit, s.status, s.saved_locale);
}

Transfer Transfer::write_list(int unit) {
    const Started s = begin_external(unit, nullptr, s_wsle);
    return Transfer(Kind::write_list, unit, s.status, s.saved_locale);
}

Transfer Transfer::read_list(int unit) {
    forget_refused_value();
    const Started s = begin_external(unit, nullptr, s_rsle);
    if (s.status == IoStatus::ok) guard_list_read(true);
    return Transfer(Kind::read_list, unit, s.status, s.saved_locale);
}

Transfer Transfer::read_list_from(std::string_view text) {
    init();
    forget_refused_value();
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
        return Transfer(Kind::read_internal, -1, IoStatus::error, nullptr);
    }
    g_record.assign(text.begin(), text.end());
    if (g_record.empty()) g_record.push_back(' ');
    g_internal = f2c_icilist{};
    g_internal.icierr = 1;
    g_internal.iciend = 1;
    g_internal.iciunit = g_record.data();
    g_internal.icifmt = nullptr;
    g_internal.icirlen = static_cast<f2c_int>(g_record.size());
    g_internal.icirnum = 1;
    const Started s = under_c_locale([] { return s_rsli(&g_internal); });
    if (s.status == IoStatus::ok) guard_list_read(false);
    return Transfer(Kind::read_internal, -1, s.status, s.saved_locale);
}

namespace {

ItemKind guarded_kind(int type) {
    switch (type) {
        case kTyInteger: return ItemKind::integer;
        case kTyDouble: return ItemKind::real;
        case kTyDoubleComplex: return ItemKind::complex;
        case kTyLogical: return ItemKind::logical;
        default: return ItemKind::other;
    }
}

// The reals of one value of `kind` at `p`: one, two for a complex value,
// none for other kinds.
struct Reals {
    double v[2] = {0.0, 0.0};
    Reals(ItemKind kind, const char* p) {
        if (kind == ItemKind::real) std::memcpy(v, p, sizeof(double));
        if (kind == ItemKind::complex) std::memcpy(v, p, 2 * sizeof(double));
    }
    bool finite() const { return std::isfinite(v[0]) && std::isfinite(v[1]); }
    bool operator==(const Reals& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};

// Reads the `count` number or logical items of one list entry one at a
// time, so that each is looked at as it ends; stops at the first that
// fails.  A real that the run time took as an infinity is refused with its
// item (a null value leaves its place as it was).
f2c_int read_guarded(ItemKind kind, int type, int count, char* p, Len len) {
    f2c_int rc = 0;
    for (int k = 0; k < count && rc == 0 && g_guard.fault == korva::fio::ValueFault::none; ++k) {
        char* place = p + static_cast<std::ptrdiff_t>(k) * len;
        const Reals before(kind, place);
        g_guard.kind = kind;
        f2c_int one = 1;
        f2c_int ty = type;
        rc = do_lio(&ty, &one, place, len);
        g_guard.kind = ItemKind::other;
        g_value_given = rc == 0 && f__ltype != 0;
        g_value_line = g_guard.external ? g_item.of_last_value().line : -1;
        const Reals after(kind, place);
        if (rc == 0 && g_guard.fault == korva::fio::ValueFault::none && !after.finite() && !(after == before)) {
            note_beyond_reals();
        }
    }
    return rc;
}

}  // namespace

Transfer& Transfer::item(int type, int count, void* p, Len len) {
    if (!active_ || count <= 0) return *this;
    f2c_int rc = 0;
    char* ptr = static_cast<char*>(p);
    const bool list_read = kind_ == Kind::read_list || kind_ == Kind::read_internal;
    const ItemKind guarded = list_read ? guarded_kind(type) : ItemKind::other;
    if (kind_ == Kind::write_fmt || kind_ == Kind::read_fmt) {
        f2c_int n = count;
        rc = do_fio(&n, ptr, len);
    } else if (guarded != ItemKind::other) {
        rc = read_guarded(guarded, type, count, ptr, len);
    } else {
        f2c_int n = count;
        f2c_int ty = type;
        rc = do_lio(&ty, &n, ptr, len);
    }
    if (rc != 0) {
        status_ = status_of(rc);
        active_ = false;  // the run time has abandoned the statement
        if (list_read) unguard_list_read();
        if (saved_locale_ != nullptr) {
            uselocale(static_cast<locale_t>(saved_locale_));
            saved_locale_ = nullptr;
        }
    }
    // A number or logical item the run time could not read (it has taken
    // the rest of the item on failing).
    if (rc > 0 && guarded != ItemKind::other) {
        note_refused(guarded);
        note_refused_line();
    }
    // A number item not read whole, a repeat count refused, a real beyond
    // the reals: the statement is ended there and the transfer fails (the
    // item's place holds what the run time made of it).
    if (rc == 0 && guarded != ItemKind::other && g_guard.fault != ValueFault::none) {
        // The reader stopped inside the item (or, after a refused count,
        // inside the value): the rest of it is taken to show it whole.
        if (!g_guard.noted) {
            take_rest_of_item();
            note_refused(guarded);
        }
        take_rest_of_line();
        note_refused_line();
        finish();
        status_ = IoStatus::error;
        return *this;
    }
    // A real that overflowed to infinity is no value (the run time refuses
    // "Inf" and "NaN" texts but takes 1e309 as an infinity).
    const bool reading = kind_ == Kind::read_fmt || kind_ == Kind::read_list || kind_ == Kind::read_internal;
    if (rc == 0 && reading && (type == kTyDouble || type == kTyDoubleComplex)) {
        const int reals = type == kTyDoubleComplex ? 2 * count : count;
        const double* v = static_cast<const double*>(p);
        if (!std::all_of(v, v + reals, [](double x) { return std::isfinite(x); })) {
            finish();
            status_ = IoStatus::error;
            return *this;
        }
    }
    // A byte the list-directed reader must not see: the statement is ended
    // and the transfer fails, whatever the run time made of the rest.
    if (g_guard.foreign && (kind_ == Kind::read_list || kind_ == Kind::read_internal)) {
        finish();
        status_ = IoStatus::error;
    }
    return *this;
}

Transfer& Transfer::put(const Out& o) {
    // Values are copied so that temporaries can be passed.
    switch (o.kind) {
        case Out::Kind::integer: {
            Int v = o.i;
            return item(kTyInteger, 1, &v, sizeof v);
        }
        case Out::Kind::logical: {
            Logical v = o.i;
            return item(kTyLogical, 1, &v, sizeof v);
        }
        case Out::Kind::real: {
            double v = o.d;
            return item(kTyDouble, 1, &v, sizeof v);
        }
        case Out::Kind::complex: {
            Complex v = o.c;
            if (kind_ == Kind::write_fmt) {  // a complex value is two real items
                return item(kTyDouble, 2, &v, sizeof(double));
            }
            return item(kTyDoubleComplex, 1, &v, sizeof(double));
        }
        case Out::Kind::text: {
            // A message shows the characters that do not print by their
            // names (a value read from a damaged file may hold any byte).
            const bool to_console = unit_ == kConsoleOut && (kind_ == Kind::write_fmt || kind_ == Kind::write_list);
            if (to_console && holds_console_control(o.s)) {
                std::string shown = console_text(o.s);
                return item(kTyChar, 1, shown.data(), static_cast<Len>(shown.size()));
            }
            return item(kTyChar, 1, const_cast<char*>(o.s.data()), static_cast<Len>(o.s.size()));
        }
    }
    return *this;
}

Transfer& Transfer::get(const In& x) {
    switch (x.kind) {
        case In::Kind::integer:
            return item(kTyInteger, 1, x.p, sizeof(Int));
        case In::Kind::logical:
            return item(kTyLogical, 1, x.p, sizeof(Logical));
        case In::Kind::real:
            return item(kTyDouble, 1, x.p, sizeof(double));
        case In::Kind::complex:
            if (kind_ == Kind::read_fmt) return item(kTyDouble, 2, x.p, sizeof(double));
            return item(kTyDoubleComplex, 1, x.p, sizeof(double));
        case In::Kind::text:
            return item(kTyChar, 1, x.p, x.len);
    }
    return *this;
}

Transfer& Transfer::put_array(const double* p, int n) {
    return item(kTyDouble, n, const_cast<double*>(p), sizeof(double));
}
Transfer& Transfer::put_array(const Int* p, int n) { return item(kTyInteger, n, const_cast<Int*>(p), sizeof(Int)); }
Transfer& Transfer::put_logicals(const Logical* p, int n) {
    return item(kTyLogical, n, const_cast<Logical*>(p), sizeof(Logical));
}
Transfer& Transfer::put_array(const Complex* p, int n) {
    if (kind_ == Kind::write_fmt) return item(kTyDouble, 2 * n, const_cast<Complex*>(p), sizeof(double));
    // The list-directed run time steps from one element to the next by the
    // length passed: a whole complex value.
    return item(kTyDoubleComplex, n, const_cast<Complex*>(p), sizeof(Complex));
}
Transfer& Transfer::get_array(double* p, int n) { return item(kTyDouble, n, p, sizeof(double)); }
Transfer& Transfer::get_array(Int* p, int n) { return item(kTyInteger, n, p, sizeof(Int)); }
Transfer& Transfer::get_logicals(Logical* p, int n) { return item(kTyLogical, n, p, sizeof(Logical)); }
Transfer& Transfer::get_array(Complex* p, int n) {
    if (kind_ == Kind::read_fmt) return item(kTyDouble, 2 * n, p, sizeof(double));
    return item(kTyDoubleComplex, n, p, sizeof(Complex));
}

IoStatus Transfer::finish() {
    if (active_) {
        f2c_int rc = 0;
        const bool writing = kind_ == Kind::write_fmt || kind_ == Kind::write_list;
        FILE* stream = writing ? f__cf : nullptr;
        switch (kind_) {
            case Kind::write_fmt: rc = e_wsfe(); break;
            case Kind::read_fmt:
                rc = e_rsfe();
                // The end of the file met while passing over the columns of
                // a line beyond the format's: the end of a last line without
                // a line end.
                if (rc < 0 && g_guard.in_line && status_ == IoStatus::ok) g_guard.ended_at_eof = true;
                // The run time ends a record that the end of the file ended
                // with the end of the file; the next read reports that.
                if (rc < 0 && g_guard.ended_at_eof) rc = 0;
                break;
            case Kind::write_list: rc = e_wsle(); break;
            case Kind::read_list:
                // The rest of the line the last item stands in is passed
                // over: taken through the guard, so that the lines of the
                // read are whole (line_of_read).
                if (status_ == IoStatus::ok) take_rest_of_line();
                rc = e_rsle();
                // The end of the file met while passing over the rest of a
                // line whose items were all read (after a slash, say): the
                // end of a last line without a line end.
                if (rc < 0 && g_guard.in_line && status_ == IoStatus::ok) g_guard.ended_at_eof = true;
                if (rc < 0 && g_guard.ended_at_eof) rc = 0;
                break;
            case Kind::read_internal: rc = e_rsli(); break;
            case Kind::none: break;
        }
        if (kind_ == Kind::read_list || kind_ == Kind::read_internal) unguard_list_read();
        active_ = false;
        if (rc != 0) status_ = status_of(rc);
        const bool read_external = kind_ == Kind::read_fmt || kind_ == Kind::read_list;
        if (read_external && unit_ >= 0 && unit_ <= kMaxUnit) {
            units().read_from[static_cast<std::size_t>(unit_)] = f__cf;
            if (g_guard.ended_at_eof) units().unterminated[static_cast<std::size_t>(unit_)] = f__cf;
        }
        if (g_guard.foreign && (kind_ == Kind::read_list || kind_ == Kind::read_internal)) status_ = IoStatus::error;
        if (stream != nullptr) {
            if (unit_ >= 0 && unit_ <= kMaxUnit) units().written[static_cast<std::size_t>(unit_)] = stream;
            if (unit_ == kConsoleOut && g_console_rows == 0) std::fflush(stream);
            // The stream keeps its error mark once a buffered write failed.
            if (status_ == IoStatus::ok && std::ferror(stream) != 0) status_ = IoStatus::error;
        }
    }
    if (saved_locale_ != nullptr) {
        uselocale(static_cast<locale_t>(saved_locale_));
        saved_locale_ = nullptr;
    }
    return status_;
}

// --- One-statement helpers ---

IoStatus write_fmt(int unit, const char* fmt, OutList items) {
    Transfer t = Transfer::write_fmt(unit, fmt);
    for (const Out& o : items) t.put(o);
    return t.finish();
}

IoStatus read_fmt(int unit, const char* fmt, InList items) {
    Transfer t = Transfer::read_fmt(unit, fmt);
    for (const In& x : items) t.get(x);
    return t.finish();
}

IoStatus write_list(int unit, OutList items) {
    Transfer t = Transfer::write_list(unit);
    for (const Out& o : items) t.put(o);
    return t.finish();
}

IoStatus read_list(int unit, InList items) {
    Transfer t = Transfer::read_list(unit);
    for (const In& x : items) t.get(x);
    return t.finish();
}

IoStatus read_line(int unit, char* dst, Len n) {
    const std::string fmt = "(A" + std::to_string(n) + ")";
    Transfer t = Transfer::read_fmt(unit, fmt.c_str());
    t.get(In::text(dst, n));
    return t.finish();
}

IoStatus read_list_from(std::string_view text, InList items) {
    Transfer t = Transfer::read_list_from(text);
    for (const In& x : items) t.get(x);
    return t.finish();
}

bool last_value_given() { return g_value_given; }

long value_line() { return g_value_line < 0 ? 0 : g_value_line + 1; }

std::string line_of_read(long number) { return std::string(g_lines.text_of(number - 1)); }

const RefusedValue& refused_value() { return g_refused; }

std::string refused_value_text(std::string_view what) {
    if (g_refused.fault == ValueFault::none) return {};
    return std::string(what) + " " + visible(g_refused.item) + " " + std::string(fault_phrase(g_refused.fault)) + ".";
}

bool format_record_into(const char* fmt, OutList items, std::span<char> record) {
    init();
    if (record.empty()) return false;
    std::fill(record.begin(), record.end(), ' ');
    f2c_icilist ic{};
    ic.icierr = 1;
    ic.iciend = 1;
    ic.iciunit = record.data();
    ic.icifmt = const_cast<char*>(fmt);  // the run time only reads the format
    ic.icirlen = static_cast<f2c_int>(record.size());
    ic.icirnum = 1;
    locale_t prev = uselocale(c_locale());
    f2c_int rc = s_wsfi(&ic);
    for (const Out& o : items) {
        if (rc != 0) break;
        f2c_int one = 1;
        switch (o.kind) {
            case Out::Kind::integer:
            case Out::Kind::logical: {
                Int v = o.i;
                rc = do_fio(&one, reinterpret_cast<char*>(&v), sizeof v);
                break;
            }
            case Out::Kind::real: {
                double v = o.d;
                rc = do_fio(&one, reinterpret_cast<char*>(&v), sizeof v);
                break;
            }
            case Out::Kind::complex: {
                Complex v = o.c;
                f2c_int two = 2;
                rc = do_fio(&two, reinterpret_cast<char*>(&v), sizeof(double));
                break;
            }
            case Out::Kind::text:
                rc = do_fio(&one, const_cast<char*>(o.s.data()), static_cast<f2c_int>(o.s.size()));
                break;
        }
    }
    if (rc == 0) rc = e_wsfi();
    uselocale(prev);
    return rc == 0;
}

std::string format_record(const char* fmt, OutList items, int width) {
    if (width <= 0) return {};
    std::string rec(static_cast<std::size_t>(width), ' ');
    if (!format_record_into(fmt, items, rec)) return {};
    return rec;
}

}  // namespace korva::fio
