// Typed fields between the engine's values and the link to the front end.
//
// `exput_` appends fields to the outgoing message, `exget_` reads fields of
// the received message, `exsend_` sends, `exrecv_` receives, `extract_` cuts
// a bit field out of an integer.  Link number 0 is `exNIVLO`; with no link
// (or another number) nothing moves and nothing is sent.
//
// A format is a sequence of items, each a letter and an optional size in
// decimal digits (0 when absent), ended by a NUL, a '.' or a blank.  One
// value address follows the format per item that moves a value, in order.
//
//   exput_  I  const Int* (size 2: const int16_t*)      -> integer
//           L  const Logical* (its first byte)          -> integer
//           R  const double* (size 4: const float*)     -> double
//           G  const double* (size 4: const float*)     -> string, "%.4g" in
//                                                          the process locale
//           S  const char*: a field of `size` characters (trailing blanks
//              removed when the whole field is used), size 0: NUL-terminated
//                                                       -> string
//           !  (no value)                               -> sends the message
//   exget_  I  Int* (size 2: int16_t*)    R  double* (size 4: float*)
//           S  char*: a field of `size` characters, blank-padded; size 0:
//              stored as a NUL-terminated string
//
// Another letter prints "Bad character in format string: '<c>'" on standard
// error and takes no value.  Strings hold at most kMaxString characters;
// longer received strings are cut.
#pragma once

#include <cstdint>

#include "kernel/shared_types.h"

extern "C" {

int exput_(const korva::Int* link, const char* format, ...);
int exget_(const korva::Int* link, const char* format, ...);
// Sends the pending message; returns the bytes sent (0 without a link).
int exsend_(const korva::Int* link);
// Receives a message (blocking when the first byte of `block` is non-zero);
// 1 when a complete message has arrived, else 0.
int exrecv_(const korva::Int* link, const korva::Logical* block);
// (word >> pos) & (2^len - 1), arithmetic shift, shift counts modulo 32.
korva::Int extract_(const korva::Int* word, const korva::Int* pos, const korva::Int* len);
}

namespace korva {

// Characters of a string field at most (a 512-byte scratch field with its NUL).
constexpr int kMaxString = 511;

// Copies the NUL-terminated `source` into a field of `size` characters,
// blank-padded; size < 1: a plain string copy (the target must hold it).
void StrC2F(char* target, const char* source, int size);
// Copies at most `size` characters of a field, stopping at a NUL; when all
// `size` were copied, removes trailing blanks; then ends with a NUL.  size < 1:
// the source is NUL-terminated.  At most kMaxString characters are copied,
// so the target holds kMaxString + 1 bytes.
void StrF2C(char* target, const char* source, int size);
// The first byte of a logical.
Int BoolF2C(const void* value, int size);
// A 16-bit integer when size is 2, else 32-bit.
Int IntF2C(const void* value, int size);
void IntC2F(void* target, int size, Int value);
// A 32-bit real when size is 4, else 64-bit.
double DblF2C(const void* value, int size);
void DblC2F(void* target, int size, double value);

}  // namespace korva
