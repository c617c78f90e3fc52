// The registry of linear equivalents (see harm_registry.h).
#include "models/harm_registry.h"

#include "models/records.h"

namespace korva {

// Appends an entry and returns its 1-based index, or returns 0 and stores nothing when the table
// is full or its count is negative.
Int add_harm_entry(Int kind, Int ss, std::initializer_list<Int> nodes, std::initializer_list<double> values) {
    auto& r = harm_spec__;
    if (r.NHSPEC < 0 || r.NHSPEC >= kHarmSpecEntries) return 0;
    const Int k = ++r.NHSPEC;
    r.HSKIND(k) = kind;
    r.HSSS(k) = ss;
    // Clearing each field first leaves zeros, not old contents, behind lists shorter than
    // kHarmSpecFields.
    for (int f = 1; f <= kHarmSpecFields; ++f) {
        r.HSNODE(k, f) = 0;
        r.HSVAL(k, f) = 0.0;
    }
    int f = 1;
    for (Int n : nodes) {
        if (f > kHarmSpecFields) break;
        r.HSNODE(k, f++) = n;
    }
    f = 1;
    for (double v : values) {
        // As with the nodes, surplus values are dropped and the entry still counts as added.
        if (f > kHarmSpecFields) break;
        r.HSVAL(k, f++) = v;
    }
    return k;
}

}  // namespace korva
