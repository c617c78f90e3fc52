// Message catalogue: texts by group and number, placeholders filled from the
// caller's arguments, routing to the front end or the console, and the end of
// the run on a fatal data error.  See catalog.h.

#include "link/catalog.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/abort.h"
#include "kernel/fio.h"
#include "link/codec.h"
#include "link/exchange.h"

extern "C" {
korva::Catalog* catKORVA = nullptr;
}

namespace korva {

Catalog::Catalog(CatalogRoot root) : tables(root), groups(0) {
    while (tables[groups + 1] != nullptr) ++groups;
    counts.assign(static_cast<std::size_t>(groups) + 1, 0);
    for (int g = 1; g <= groups; ++g) {
        int n = 0;
        while (tables[g][n + 1] != nullptr) ++n;
        counts[static_cast<std::size_t>(g)] = n;
    }
}

const char* Catalog::GetText(int group, int message) const {
    if (group < 1 || group > groups || message < 1 || message > Count(group)) return nullptr;
    return tables[group][message];
}

const char* Catalog::GetDefaultText(int group, int message) const { return GetText(group, message); }

namespace {

// Code of a catalogue message on the link.
constexpr Int kCatalogueCode = 5;
// Group of the data errors; from message kFirstFatal up (and message 0) they
// end the run.
constexpr int kDataErrors = 2;
constexpr int kFirstFatal = 10;
// Messages (group * 1000 + number) that reach the front end.
constexpr std::array<int, 13> kSentToFrontEnd = {1002, 5040, 5041, 5042, 5043, 5070, 5080,
                                                 5081, 5082, 5083, 5084, 5085, 5086};

bool sent_to_front_end(int group, int message) {
    const int id = group * 1000 + message;
    return std::find(kSentToFrontEnd.begin(), kSentToFrontEnd.end(), id) != kSentToFrontEnd.end();
}

constexpr int kMaxConversion = 31;
constexpr std::size_t kMaxArgs = 32;

// The caller's arguments of one message: one address per placeholder.
struct Args {
    std::array<const void*, kMaxArgs> values{};
    std::size_t count = 0;
};

// A placeholder: the argument it uses (1-based) and its conversion
// (letter, size, format).
struct Placeholder {
    std::size_t arg;
    std::string_view conversion;
};

// Walks a text: `literal(text)` for plain text, `placeholder(p)` for each
// placeholder in order.
template <typename Literal, typename Hole>
void walk(const char* text, Literal literal, Hole placeholder) {
    std::string_view t(text);
    std::size_t next = 1;
    while (!t.empty()) {
        const std::size_t open = t.find('[');
        if (open == std::string_view::npos) {
            literal(t);
            return;
        }
        if (open > 0) literal(t.substr(0, open));
        t.remove_prefix(open + 1);
        if (!t.empty() && t.front() == '[') {
            literal("[");
            t.remove_prefix(1);
            continue;
        }
        std::size_t arg = next;
        if (!t.empty() && t.front() >= '1' && t.front() <= '9') {
            arg = static_cast<std::size_t>(t.front() - '0');
            t.remove_prefix(1);
        }
        next = arg + 1;
        const std::size_t close = std::min(t.find(']'), t.size());
        placeholder(Placeholder{arg, t.substr(0, std::min<std::size_t>(close, kMaxConversion))});
        t.remove_prefix(std::min(close + 1, t.size()));
    }
}

// Takes one argument address per placeholder of the text.
void GetArgs(std::va_list* arguments, const char* text, Args& args) {
    std::size_t n = 0;
    walk(text, [](std::string_view) {}, [&n](const Placeholder&) { ++n; });
    while (args.count < std::min(n, kMaxArgs)) args.values[args.count++] = va_arg(*arguments, const void*);
}

// A conversion split into its letter, size and printf format.
struct Conversion {
    char letter = '\0';
    int size = 0;
    std::string_view format;
};

Conversion parse_conversion(std::string_view text) {
    Conversion s;
    if (text.empty()) return s;
    s.letter = text.front();
    std::size_t i = 1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (s.size < 100000) s.size = s.size * 10 + (text[i] - '0');
        ++i;
    }
    s.format = text.substr(i);
    return s;
}

// Whether a printf format converts exactly one value of the letter's type:
// flags, width and precision as digits, no '*' and no length modifier.
bool format_fits(std::string_view fmt, char letter) {
    const std::string_view conversions = letter == 'I' ? "diouxXc" : letter == 'R' ? "eEfFgGaA" : "s";
    int found = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') continue;
        ++i;
        if (i < fmt.size() && fmt[i] == '%') continue;
        while (i < fmt.size() && std::strchr("-+ #0'", fmt[i]) != nullptr) ++i;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') ++i;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') ++i;
        }
        if (i >= fmt.size() || conversions.find(fmt[i]) == std::string_view::npos) return false;
        ++found;
    }
    return found == 1;
}

template <typename T>
void append_formatted(std::string& out, const std::string& fmt, T value) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt.c_str(), value);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt.c_str(), value);
    out.append(big.data(), static_cast<std::size_t>(n));
}

// Prints one argument by its conversion (in the process locale).
void PrintArg(std::string& out, const void* value, std::string_view conv_text) {
    const Conversion conv = parse_conversion(conv_text);
    const char* fallback = conv.letter == 'I' ? "%d" : conv.letter == 'R' ? "%g" : conv.letter == 'S' ? "%s" : nullptr;
    std::string fmt = conv.format.empty() ? std::string(fallback ? fallback : "") : std::string(conv.format);
    if (fallback == nullptr || !format_fits(fmt, conv.letter)) {
        append_formatted(out, "<Format code not support '%s'>", std::string(conv_text).c_str());
        return;
    }
    switch (conv.letter) {
        case 'I': append_formatted(out, fmt, static_cast<int>(IntF2C(value, conv.size))); break;
        case 'R': append_formatted(out, fmt, DblF2C(value, conv.size)); break;
        default: {
            char text[kMaxString + 1];
            StrF2C(text, static_cast<const char*>(value), conv.size);
            append_formatted(out, fmt, static_cast<const char*>(text));
            break;
        }
    }
}

// Prints the text on the console with its placeholders filled.
void Print(const char* text, const Args& args) {
    std::string out;
    walk(
        text, [&out](std::string_view s) { out.append(s); },
        [&](const Placeholder& p) {
            if (p.arg > args.count) {
                append_formatted(out, "<Invalid arg for '%s'>", std::string(p.conversion).c_str());
            } else {
                PrintArg(out, args.values[p.arg - 1], p.conversion);
            }
        });
    if (!out.empty()) fio::write_fmt(fio::kConsoleOut, "(a,$)", {out});
}

// Appends one argument to the outgoing message by its letter.
void SendArg(Exchange& ex, const void* value, std::string_view conv_text) {
    const Conversion conv = parse_conversion(conv_text);
    switch (conv.letter) {
        case 'I': ex << IntF2C(value, conv.size); break;
        case 'R': ex << DblF2C(value, conv.size); break;
        case 'S': {
            char text[kMaxString + 1];
            StrF2C(text, static_cast<const char*>(value), conv.size);
            ex << text;
            break;
        }
        default: break;
    }
}

void SendArgs(Exchange& ex, const char* text, const Args& args) {
    walk(
        text, [](std::string_view) {},
        [&](const Placeholder& p) {
            if (p.arg <= args.count) SendArg(ex, args.values[p.arg - 1], p.conversion);
        });
}

void OutToNIVLO(Exchange& ex, int group, int message, const char* caller_text, const char* text, const Args& args) {
    if (!sent_to_front_end(group, message)) return;
    ex << kCatalogueCode << static_cast<Int>(group) << static_cast<Int>(message);
    if (message == 0) ex << caller_text;
    SendArgs(ex, text, args);
    ex.SendMsg();
}

// Routes one message; `arguments` is null for a message without placeholders.
void OutMsg(int group, int message, std::va_list* arguments, const char* caller_text) {
    const char* text = caller_text;
    if (text == nullptr && catKORVA != nullptr) text = catKORVA->GetText(group, message);
    if (text == nullptr) return;
    Args args;
    if (arguments != nullptr) GetArgs(arguments, text, args);
    if (exNIVLO != nullptr) {
        OutToNIVLO(*exNIVLO, group, message, caller_text, text, args);
    } else {
        Print(text, args);
    }
}

// Routes a message; a fatal one is framed by the data-error lines.  Returns
// the status that ends the run, 0 when the run goes on.
int OutputMessage(int group, int message, const char* text, std::va_list* arguments) {
    const bool fatal = group == kDataErrors && (message == 0 || message >= kFirstFatal);
    if (!fatal) {
        OutMsg(group, message, arguments, text);
        return 0;
    }
    const bool invalid_line = message >= 30 && message <= 39;
    OutMsg(kDataErrors, 1, nullptr, nullptr);
    if (invalid_line) OutMsg(kDataErrors, 2, nullptr, nullptr);
    OutMsg(kDataErrors, message, arguments, text);
    if (invalid_line) OutMsg(kDataErrors, 3, nullptr, nullptr);
    return kDataErrors * 1000 + message;
}

}  // namespace
}  // namespace korva

extern "C" int outxmsg_(const korva::Int* group, const korva::Int* message, ...) {
    std::va_list arguments;
    va_start(arguments, message);
    const char* text = *message == 0 ? va_arg(arguments, const char*) : nullptr;
    int status = 0;
    try {
        status = korva::OutputMessage(*group, *message, text, &arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
    if (status != 0) throw korva::FatalStatus{status};
    return 0;
}
