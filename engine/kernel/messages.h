// Numbered console messages: C++ side of `outmsg_`.
//
// Owns: the table of message texts (message_texts.cpp), which text and which
// ending a message number gets, the scan of a format text for its data edit
// descriptors, and the choice of the values that fill them.
// Writes: the console output unit `io_.IUOUT` only.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kernel/fio.h"
#include "kernel/shared_types.h"

namespace korva::msg {

// The format text of a message that has a text of its own; nullptr for a
// number without one.
const char* own_text(int number);

// Fixed formats printed around the texts.
extern const char kDataFileHeader[];          // before every message numbered 100 or less
extern const char kOffendingLine[];           // takes the 72-character text
extern const char kTerminating[];
extern const char kContinuing[];
extern const char kDimensionsHeader[];
extern const char kDimensionsNetwork[];       // ND1, ND2
extern const char kDimensionsTransformers[];  // ND3, ND4
extern const char kDimensionsLines[];         // ND5, ND6, ND8
extern const char kDimensionsStorage[];       // ND10, ND13
extern const char kDimensionsModelStorage[];  // ND27 .. ND30
extern const char kDimensionsAdvice[];

// The message whose text number `n` prints; 0 when it prints no text.
int text_number(Int n);

// What follows the text of a message.
enum class Tail {
    line_and_terminate,             // offending line, terminating line, abort
    dimensions_line_and_terminate,  // dimension table first
    terminate,                      // terminating line, abort
    continue_run,                   // continuing line, return
    return_now,
};
Tail tail_of(Int n);

// One data edit descriptor of a format text.
struct Descriptor {
    enum class Kind { integer, real, text, logical };
    Kind kind;
    int width;  // 0 when none is given (a text descriptor "a")
    bool operator==(const Descriptor&) const = default;
};

// The data edit descriptors of a format text in the order they take values,
// with group repeats expanded.  Empty optional for a text that is not a
// well-formed format.
std::optional<std::vector<Descriptor>> data_descriptors(std::string_view fmt);

// Where the value of one descriptor comes from.  `r1_rounded` is R1 rounded
// to the nearest integer; `zero` fills a descriptor beyond the three integers
// or two reals of a message (no text of the table needs one).
struct Value {
    enum class Source { i1, i2, i3, r1, r2, r1_rounded, text, zero };
    Source source;
    int chars = 0;  // text: the first `chars` characters of the 72-character text
    bool operator==(const Value&) const = default;
};

// The values of message text `text_no` in the order of its descriptors, or
// an empty optional when the text cannot be scanned.
std::optional<std::vector<Value>> values_of(int text_no);

// The arguments of one message.
struct Args {
    Int i1 = 0;
    Int i2 = 0;
    Int i3 = 0;
    double r1 = 0.0;
    double r2 = 0.0;
    FText<72> line;  // blank-padded
};

// Prints message `n` with its header, text and closing lines (the dimension
// table, the offending line and the terminating line as its tail asks) but
// does not end the run.  `terminate` tells whether the caller must abort;
// `status` is the first failure of the writes, ok when all succeeded.
struct Shown {
    fio::IoStatus status;
    bool terminate;
};
Shown show(Int n, const Args& args);

}  // namespace korva::msg
