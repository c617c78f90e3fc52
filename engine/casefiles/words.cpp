// Word and text routines of the case-file readers (see words.h) and their
// routines of the C interface.
//
// Writes: nothing shared.  korva_getfname__ prints its two warnings on the
// console (io_.IUOUT) and returns.

#include "casefiles/words.h"

#include <algorithm>

#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"

namespace korva::words {
namespace {

// Characters passed over before a word begins: the blanks of the blank rule
// (fio::is_blank), quotes and '#'.
bool skipped_before_word(char c) { return fio::is_blank(c) || c == '"' || c == '\'' || c == '#'; }

// Characters that end a word (its first character excepted).
bool ends_word(char c) { return fio::is_blank(c) || c == '=' || c == '\'' || c == '"'; }

bool is_quote(char c) { return c == '\'' || c == '"'; }

// The word that begins at or after 0-based column `from` of the field: its
// first and one-past-last column, or an empty span when there is none.
struct Span {
    int begin = 0;
    int end = 0;
};

// Finds the next word in one forward pass. A word that is found has end > begin, so begin == end
// can only mean that there was none; second_word relies on this. A `from` beyond the field, such
// as 73 after a word that fills all 72 columns, also gives the empty span.
Span word_from(const Field& f, int from) {
    int b = from;
    while (b < kColumns && skipped_before_word(f.c[b])) ++b;
    if (b >= kColumns) return {};
    // The first character is accepted without a test, so '=' can begin a word: "=5" is one word,
    // while in "A=5" the word "A" ends at the '='.
    int e = b + 1;
    while (e < kColumns && !ends_word(f.c[e])) ++e;
    return {b, e};
}

Field field_of(const Field& f, Span s) {
    Field w;
    w.assign(std::string_view(f.c + s.begin, static_cast<std::size_t>(s.end - s.begin)));
    return w;
}

}  // namespace

Field field72(std::string_view text) {
    Field f;
    f.assign(text);
    return f;
}

Field first_word(std::string_view line) {
    const Field f = field72(line);
    return field_of(f, word_from(f, 0));
}

// Runs word_from twice over the same field. For "A=5" the first span is {0, 1}, the search resumes
// at column index 2 and the result is "5". For "A = 5" the blank at index 1 is the delimiter, so
// the search meets the '=' at index 2 and the result is "=", not "5".
Field second_word(std::string_view line) {
    const Field f = field72(line);
    const Span first = word_from(f, 0);
    if (first.end == first.begin) return field72("");
    // The character just after the first word is its delimiter; the search
    // starts one column beyond it.
    return field_of(f, word_from(f, first.end + 1));
}

Field keyword_word(std::string_view line) { return first_word(line); }

Field keyword_second_word(std::string_view line) { return second_word(line); }

bool is_section_name(std::string_view word) {
    const Field f = field72(word);
    if (f.c[0] == '{' || f.c[0] == '}') return true;
    return f.view().find(':') != std::string_view::npos;
}

LineKind line_kind(std::string_view line) {
    const Field word = keyword_word(line);
    // `b` is compared only when it is given. INCLUDE and MAP: therefore have one spelling each:
    // "INCLUDE:" fails here and is taken for a section name because of its colon.
    const auto is = [&word](std::string_view a, std::string_view b = {}) {
        return word.equals(a) || (!b.empty() && word.equals(b));
    };
    // The keyword tests have to stay ahead of is_section_name: "ENDCASE:" and "MAP:" hold a colon
    // and would otherwise be returned as sections.
    if (is("ENDPAGE", "ENDPAGE:")) return LineKind::endpage;
    if (is("ENDCASE", "ENDCASE:")) return LineKind::endcase;
    if (is("ENDFILE", "ENDFILE:")) return LineKind::endfile;
    if (is("INCLUDE")) return LineKind::include;
    if (is("MAP:")) return LineKind::map;
    if (is_section_name(word.view())) {
        return fio::holds_unprintable(word.view()) ? LineKind::unprintable_keyword : LineKind::section;
    }
    // Column 1 comes from the line itself, not from the word, which has lost its leading blanks.
    // "COND 5" is a comment, " COND 5" is data. An empty line has no front character, so a blank
    // stands in for it.
    const char column_1 = line.empty() ? ' ' : line.front();
    // The blank-word test also catches lines made up only of blanks, quotes and '#', since
    // word_from passes over all of these. "#5" on the other hand has the word "5" and is data.
    const bool comment = column_1 == 'C' || column_1 == 'c' || word.c[0] == '!' || word.c[0] == '/' ||
                         !not_blank(word.view());
    return comment ? LineKind::comment : LineKind::data;
}

bool is_comment_line(std::string_view line) { return line_kind(line) == LineKind::comment; }

Field include_name(std::string_view line) {
    const Field f = field72(line);
    // In a line that begins with INCLUDE the first 'E' is the last letter of the keyword, so the
    // rest starts just after it. The search is for the capital letter only.
    const std::size_t e = f.view().find('E');
    const std::string_view rest = e == std::string_view::npos ? f.view() : f.view().substr(e + 1);
    Field name;
    // A list-directed read can succeed without storing anything, as for a null value before a
    // comma or slash, so the name must be blank beforehand. It is blanked again when the read
    // fails.
    name.blank();
    if (fio::read_list_from(rest, {fio::In(name)}) != fio::IoStatus::ok) name.blank();
    return name;
}

QuotedName quoted_name(std::string_view line) {
    const Field f = field72(line);
    // Used as an exclusive bound on 0-based indexes, so the loops look at 0 to 70, which are
    // columns 1 to 71. A quote in column 72 is not seen.
    constexpr int kLastQuoteColumn = kColumns - 1;  // column 71
    int open = 0;
    while (open < kLastQuoteColumn && !is_quote(f.c[open])) ++open;
    if (open >= kLastQuoteColumn) return {QuotedName::Failure::no_opening_quote, {}};
    int close = open + 1;
    while (close < kLastQuoteColumn && !is_quote(f.c[close])) ++close;
    if (close >= kLastQuoteColumn) return {QuotedName::Failure::no_closing_quote, {}};
    // The two quotes need not match: "it's" in double quotes gives open = 0, close = 3 and the two
    // characters `it`. Two adjacent quotes give an empty name with Failure::none, so callers that
    // need a name must test for that themselves.
    return {QuotedName::Failure::none,
            std::string(f.c + open + 1, static_cast<std::size_t>(close - open - 1))};
}

// Only the first '=' splits the line, and blanks after it are kept: "A=B=C" gives "B=C" and "X =
// 5" gives " 5".
Field rhs72(std::string_view line) {
    const Field f = field72(line);
    const std::size_t eq = f.view().find('=');
    return field72(eq == std::string_view::npos ? std::string_view("") : f.view().substr(eq + 1));
}

// The result is a view into the caller's text, not a copy, and must not outlive it.
std::string_view after_blanks(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size() && fio::is_blank(text[k])) ++k;
    return text.substr(k);
}

bool not_blank(std::string_view line) {
    if (line.size() > static_cast<std::size_t>(kColumns)) line = line.substr(0, kColumns);
    return !after_blanks(line).empty();
}


// Only the space character counts as blank here, unlike in not_blank: a tab is a character like
// any other, so "ab", a tab and a space give 3.
int last_nonblank(std::string_view s) {
    const std::size_t p = s.find_last_not_of(' ');
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

// `width` must be at least 3, because width - 3 is converted to an unsigned size. With width 10,
// "NODES" fills indexes 1 to 5 of the 7 name columns, '=' goes to index 8 and index 9 stays blank:
// " NODES  = ".
std::string keyword_label(std::string_view name, int width) {
    std::string label(static_cast<std::size_t>(width), ' ');
    const std::size_t columns = static_cast<std::size_t>(width - 3);
    name.substr(0, columns).copy(label.data() + 1, columns);
    label[static_cast<std::size_t>(width - 2)] = '=';
    return label;
}

std::string value_fault_text(std::string_view name, fio::ValueFault fault, std::string_view item) {
    return "The value of " + std::string(name) + " " + std::string(fio::fault_phrase(fault)) + ": " +
           fio::visible(item);
}

// Must be called straight after the refused read, before another read can replace the shared
// refusal that it looks up.
std::string refused_integer_text(std::string_view name, std::string_view text) {
    const fio::RefusedValue& v = fio::refused_value();
    if (v.fault != fio::ValueFault::none) return value_fault_text(name, v.fault, v.item);
    const fio::WholeNumber w = fio::whole_number(text);
    return value_fault_text(name, w.whole() ? fio::ValueFault::not_whole : w.fault, w.item);
}

}  // namespace korva::words

extern "C" {

void korva_firstwrd__(char* ret, korva::Len ret_len, const char* line, korva::Len line_len) {
    korva::put_text(ret, ret_len, korva::words::first_word(korva::text_arg(line, line_len)).view());
}

void korva_secondwrd__(char* ret, korva::Len ret_len, const char* line, korva::Len line_len) {
    korva::put_text(ret, ret_len, korva::words::second_word(korva::text_arg(line, line_len)).view());
}

korva::Logical korva_sectname__(const char* word, korva::Len word_len) {
    return korva::to_logical(korva::words::is_section_name(korva::text_arg(word, word_len)));
}

void korva_inclname__(char* ret, korva::Len ret_len, const char* line, korva::Len line_len) {
    korva::put_text(ret, ret_len, korva::words::include_name(korva::text_arg(line, line_len)).view());
}

// Returns 0 in every case and leaves `result` untouched when no name is found, so a caller has to
// preset it to notice the failure. Both lengths come after both pointers here, unlike in the
// routines above, where each length follows its text.
int korva_getfname__(const char* line, char* result, korva::Len line_len, korva::Len result_len) {
    using korva::words::QuotedName;
    const std::string_view text = korva::text_arg(line, line_len);
    const QuotedName q = korva::words::quoted_name(text);
    switch (q.failure) {
        case QuotedName::Failure::none:
            korva::put_text(result, result_len, q.name);
            break;
        case QuotedName::Failure::no_opening_quote:
            korva::fio::write_list(io_.IUOUT, {"GET_FNAME 01: Cannot extract filename from ", korva::rtrim(text)});
            break;
        case QuotedName::Failure::no_closing_quote:
            korva::fio::write_list(io_.IUOUT, {"GET_FNAME 02: Cannot extract filename from ", korva::rtrim(text)});
            break;
    }
    return 0;
}

void korva_rhs72str__(char* ret, korva::Len ret_len, const char* line, korva::Len line_len) {
    korva::put_text(ret, ret_len, korva::words::rhs72(korva::text_arg(line, line_len)).view());
}

void initstr72_(char* ret, korva::Len ret_len) { korva::put_text(ret, ret_len, ""); }

korva::Int notblank_(const char* line, korva::Len line_len) {
    return korva::words::not_blank(korva::text_arg(line, line_len)) ? 1 : 0;
}

korva::Int getdl_(const char* s, korva::Len s_len) {
    return korva::words::last_nonblank(korva::text_arg(s, s_len));
}
}
