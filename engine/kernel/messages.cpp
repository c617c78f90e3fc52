// Numbered console messages, the count of bad console answers, and the last
// line read for the line and transformer readers.
//
// outmsg_: reads its arguments only; prints on io_.IUOUT; ends the run
//          through the abort routine ("OUTMSG", mode 0) for fatal numbers.
// errhan_: writes misses_.NMISS.
// getdum_: reads fnames_.LASTLINE.

#include "kernel/messages.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "lines/records.h"
#include "network/records.h"

namespace korva::msg {
namespace {

// Turns a message number and its fixed set of arguments into console output. outmsg_ packs the
// arguments into Args and calls show, which picks a text with text_number, prints it through
// write_text and then adds the ending chosen by tail_of. To fill a text, FormatScanner lists the
// data descriptors of its format, values_of picks a source for each one, and write_values feeds
// them to the transfer in that order. show only reports that the run must end; outmsg_ makes the
// abort call. errhan_ goes through outmsg_ as well, choosing its second message by the count in
// misses_.NMISS.
constexpr int kTextLen = 72;

bool in(Int n, Int lo, Int hi) { return n >= lo && n <= hi; }

bool one_of(Int n, std::initializer_list<Int> list) { return std::find(list.begin(), list.end(), n) != list.end(); }

// --- Format scan ---

// Recursive descent over a format text: literals, positioning, scale and
// sign controls are skipped, data edit descriptors are listed.
class FormatScanner {
public:
    explicit FormatScanner(std::string_view s) : s_(s) {}

    // Succeeds only if the outer parentheses close and nothing but blanks follows them.
    // "(I5,F8.2)" gives an integer of width 5 and a real of width 8.
    std::optional<std::vector<Descriptor>> scan() {
        std::vector<Descriptor> out;
        skip_blanks();
        if (!eat('(') || !group(out)) return std::nullopt;
        skip_blanks();
        if (p_ != s_.size()) return std::nullopt;
        return out;
    }

private:
    // Only a view is held, so the format text must outlive the scanner.
    std::string_view s_;
    std::size_t p_ = 0;

    // Moves p_ past blanks before looking, so after a result other than '\0' p_ stands on that
    // very character and a plain ++p_ consumes it. '\0' means the text has run out.
    char peek() {
        skip_blanks();
        return p_ < s_.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(s_[p_]))) : '\0';
    }
    void skip_blanks() {
        while (p_ < s_.size() && s_[p_] == ' ') ++p_;
    }
    // Pass c in lower case, since peek folds the text to lower case. On a mismatch only blanks
    // have been passed.
    bool eat(char c) {
        if (peek() != c) return false;
        ++p_;
        return true;
    }
    bool digit() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }
    // Gives 0 when no digit is next, which data relies on to detect a missing width. Blanks
    // between digits are skipped, so "1 2" reads as 12.
    int number() {
        int v = 0;
        while (digit()) {
            v = v * 10 + (s_[p_] - '0');
            ++p_;
        }
        return v;
    }

    // A literal between apostrophes or quotes; the quote doubled stands for
    // itself.
    bool literal(char quote) {
        // Steps over the opening quote. From here the text is read directly and not through peek,
        // because blanks inside a literal are part of it.
        ++p_;
        while (p_ < s_.size()) {
            if (s_[p_] == quote) {
                // A doubled quote does not close the literal: in 'DON''T' the scan jumps over both
                // middle quotes and ends at the last one.
                if (p_ + 1 < s_.size() && s_[p_ + 1] == quote) {
                    p_ += 2;
                    continue;
                }
                ++p_;
                return true;
            }
            ++p_;
        }
        return false;
    }

    // The items of a group up to and including its closing parenthesis.
    bool group(std::vector<Descriptor>& out) {
        // The opening parenthesis is already consumed on entry. Each pass handles one item or
        // separator; false means malformed and is passed up through all nested groups.
        for (;;) {
            const char c = peek();
            if (c == '\0') return false;
            if (c == ')') {
                ++p_;
                return true;
            }
            // Separators carry no value and are not checked for position, so items may also follow
            // each other without a comma.
            if (c == ',' || c == '/' || c == ':') {
                ++p_;
                continue;
            }
            if (c == '\'' || c == '"') {
                if (!literal(c)) return false;
                continue;
            }
            if (c == '+' || c == '-') {  // signed scale factor
                ++p_;
                if (!digit()) return false;
                number();
                if (!eat('p')) return false;
                continue;
            }
            // An item without a leading count is taken once.
            int repeat = 1;
            if (digit()) {
                repeat = number();
                const char d = peek();
                if (d == 'h') {  // Hollerith literal of `repeat` characters
                    // Steps just past the h so that blanks count as characters: 5HA B,C skips
                    // exactly "A B,C". The length test keeps p_ inside the text.
                    ++p_;
                    if (s_.size() - p_ < static_cast<std::size_t>(repeat)) return false;
                    p_ += static_cast<std::size_t>(repeat);
                    continue;
                }
                // Here the number belongs to the control itself and is no repeat count. In 1PE12.4
                // the 1P is dropped and the next pass reads E12.4 as a single descriptor.
                if (d == 'x' || d == 'p' || d == '/') {
                    ++p_;
                    continue;
                }
            }
            if (eat('(')) {
                // The group is scanned once into its own list and then copied, which keeps the
                // order in which values are taken: 2(I3,F5.1) becomes integer, real, integer,
                // real.
                std::vector<Descriptor> inner;
                if (!group(inner)) return false;
                for (int k = 0; k < repeat; ++k) out.insert(out.end(), inner.begin(), inner.end());
                continue;
            }
            if (!item(repeat, out)) return false;
        }
    }

    // One edit descriptor that is not a literal or a group.
    bool item(int repeat, std::vector<Descriptor>& out) {
        const char c = peek();
        // Consumes the letter before the switch, so each case starts at whatever follows it.
        ++p_;
        switch (c) {
            case 'x':
                return true;
            case 't':
                // Covers T, TL and TR, all of which need a number after them.
                if (peek() == 'l' || peek() == 'r') ++p_;
                if (!digit()) return false;
                number();
                return true;
            case 's':
                if (peek() == 'p' || peek() == 's') ++p_;
                return true;
            case 'b':
                if (peek() != 'n' && peek() != 'z') return false;
                ++p_;
                return true;
            case 'i':
                return data(Descriptor::Kind::integer, repeat, false, out);
            case 'f':
                return data(Descriptor::Kind::real, repeat, false, out);
            case 'e':
            case 'd':
            case 'g':
                return data(Descriptor::Kind::real, repeat, true, out);
            case 'a':
                return data(Descriptor::Kind::text, repeat, false, out);
            case 'l':
                return data(Descriptor::Kind::logical, repeat, false, out);
            default:
                return false;
        }
    }

    // Reads what follows the letter, as in F8.2 or E12.4E3. Decimals and exponent digits are
    // checked for presence but not kept; only the width is stored, and only a text descriptor may
    // lack it.
    bool data(Descriptor::Kind kind, int repeat, bool exponent, std::vector<Descriptor>& out) {
        const int width = number();
        if (kind != Descriptor::Kind::text && width == 0) return false;
        if (eat('.')) {
            if (!digit()) return false;
            number();
        }
        if (exponent && peek() == 'e') {
            ++p_;
            if (!digit()) return false;
            number();
        }
        for (int k = 0; k < repeat; ++k) out.push_back({kind, width});
        return true;
    }
};

// --- Values ---

using Src = Value::Source;

// Texts whose values are not simply I1, I2, I3, R1, R2 and the text in the
// order of their descriptors.
struct Override {
    // These are text numbers, as returned by text_number, not message numbers: messages 208 to 213
    // all use the entry for 214.
    std::initializer_list<Int> numbers;
    std::initializer_list<Value> values;
};

// Each row must match its format text in the count and kinds of descriptors. If it does not,
// values_of returns nothing and write_text fails without printing the text, so change a text and
// its row together.
const Override kOverrides[] = {
    {{20}, {{Src::text, 15}}},                                // a file name
    {{103, 106, 107, 457, 458}, {{Src::text, 10}}},           // a file name
    {{104}, {{Src::i1}, {Src::i1}}},                          // the channel limit, twice
    {{207}, {{Src::text, 3}, {Src::r1}, {Src::i1}}},          // "MAX" or "MIN", value, run
    {{214}, {{Src::text, 32}}},                               // snapshot file name
    {{215}, {{Src::text, kTextLen}}},                         // a whole line
    {{217}, {{Src::text, 53}}},                               // screen plot row
    {{218}, {{Src::r1}, {Src::text, 53}}},                    // time and plot row
    {{234, 235, 236, 237}, {{Src::text, 20}}},                // a file name
    {{249, 412, 413, 414}, {{Src::r1_rounded}, {Src::i1}, {Src::i2}, {Src::i3}}},  // subsystem, buses
    {{403}, {{Src::text, 6}, {Src::text, 6}}},                // routine name, twice
    {{406}, {{Src::i1}, {Src::i1}, {Src::i2}, {Src::i2}}},    // two square matrix sizes
    {{407}, {{Src::i1}, {Src::i2}, {Src::i2}}},               // element and matrix size
    {{408, 409, 410}, {{Src::i1}, {Src::i2}, {Src::i3}, {Src::r1_rounded}}},  // buses, subsystem
};

// Integer sources may also fill a logical descriptor, because write_values turns a nonzero value
// into true. Zero fits every kind since its type is chosen when it is written.
bool fits(const Value& v, Descriptor::Kind k) {
    switch (v.source) {
        case Src::i1:
        case Src::i2:
        case Src::i3:
        case Src::r1_rounded:
            return k == Descriptor::Kind::integer || k == Descriptor::Kind::logical;
        case Src::r1:
        case Src::r2:
            return k == Descriptor::Kind::real;
        case Src::text:
            return k == Descriptor::Kind::text;
        case Src::zero:
            return true;
    }
    return false;
}

// Values in descriptor order: integers from I1, I2, I3, reals from R1, R2,
// texts from the text argument; a descriptor beyond those gets zero.
std::vector<Value> plain_values(const std::vector<Descriptor>& ds) {
    // Integers and logicals share one counter while reals have their own, so descriptors I, F, L,
    // F take I1, R1, I2, R2.
    static constexpr Src kInts[] = {Src::i1, Src::i2, Src::i3};
    static constexpr Src kReals[] = {Src::r1, Src::r2};
    std::size_t ni = 0;
    std::size_t nr = 0;
    std::vector<Value> vs;
    for (const Descriptor& d : ds) {
        switch (d.kind) {
            case Descriptor::Kind::integer:
            case Descriptor::Kind::logical:
                vs.push_back({ni < std::size(kInts) ? kInts[ni++] : Src::zero});
                break;
            case Descriptor::Kind::real:
                vs.push_back({nr < std::size(kReals) ? kReals[nr++] : Src::zero});
                break;
            case Descriptor::Kind::text:
                // Does not advance anything: every text descriptor starts again at the first
                // character. A width above 72 is cut to 72, and a missing one means the whole
                // text.
                vs.push_back({Src::text, d.width > 0 ? std::min(d.width, kTextLen) : kTextLen});
                break;
        }
    }
    return vs;
}

// Writes one format with the values of `vs` for the descriptors `ds`.
fio::IoStatus write_values(const char* fmt, const std::vector<Descriptor>& ds, const std::vector<Value>& vs,
                           const Args& a) {
    auto t = fio::Transfer::write_fmt(io_.IUOUT, fmt);
    // Walks vs and indexes ds with the same k, so ds must be at least as long; values_of returns
    // lists of equal length.
    for (std::size_t k = 0; k < vs.size(); ++k) {
        const Descriptor::Kind kind = ds[k].kind;
        const auto put_int = [&](Int v) {
            t.put(kind == Descriptor::Kind::logical ? fio::Out::logical(v != 0) : fio::Out(v));
        };
        switch (vs[k].source) {
            case Src::i1: put_int(a.i1); break;
            case Src::i2: put_int(a.i2); break;
            case Src::i3: put_int(a.i3); break;
            case Src::r1_rounded: put_int(nint(a.r1)); break;
            case Src::r1: t.put(a.r1); break;
            case Src::r2: t.put(a.r2); break;
            case Src::text: t.put(a.line.view().substr(0, static_cast<std::size_t>(vs[k].chars))); break;
            case Src::zero:
                // The value written must have the type its descriptor expects, so the kind decides
                // between a real, an empty text and an integer or logical.
                if (kind == Descriptor::Kind::real) {
                    t.put(0.0);
                } else if (kind == Descriptor::Kind::text) {
                    t.put(std::string_view());
                } else {
                    put_int(0);
                }
                break;
        }
    }
    return t.finish();
}

fio::IoStatus write_text(int text_no, const Args& a) {
    const char* fmt = own_text(text_no);
    if (fmt == nullptr) return fio::IoStatus::error;
    const auto ds = data_descriptors(fmt);
    const auto vs = values_of(text_no);
    // Both results are needed: a text may scan well and still have an override row that does not
    // match it.
    if (!ds || !vs) return fio::IoStatus::error;
    return write_values(fmt, *ds, *vs, a);
}

// The dimensions built into the engine, the figures a case must stay within.
fio::IoStatus write_dimension_table() {
    const int u = io_.IUOUT;
    fio::IoStatus st = fio::write_fmt(u, kDimensionsNetwork, {kMaxNodes, kMaxSubsystems});
    // Keeps the first failure while the remaining rows are still attempted.
    const auto note = [&st](fio::IoStatus s) {
        if (st == fio::IoStatus::ok) st = s;
    };
    note(fio::write_fmt(u, kDimensionsTransformers, {kMaxWindings, kMaxTransformers}));
    note(fio::write_fmt(u, kDimensionsLines, {kMaxLineConductors, kMaxLines, kMaxLinePoles}));
    note(fio::write_fmt(u, kDimensionsStorage, {kStorSize, kMaxChannels}));
    // The same size is printed four times because the four model storage arrays share one
    // constant.
    note(fio::write_fmt(u, kDimensionsModelStorage, {kModelStorSize, kModelStorSize, kModelStorSize, kModelStorSize}));
    note(fio::write_fmt(u, kDimensionsAdvice));
    return st;
}

}  // namespace

std::optional<std::vector<Descriptor>> data_descriptors(std::string_view fmt) { return FormatScanner(fmt).scan(); }

std::optional<std::vector<Value>> values_of(int text_no) {
    const char* fmt = own_text(text_no);
    if (fmt == nullptr) return std::nullopt;
    const auto ds = data_descriptors(fmt);
    if (!ds) return std::nullopt;
    for (const Override& o : kOverrides) {
        // The first matching row wins, so a number listed in two rows would use the earlier one.
        if (!one_of(text_no, o.numbers)) continue;
        std::vector<Value> vs(o.values);
        if (vs.size() != ds->size()) return std::nullopt;
        for (std::size_t k = 0; k < vs.size(); ++k) {
            if (!fits(vs[k], (*ds)[k].kind)) return std::nullopt;
        }
        return vs;
    }
    return plain_values(*ds);
}

// Many numbers share a text: 0 and 50 print text 1, 150 prints 101, 300 prints 251 and 500 prints
// 451. A number that falls through to the end must have its own text, or write_text reports an
// error.
int text_number(Int n) {
    if (n <= 0 || in(n, 41, 100)) return 1;
    if (n == 2) return 3;
    // These print no text, but show still writes the header for 35 and 40 and the ending for all
    // of them.
    if (n == 35 || n == 40 || n == 110 || in(n, 464, 470)) return 0;
    if (in(n, 111, 200)) return 101;
    if (in(n, 208, 213)) return 214;
    if (n == 250) return 201;
    if (in(n, 277, 280)) return 301;
    if (in(n, 281, 300)) return 251;
    if (in(n, 322, 400)) return 301;
    if (n == 401 || n == 450) return 402;
    if (n > 470) return 451;
    return n;
}

// Works on the message number itself, not on its text number. Every number up to 100 except 40 and
// every number above 400 ends the run; those between continue or simply return.
Tail tail_of(Int n) {
    if (n <= 0 || in(n, 41, 100) ||
        one_of(n, {1, 2, 3, 8, 10, 11, 12, 14, 16, 17, 18, 19, 21, 22, 23, 24, 26, 28, 29, 32, 33, 34, 35, 37, 38, 39})) {
        return Tail::line_and_terminate;
    }
    if (in(n, 464, 470) || one_of(n, {6, 7, 9, 13, 15, 25, 27, 30, 31, 36})) return Tail::dimensions_line_and_terminate;
    if (n > 470 || in(n, 401, 463) || one_of(n, {4, 5, 20})) return Tail::terminate;
    if (in(n, 251, 262) || in(n, 264, 267) || in(n, 281, 300) ||
        one_of(n, {40, 104, 105, 109, 110, 221, 228, 229, 230, 248, 269})) {
        return Tail::continue_run;
    }
    return Tail::return_now;
}

Shown show(Int n, const Args& a) {
    const int u = io_.IUOUT;
    fio::IoStatus st = fio::IoStatus::ok;
    const auto note = [&st](fio::IoStatus s) {
        if (st == fio::IoStatus::ok) st = s;
    };
    const auto offending_line = [&] { note(fio::write_fmt(u, kOffendingLine, {a.line.view()})); };
    const auto terminating_line = [&] { note(fio::write_fmt(u, kTerminating)); };

    // Zero and negative numbers also get this header.
    if (n <= 100) note(fio::write_fmt(u, kDataFileHeader));
    const int text_no = text_number(n);
    if (text_no != 0) note(write_text(text_no, a));
    // This table belongs to text 404 itself; the one in the switch below comes under its own
    // heading, before the offending line.
    if (text_no == 404) note(write_dimension_table());

    switch (tail_of(n)) {
        case Tail::line_and_terminate:
            offending_line();
            terminating_line();
            return {st, true};
        case Tail::dimensions_line_and_terminate:
            note(fio::write_fmt(u, kDimensionsHeader));
            note(write_dimension_table());
            offending_line();
            terminating_line();
            return {st, true};
        case Tail::terminate:
            terminating_line();
            return {st, true};
        case Tail::continue_run:
            note(fio::write_fmt(u, kContinuing));
            return {st, false};
        case Tail::return_now:
            break;
    }
    return {st, false};
}

}  // namespace korva::msg

extern "C" {

int outmsg_(const korva::Int* n, const korva::Int* i1, const korva::Int* i2, const korva::Int* i3, const double* r1,
            const double* r2, const char* line, korva::Len line_len) {
    korva::msg::Args a;
    // All pointers are read whatever the message uses, so callers must pass valid addresses even
    // for unused values.
    a.i1 = *i1;
    a.i2 = *i2;
    a.i3 = *i3;
    a.r1 = *r1;
    a.r2 = *r2;
    a.line.assign(korva::text_arg(line, line_len));  // a shorter text is padded with blanks
    // The decision rests on the number alone, so a fatal message ends the run even when its writes
    // failed. All output is done before the abort.
    if (korva::msg::show(*n, a).terminate) korva::quit("OUTMSG", 0);
    return 0;
}

int errhan_() {
    misses_.NMISS += 1;
    const korva::Int zero = 0;
    const double rzero = 0.0;
    // With the count at 1, 2 or 3 the user sees messages 101 and 102; at 4 it is 101 and then 402,
    // whose tail makes outmsg_ call the abort.
    const korva::Int next = misses_.NMISS > 3 ? 402 : 102;  // the fourth bad answer ends the run
    for (const korva::Int n : {korva::Int{101}, next}) outmsg_(&n, &zero, &zero, &zero, &rzero, &rzero, "", 0);
    return 0;
}

void getdum_(char* ret, korva::Len ret_len, const korva::Int* iunit) {
    // The unit only names the file the line came from; the line itself is
    // the last one read from any file.
    (void)iunit;
    korva::put_text(ret, ret_len, fnames_.LASTLINE.view());
}
}
