// Snapshot file names, the count of the snapshots of a run, and the file of
// the snapshot being written.
//
// Reads: STARTNAME, SNAPNAME, MANSNAPNAME (fnames_), INCSNAP, MANSNAP
// (snpdat_).
// Writes: OPENNAME, IUNIT (fnames_), NSNAPI, NSNAPM, MAXSNAPF (snpdat_).
//
// A snapshot name is a 34-character field.  Its base is the name up to its
// first blank with the extension of its last path component cut off
// ("snap", "snap.snp" and "snap.dat" all give "snap"; "dir.v2/snap" keeps
// its directory); the file is the base followed by ".snp", or by "_NN.snp"
// for the numbered files of incremental snapshots.  A name whose file name
// would not fit the field is refused, not shortened: a shortened name could
// overwrite the snapshots of another name.
//
// The snapshot being written goes to a temporary file beside its final name
// ("<name>.<process>.tmp"); korva::snapshot::commit renames it over the
// final name once every record has been stored.

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "casefiles/file_names.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/snapshot.h"
#include "kernel/fio.h"
#include "kernel/records.h"

namespace korva::snapshot {
namespace {

constexpr std::string_view kRoutine = "OPENSNAP";

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

// The snapshot being written.
struct Pending {
    int unit = 0;  // 0: none
    std::string temp;
    std::string final_name;
};
Pending g_pending;

// Two digits, "01" .. "10".
std::string two_digits(int k) { return (k < 10 ? "0" : "") + std::to_string(k); }

[[noreturn]] void refuse(std::string_view name, const std::string& problem) {
    say({"ERROR: Snapshot file name cannot be used: ", rtrim(name)});
    say({problem});
    quit(kRoutine, 0);
}

FileName checked_name(std::string_view name, int number) {
    FileName f = file_name(name, number);
    if (!f.problem.empty()) refuse(name, f.problem);
    return f;
}

// A name for a list line: the field's first 20 characters.
std::string first_20(std::string name) {
    name.resize(kNameField, ' ');
    return name.substr(0, 20);
}

bool incremental() { return is_true(snpdat_.INCSNAP); }

const FText<kFileNameLen>& name_to_write() {
    return is_true(snpdat_.MANSNAP) ? fnames_.MANSNAPNAME : fnames_.SNAPNAME;
}

void open_for_reading() {
    const FileName f = checked_name(fnames_.STARTNAME.view(), 0);
    fnames_.OPENNAME = f.name;
    const Int existing = 1;
    korva_openfile1__(&existing);
}

// Names, counts and opens the next snapshot to write.
void open_for_writing() {
    discard();  // a snapshot left half-written by an earlier abort
    const bool manual = is_true(snpdat_.MANSNAP);
    int number = 0;
    if (incremental()) {
        snpdat_.MAXSNAPF = kIncrementalFiles;
        if (snpdat_.NSNAPI > 0 && snpdat_.NSNAPI % kIncrementalFiles == 0) {
            say({"Maximum # of incremental snapshot files reached."});
            say({"Snapshot file names will be recycled."});
        }
        Int& count = manual ? snpdat_.NSNAPM : snpdat_.NSNAPI;
        number = count % kIncrementalFiles + 1;
        count += 1;
    } else {
        (manual ? snpdat_.NSNAPM : snpdat_.NSNAPI) += 1;
    }
    const FileName f = checked_name(name_to_write().view(), number);

    const std::string temp = f.name + "." + std::to_string(::getpid()) + ".tmp";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    fnames_.OPENNAME = temp;
    const Int any = 3;
    korva_openfile1__(&any);  // a failure ends the run there
    fnames_.OPENNAME = f.name;
    g_pending = {fnames_.IUNIT, temp, f.name};
}

// The snapshots written in this run, at the end of the study.
void list_written() {
    if (snpdat_.NSNAPI == 0 && snpdat_.NSNAPM == 0) return;
    const int out = io_.IUOUT;
    const std::string_view name = name_to_write().view();
    if (!incremental()) {
        if (snpdat_.NSNAPI > 0) {
            fio::write_fmt(out, "(/'           Snapshot: ',a20)", {first_20(file_name(name, 0).name)});
        }
        if (snpdat_.NSNAPM > 0) {
            fio::write_fmt(out, "(/'    Manual snapshot: ',a20)", {fnames_.MANSNAPNAME.view().substr(0, 20)});
        }
        return;
    }
    // Oldest first: after more than ten the numbers have come round.
    const Int written = snpdat_.NSNAPI;
    const int first = written <= kIncrementalFiles ? 0 : written % kIncrementalFiles;
    for (int n = 1; n <= kIncrementalFiles && n <= written; ++n) {
        const int k = (first + n - 1) % kIncrementalFiles + 1;
        fio::write_fmt(out, "(/'           Snapshot: ',a20)", {first_20(file_name(name, k).name)});
    }
    if (snpdat_.NSNAPM > 0) fio::write_fmt(out, "(/' Manual snapshot(s): Taken')");
}

}  // namespace

FileName file_name(std::string_view name, int number) {
    const std::string suffix = number > 0 ? "_" + two_digits(number) + ".snp" : ".snp";
    const int room = kNameField - static_cast<int>(suffix.size());
    const BaseName b = whole_base(name, room);
    switch (b.problem) {
        case BaseName::Problem::none: return {b.base + suffix, {}};
        case BaseName::Problem::too_long:
            return {{},
                    "The name before its ending may have at most " + std::to_string(room) +
                        " characters, so that \"" + suffix + "\" still fits in " + std::to_string(kNameField) + "."};
        case BaseName::Problem::empty:
        case BaseName::Problem::directory_too_long: break;
    }
    return {{}, "The name has no file name before its ending."};
}

bool commit() {
    if (g_pending.unit == 0) return true;
    const Pending p = g_pending;
    g_pending = {};
    bool ok = fio::close(p.unit) == fio::IoStatus::ok;
    if (fnames_.IUNIT == p.unit) fnames_.IUNIT = p.unit - 1;
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(p.temp, p.final_name, ec);
        if (ec) {
            say({"Could not replace ", p.final_name, ": ", ec.message()});
            ok = false;
        }
    }
    if (!ok) std::filesystem::remove(p.temp, ec);
    return ok;
}

void discard() {
    if (g_pending.unit == 0) return;
    const Pending p = g_pending;
    g_pending = {};
    fio::close(p.unit);
    if (fnames_.IUNIT == p.unit) fnames_.IUNIT = p.unit - 1;
    std::error_code ec;
    std::filesystem::remove(p.temp, ec);
}

}  // namespace korva::snapshot

extern "C" int korva_snapfile__(const korva::Int* mode) {
    using namespace korva::snapshot;
    switch (*mode) {
        case 1: open_for_reading(); break;
        case 3: open_for_writing(); break;
        case 0: list_written(); break;
        default: break;
    }
    return 0;
}
