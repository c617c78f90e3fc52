// The rules of a word or an item (see list_items.h).
#include "kernel/list_items.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace korva::fio {
namespace {

// Cuts an item out of a line, judges it as a whole number or a repeat count, and makes text fit to
// show. whole_number does the cutting and the parsing, and repeat_count_fault and
// integer_item_fault build on its result, which fault_phrase puts into words. visible and
// console_text run the same copying loop, with_names, and differ only in which bytes they pick.
// The item in a WholeNumber is a view into the caller's text, so that text must outlive it.
bool ends_item_char(char c) { return is_blank(c) || c == ',' || c == '/'; }

// A byte that `visible` names.
bool is_unprintable(char c) { return is_control(c) || static_cast<unsigned char>(c) > 0x7F; }

// The name of a byte that does not print, as `visible` shows it.
void add_name(std::string& shown, unsigned char u) {
    switch (u) {
        case 0x00: shown += "<NUL>"; return;
        case '\t': shown += "<TAB>"; return;
        case '\n': shown += "<LF>"; return;
        case '\r': shown += "<CR>"; return;
        case 0x1B: shown += "<ESC>"; return;
        case 0x7F: shown += "<DEL>"; return;
        default: break;
    }
    // The high four bits give the first digit and the low four the second: 0xA2 gives 10 and 2,
    // shown as <0xA2>.
    constexpr char kHex[] = "0123456789ABCDEF";
    shown += "<0x";
    shown += kHex[u >> 4];
    shown += kHex[u & 0xF];
    shown += '>';
}

// `text` with the bytes that `named` picks shown by their names.
template <typename Named>
std::string with_names(std::string_view text, Named named) {
    std::string shown;
    // A lower bound only, since a name is longer than the byte it replaces.
    shown.reserve(text.size());
    for (const char c : text) {
        if (named(c)) {
            add_name(shown, static_cast<unsigned char>(c));
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

bool holds_unprintable(std::string_view text) { return std::any_of(text.begin(), text.end(), is_unprintable); }

WholeNumber whole_number(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && is_blank(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < text.size() && !ends_item_char(text[end])) ++end;
    WholeNumber w;
    w.item = text.substr(begin, end - begin);
    // An explicit '+' before a digit is taken as a list-directed read takes it.
    std::string_view digits = w.item;
    // from_chars takes a leading '-' but no '+', so "+5" is cut to "5". "+-5" keeps its plus and
    // is refused.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] >= '0' && digits[1] <= '9') digits.remove_prefix(1);
    const char* last = digits.data() + digits.size();
    const auto [stop, ec] = std::from_chars(digits.data(), last, w.value);
    // This test comes before the range test, so "99999999999x" is not whole rather than beyond the
    // integers.
    if (digits.empty() || stop != last || ec == std::errc::invalid_argument) {
        w.fault = ValueFault::not_whole;
    } else if (ec != std::errc{}) {
        w.fault = ValueFault::beyond_integers;
    } else {
        w.fault = ValueFault::none;
    }
    return w;
}

ValueFault repeat_count_fault(std::string_view count) {
    const WholeNumber w = whole_number(count);
    // Equal sizes mean that nothing was skipped or left over: "3 " has two characters but an item
    // of one, and is refused.
    const bool whole_count = w.whole() && w.item.size() == count.size() && w.value >= 1;
    return whole_count ? ValueFault::none : ValueFault::bad_repeat_count;
}

ValueFault integer_item_fault(std::string_view item) {
    const std::size_t star = item.find('*');
    if (star != std::string_view::npos) item.remove_prefix(star + 1);
    // Nothing after the star is a null value, which whole_number would call not whole.
    if (item.empty()) return ValueFault::none;
    return whole_number(item).fault;
}

std::string_view fault_phrase(ValueFault fault) {
    switch (fault) {
        case ValueFault::none: break;
        case ValueFault::not_a_number: return "is not a number";
        case ValueFault::not_whole: return "is not a whole number";
        case ValueFault::beyond_integers: return "is beyond the integers";
        case ValueFault::beyond_reals: return "is beyond the reals";
        case ValueFault::bad_repeat_count: return "has a repeat count outside 1..2147483647";
        case ValueFault::not_a_logical: return "is not a logical value";
    }
    return {};
}

std::string visible(std::string_view text) { return with_names(text, is_unprintable); }

std::string console_text(std::string_view text) {
    return with_names(text, [](char c) { return is_control(c) && c != '\n'; });
}

bool holds_console_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return is_control(c) && c != '\n'; });
}

}  // namespace korva::fio
