// Typed fields between the engine's values and the link.  See codec.h.

#include "link/codec.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/exchange.h"

namespace korva {
namespace {

// The link of a link number: only 0, and only while it exists.
Exchange* link_of(const Int* link) { return link != nullptr && *link == 0 ? exNIVLO : nullptr; }

// One item of a format: a letter and its size.
struct Item {
    char letter;
    // Zero when the format gives no digits; the readers and writers below then take the wide type
    // or a NUL-terminated string.
    int size;
};

// Walks a format: each call yields the next item; false at its end (NUL, '.'
// or blank).
class FormatWalk {
public:
    explicit FormatWalk(const char* format) : p_(format) {}
    bool next(Item& item) {
        if (p_ == nullptr || *p_ == '\0' || *p_ == '.' || *p_ == ' ') return false;
        item.letter = *p_++;
        item.size = 0;
        while (*p_ >= '0' && *p_ <= '9') {
            // Stops growing once it has six digits, so a long digit run cannot overflow the int.
            // The remaining digits are still skipped: "S1234567" yields size 123456.
            if (item.size < 100000) item.size = item.size * 10 + (*p_ - '0');
            ++p_;
        }
        return true;
    }

private:
    const char* p_;
};

void bad_letter(char c) { std::fprintf(stderr, "Bad character in format string: '%c'\n", c); }

// A number held in a field of `size` bytes: the narrow type when the size is
// the narrow type's, else the wide one.
template <typename Narrow, typename Wide>
Wide read_sized(const void* value, int size) {
    // Only an exact match selects the narrow type; 0 or another size means the wide one. Copying
    // bytes avoids any demand on the alignment of the caller's address.
    if (size == static_cast<int>(sizeof(Narrow))) {
        Narrow v;
        std::memcpy(&v, value, sizeof v);
        return static_cast<Wide>(v);
    }
    Wide v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Stores `value` in such a field.
template <typename Narrow, typename Wide>
void write_sized(void* target, int size, Wide value) {
    if (size == static_cast<int>(sizeof(Narrow))) {
        const auto v = static_cast<Narrow>(value);
        std::memcpy(target, &v, sizeof v);
    } else {
        std::memcpy(target, &value, sizeof value);
    }
}

}  // namespace

// With a size of 5, "abc" becomes "abc" and two blanks, without a NUL; a source longer than the
// field is cut.
void StrC2F(char* target, const char* source, int size) {
    if (size < 1) {
        std::strcpy(target, source);
        return;
    }
    const std::size_t n = strnlen(source, static_cast<std::size_t>(size));
    std::memcpy(target, source, n);
    std::memset(target + n, ' ', static_cast<std::size_t>(size) - n);
}

void StrF2C(char* target, const char* source, int size) {
    const std::size_t limit = size < 1 ? kMaxString : static_cast<std::size_t>(std::min(size, kMaxString));
    std::size_t n = strnlen(source, limit);
    // Blanks are padding only if no NUL ended the text early. In a field of 5, "ab" with three
    // blanks becomes "ab", while "ab", one blank and a NUL keeps its blank.
    if (size >= 1 && n == static_cast<std::size_t>(size)) {
        while (n > 0 && source[n - 1] == ' ') --n;
    }
    std::memcpy(target, source, n);
    target[n] = '\0';
}

Int BoolF2C(const void* value, int) { return *static_cast<const unsigned char*>(value); }

Int IntF2C(const void* value, int size) { return read_sized<std::int16_t, Int>(value, size); }

void IntC2F(void* target, int size, Int value) { write_sized<std::int16_t>(target, size, value); }

double DblF2C(const void* value, int size) { return read_sized<float, double>(value, size); }

void DblC2F(void* target, int size, double value) { write_sized<float>(target, size, value); }

}  // namespace korva

extern "C" {

// Walks the format and the argument list in step, so the caller must pass one address per value
// item, of the type its letter and size imply. Fields gather in the outgoing message until a '!'
// or exsend_ sends it; "II!" appends two integers and sends them.
int exput_(const korva::Int* link, const char* format, ...) {
    using namespace korva;
    Exchange* ex = link_of(link);
    if (ex == nullptr) return 0;
    std::va_list args;
    va_start(args, format);
    FormatWalk walk(format);
    Item item;
    // One buffer serves all string items, because the link copies the text into its own buffer
    // before the next item is formatted.
    char scratch[kMaxString + 1];
    while (walk.next(item)) {
        switch (item.letter) {
            case 'I': *ex << IntF2C(va_arg(args, const void*), item.size); break;
            case 'L': *ex << BoolF2C(va_arg(args, const void*), item.size); break;
            case 'R': *ex << DblF2C(va_arg(args, const void*), item.size); break;
            case 'G':
                // Formatted in the process locale: the front end shows it.
                std::snprintf(scratch, sizeof scratch, "%.4g", DblF2C(va_arg(args, const void*), item.size));
                *ex << scratch;
                break;
            case 'S':
                StrF2C(scratch, va_arg(args, const char*), item.size);
                *ex << scratch;
                break;
            case '!': ex->SendMsg(); break;
            default: bad_letter(item.letter); break;
        }
    }
    va_end(args);
    return 0;
}

// Mirrors exput_ for the received message: the letters must follow the order in which the sender
// wrote the fields, since the fields carry no type marks. Reading beyond the message throws.
int exget_(const korva::Int* link, const char* format, ...) {
    using namespace korva;
    Exchange* ex = link_of(link);
    if (ex == nullptr) return 0;
    std::va_list args;
    va_start(args, format);
    FormatWalk walk(format);
    Item item;
    std::string text;
    while (walk.next(item)) {
        switch (item.letter) {
            case 'I': {
                Int v = 0;
                *ex >> v;
                IntC2F(va_arg(args, void*), item.size, v);
                break;
            }
            case 'R': {
                double v = 0.0;
                *ex >> v;
                DblC2F(va_arg(args, void*), item.size, v);
                break;
            }
            case 'S': {
                *ex >> text;
                // Bounds what a size 0 item can write: 511 characters and the NUL, so such a
                // target needs 512 bytes.
                if (text.size() > static_cast<std::size_t>(kMaxString)) text.resize(kMaxString);
                StrC2F(va_arg(args, char*), text.c_str(), item.size);
                break;
            }
            default: bad_letter(item.letter); break;
        }
    }
    va_end(args);
    return 0;
}

int exsend_(const korva::Int* link) {
    korva::Exchange* ex = korva::link_of(link);
    return ex == nullptr ? 0 : ex->SendMsg();
}

int exrecv_(const korva::Int* link, const korva::Logical* block) {
    korva::Exchange* ex = korva::link_of(link);
    if (ex == nullptr) return 0;
    return ex->RecvMsg(korva::BoolF2C(block, 4) != 0) ? 1 : 0;
}

korva::Int extract_(const korva::Int* word, const korva::Int* pos, const korva::Int* len) {
    // For word 171, pos 4 and len 3 the shift gives 10, the mask is 7 and the result is 2.
    const auto w = *word >> (*pos & 31);
    // The unsigned 1 keeps a len of 31 free of signed overflow. A len of 32 wraps to 0, which
    // makes the mask and the result 0.
    const auto mask = static_cast<korva::Int>((std::uint32_t{1} << (*len & 31)) - 1u);
    return w & mask;
}
}
