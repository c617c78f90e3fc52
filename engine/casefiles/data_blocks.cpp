// Readers of numeric data blocks in braces, for models that keep tables in a
// module's data file:
//
//   {
//     x1  y1          (one record per pair or row; a record may go on
//     x2  y2           over several lines)
//   }
//
// Reading starts at the current position of the current unit (normally the
// module's data file) and ends after the closing brace; data lines beyond
// the records asked for are skipped up to it.
//
// Reads: the current unit, CURKEY (fnames_).  Writes: only the caller's
// arrays.  Errors end the run with mode 1 (last line and data file name).

#include <functional>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/services.h"
#include "kernel/fio.h"
#include "kernel/records.h"

namespace korva {
namespace {

constexpr int kMatrixRows = 100;  // rows of the caller's matrix per column

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

bool key_begins_with(char c) { return fnames_.CURKEY.c[0] == c; }

// Reads a block of `n` records; `read_record(k)` reads record k from the
// current unit.  `routine` names the reader in the abort, `what` the records
// in the message about a short block (" pairs but found only ").
void read_block(const char* routine, Int n, const char* what, const std::function<fio::IoStatus(Int)>& read_record) {
    rdcmnt_();
    if (!key_begins_with('{')) {
        say({"Model data is missing begin bracket, {"});
        quit(routine, 1);
    }
    for (Int k = 1; k <= n; ++k) {
        rdcmnt_();
        if (!key_begins_with('{')) {
            say({"Unexpected end of data encountered by READXY"});
            say({"Expecting ", n, what, k - 1});
            quit(routine, 1);
        }
        const fio::IoStatus st = read_record(k);
        if (st != fio::IoStatus::ok) {
            say_read_failure(st, {"Error while reading data"});
            quit(routine, 1);
        }
    }
    korva_nextkey__();
    if (!key_begins_with('}')) {
        say({"Model data is missing end bracket, }"});
        quit(routine, 1);
    }
}

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int korva_readxy__(const Int* n, double* x, double* y) {
    read_block("READXY", *n, " pairs but found only ", [x, y](Int k) {
        x[k - 1] = 0.0;
        y[k - 1] = 0.0;
        return fio::read_list(fnames_.IUNIT, {x[k - 1], y[k - 1]});
    });
    return 0;
}

int korva_readmatx__(const Int* nrows, const Int* ncols, double* a) {
    // Rows beyond the matrix's 100 would land in the next column.
    if (*nrows > kMatrixRows) {
        say({"READMATX: ", *nrows, " rows asked for; the matrix holds ", kMatrixRows});
        quit("READMATX", 1);
    }
    const Int cols = *ncols;
    read_block("READMATX", *nrows, " rows but found only ", [a, cols](Int k) {
        fio::Transfer t = fio::Transfer::read_list(fnames_.IUNIT);
        for (Int c = 1; c <= cols; ++c) {
            double& v = a[(k - 1) + kMatrixRows * (c - 1)];
            v = 0.0;
            t.get(v);
        }
        return t.finish();
    });
    return 0;
}
}
