// Message catalogue: numbered messages of front-end mode, their texts and
// their routing.
//
// A message is named by group and number.  Its text holds placeholders
// "[" [digit 1-9] letter [size] [printf format] "]" that take the caller's
// arguments ("[[" prints one "["):
//   I  const Int* (size 2: const int16_t*), default format "%d"
//   R  const double* (size 4: const float*), default format "%g"
//   S  const char*: a field of `size` characters (trailing blanks removed
//      when the whole field is used); no size: NUL-terminated; "%s"
// A digit picks the argument by number; later placeholders without one go on
// from the next number.
//
// With the link to the front end present, a message goes to the front end
// (code 5, group, number, then one field per placeholder) when it is one of
// a fixed set, and nowhere otherwise; without the link it is printed on the
// console with printf-style formats in the process locale.
//
// Group 2 from message 10 up (and message 0 of group 2) are fatal data
// errors: after the message the run ends by throwing
// `korva::FatalStatus{2000 + message}`.
#pragma once

#include <vector>

#include "kernel/shared_types.h"

namespace korva {

// A table of texts: entry 0 the name, then the texts in order, then null.
using CatalogTable = const char* const*;
// Root table: entry 0 the catalogue-name table, then the group tables, then
// null.
using CatalogRoot = const CatalogTable*;

// The engine's catalogue.
extern const CatalogTable msg_korva[];

class Catalog {
public:
    explicit Catalog(CatalogRoot root);

    // The text of (group, message); null when the catalogue has no such
    // number.  An empty text is a number without a message.
    const char* GetText(int group, int message) const;
    const char* GetDefaultText(int group, int message) const;

    int Groups() const { return groups; }
    // Messages of a group (1 .. Groups()).
    int Count(int group) const { return counts[static_cast<std::size_t>(group)]; }

private:
    CatalogRoot tables;
    int groups;
    std::vector<int> counts;  // indexed 1 .. groups
};

}  // namespace korva

extern "C" {
// The process's catalogue; null when absent.
extern korva::Catalog* catKORVA;

// outxmsg_(GROUP, MESSAGE, [TEXT,] arguments...): one message of the
// catalogue.  TEXT (a NUL-terminated string) follows only when MESSAGE is 0
// and stands in place of a catalogue text; then one argument address per
// placeholder.  Returns 0; a fatal message throws korva::FatalStatus.
int outxmsg_(const korva::Int* group, const korva::Int* message, ...);
}
