/*
 * Prints a faulty array index to stderr, then aborts.
 */
#include "kernel/shared_types.h"

#include <cstdio>
#include <cstdlib>

namespace korva {

void array_index_fault(int dim, long index, int extent) {
    // Flushed first because abort() may drop buffered output.
    std::fflush(stdout);
    std::fprintf(stderr, "KORVA: array index %ld outside 1..%d in dimension %d\n", index, extent, dim);
    std::abort();
}

}  // namespace korva
