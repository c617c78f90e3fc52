// The rules of a word or an item of the case files, the snapshots and the
// console, kept in one place.
//
// Blanks: every reader that splits a line into words or items takes a tab,
// a form feed, a vertical tab and a carriage return as a blank.  Such a
// byte stands for a blank in files from many editors (a form feed is a page
// break in many older data files); a reader that took it for a character of
// a word would read "<FF>TRANSFORMERS:" as an unknown section.
//
// Items of a list-directed read: an item ends at a blank, a comma, a slash
// or the end of its line.  A number item is read whole up to that
// separator, and an integer item must be a whole number (`whole_number`).
// An item may begin with a repeat count, "3*5" three values 5 and "3*"
// three null values; the count is a whole number from 1 to the largest
// integer (`repeat_count_fault`).  The text I/O layer (fio.cpp) applies
// these rules to every list-directed read of the engine; no reader keeps
// item rules of its own.
//
// Showing what was read: a refusal shows a refused item through `visible`,
// a message on the console shows its text through `console_text`.
#pragma once

#include <string>
#include <string_view>

#include "kernel/shared_types.h"

namespace korva::fio {

// A blank in the sense of every reader: blank, tab, form feed, vertical
// tab, carriage return.
constexpr bool is_blank(int ch) { return ch == ' ' || ch == '\t' || ch == '\f' || ch == '\v' || ch == '\r'; }

// True for a control character (0x00 to 0x1F) or DEL: a byte that does not
// print.  Bytes above 0x7F are the letters of text written in UTF-8.
constexpr bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// True when `text` holds a byte that `visible` names: a control character,
// DEL or a byte above 0x7F (no keyword or value of the case files holds
// one; a no-break space, 0xC2 0xA0, looks like a blank and is none).
bool holds_unprintable(std::string_view text);

// What is wrong with an item that a list-directed read refuses.
enum class ValueFault { none, not_a_number, not_whole, beyond_integers, beyond_reals, bad_repeat_count, not_a_logical };

// The first item of `text` (after leading blanks, up to the blank, comma or
// slash that ends it) read as a whole number: digits with an optional sign
// ('+' only before a digit) and nothing else, within the integers.
struct WholeNumber {
    ValueFault fault = ValueFault::not_whole;  // none: a whole number
    Int value = 0;                             // when whole
    std::string_view item;                     // the item as written (empty when there is none)
    bool whole() const { return fault == ValueFault::none; }
};
WholeNumber whole_number(std::string_view text);

// The fault of the repeat count `count` (the characters of an item before
// its '*'): none for a whole number from 1 to the largest integer, else
// bad_repeat_count.
ValueFault repeat_count_fault(std::string_view count);

// The fault of the integer item `item` as written, after its repeat count
// (which repeat_count_fault judges): "5", "3*5" (three values 5) and "3*"
// (three null values) are whole; "3*5x" is not.
ValueFault integer_item_fault(std::string_view item);

// What `fault` says of an item: "is not a number", "is not a whole number",
// "is beyond the integers", "is beyond the reals", "has a repeat count
// outside 1..2147483647", "is not a logical value" (empty for none).
std::string_view fault_phrase(ValueFault fault);

// `text` with every character that does not print shown by its name in
// angle brackets: <NUL>, <TAB>, <LF>, <CR>, <ESC>, <DEL>, any other control
// character and every byte above 0x7F by its code, e.g. <0x01>, <0xA2>.
// Refusals show the items they name through it (a byte above 0x7F is no
// character of any value).
std::string visible(std::string_view text);

// `text` as a message on the console shows it: each control character and
// DEL named as `visible` names it, every other byte as it stands; a line
// end stays a line end (messages of several lines hold them).  No line of
// the console carries a byte that would move its cursor back, clear it or
// start a terminal sequence.
std::string console_text(std::string_view text);
// True when console_text would name a byte of `text`.
bool holds_console_control(std::string_view text);

}  // namespace korva::fio
