// Word and text routines shared by the case-file readers.
//
// Every case line is a field of 72 columns: a longer text is cut after
// column 72, a shorter one is read as if padded with blanks.  The functions
// here take any text in that sense and return blank-padded 72-column fields
// (or plain values); the routines of the C interface (korva_firstwrd__,
// korva_secondwrd__, ...) are thin wrappers around them.
//
// Word rules (first and second word):
// - a blank is any blank of the blank rule (fio::is_blank: blank, tab, form
//   feed, vertical tab, carriage return);
// - a word begins at the first column whose character is not a blank, a
//   double quote, a single quote or '#'; a line without such a column has a
//   blank word;
// - it ends before the first following blank, '=', single quote or double
//   quote, or at column 72 (its first character is never taken as the end);
// - the second word is sought from two columns after the end of the first
//   word: the character just after the first word is passed over whatever
//   it is.
#pragma once

#include <string>
#include <string_view>

#include "kernel/fio.h"
#include "kernel/shared_types.h"

namespace korva::words {

constexpr int kColumns = 72;
using Field = FText<kColumns>;

// The 72-column field of `text`.
Field field72(std::string_view text);

Field first_word(std::string_view line);
Field second_word(std::string_view line);

// The word-splitter of every keyword and comment test of the case files:
// the first word of a line by the word rules above, so that "ENDCASE:<TAB>",
// "<FF>BRANCHES:" and "!<TAB>Note: x" are read as they are with blanks.
Field keyword_word(std::string_view line);
// The second word the same way (the file name of a MAP: line).
Field keyword_second_word(std::string_view line);

// True when `word` begins with '{' or '}' or holds a ':' within its 72
// columns: the word names a section.
bool is_section_name(std::string_view word);

// What the case line reader takes a line (its 72 columns) for, by its first
// word as keyword_word gives it: a file-control keyword (ENDPAGE or
// ENDPAGE:, ENDCASE or ENDCASE:, ENDFILE or ENDFILE:, INCLUDE), MAP:, a
// section name, a comment (blank, 'C' or 'c' in column 1, or a first word
// that begins with '!' or '/'), or else a data line.  The keyword tests come
// first: a keyword with 'C' in column 1 is a keyword.  A section name that
// holds a byte that does not print (fio::holds_unprintable: a control
// character, DEL or a byte above 0x7F, "<NUL>BRANCHES:") is
// unprintable_keyword: no section of that name exists, and the reader
// refuses it rather than passing over the section as an unknown one.
enum class LineKind { endpage, endcase, endfile, include, map, section, unprintable_keyword, comment, data };
LineKind line_kind(std::string_view line);

// True when the case line reader passes over `line`: line_kind is comment.
bool is_comment_line(std::string_view line);

// File name of an INCLUDE line: one list-directed character value read from
// the columns after the first 'E' of the line.  A quoted name may hold
// blanks; an unquoted one ends at a blank, comma or slash.  Blank when the
// columns hold no value.
Field include_name(std::string_view line);

// The text between the first pair of quote characters (' or ") of a line.
struct QuotedName {
    enum class Failure { none, no_opening_quote, no_closing_quote };
    Failure failure = Failure::none;
    std::string name;  // valid when failure is none
};
// The opening quote is sought in columns 1 to 71; the closing one (either
// quote character) must stand in column 71 or earlier.
QuotedName quoted_name(std::string_view line);

// The columns after the first '=' of the line; blank when it holds none.
Field rhs72(std::string_view line);

// True when one of the (up to) 72 columns is not a blank (of the blank
// rule).
bool not_blank(std::string_view line);

// `text` after the blanks (of the blank rule) it begins with.
std::string_view after_blanks(std::string_view text);

// Position (1-based) of the last non-blank character; 0 when `s` is blank or
// empty.
int last_nonblank(std::string_view s);

// The label of a written keyword line: a blank, `name` in width - 3
// columns (cut there) and "= ", width columns in all.
std::string keyword_label(std::string_view name, int width);

// What is wrong with the value of `name`, written `item`: "The value of
// NAME is not a whole number: ITEM" (ITEM empty when no item stands there),
// "... is beyond the integers: ITEM", "... is not a number: ITEM", ...; ITEM
// shown through fio::visible.
std::string value_fault_text(std::string_view name, fio::ValueFault fault, std::string_view item);
// The same for an integer that a list-directed read from `text` has just
// refused (fio::refused_value): the item it refused; when it refused none
// (a byte above 0x7F is refused as such, not as an item), the first item of
// `text`, which is then not a whole number.
std::string refused_integer_text(std::string_view name, std::string_view text);

}  // namespace korva::words
