// The snapshot writer.
//
// Reads: every shared record that a snapshot holds (see snapshot_layout.h),
// VERSION (versin_), TIME and DELT (s1_), TITLE (assorc_), MAPNAME and IUNIT
// (fnames_), MANSNAP and DTSNAP (snpdat_).
// Writes: the storage pointers NSTOL..NSTOC, NSTORL..NSTORC, NEXC and the
// node-map pointers NNODE, NSUBS (set to the dimension figures, as the next
// step resets them anyway), TSNAP (snpdat_) after a timed snapshot, and
// PATROW (temp3_) as a row buffer.
//
// Every statement is checked; the first one that fails ends the run with the
// message of the part being written, and the half-written file is removed
// so that an earlier snapshot of the same name stays as it was.

#include <string>
#include <string_view>

#include "casefiles/case_sections.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "casefiles/snapshot.h"
#include "casefiles/snapshot_layout.h"
#include "kernel/fio.h"
#include "kernel/records.h"

namespace korva::snapshot {
namespace {

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

class Writer {
public:
    static constexpr bool kReading = false;

    // `failure` and `routine`: the message and abort name of a failed write.
    Writer(int unit, std::string_view failure, std::string_view routine)
        : unit_(unit), failure_(failure), routine_(routine) {}

    void section(std::string name) { section_ = std::move(name); }
    void blank_line() { done(fio::write_list(unit_, {})); }
    void label(std::string_view text) { done(fio::write_list(unit_, {text})); }
    void label(std::string_view text, Int n) { done(fio::write_list(unit_, {text, n})); }
    void header(const char* format, Int n) { done(fio::write_fmt(unit_, format, {n})); }
    void line(const char* format, fio::OutList items) { done(fio::write_fmt(unit_, format, items)); }

    void reals(Runs<double> rs, std::string_view) {
        fio::Transfer t = fio::Transfer::write_fmt(unit_, kRealsFormat);
        for (const Run<double>& r : rs) {
            if (r.stride == 1) {
                t.put_array(r.first, r.count);
            } else {
                for (int k = 0; k < r.count; ++k) t.put(r[k]);
            }
        }
        done(t.finish());
    }

    void complexes(Run<Complex> r, std::string_view) {
        fio::Transfer t = fio::Transfer::write_fmt(unit_, kComplexFormat);
        t.put_array(r.first, r.count);
        done(t.finish());
    }

    void ints(Ints layout, Runs<Int> rs, std::string_view) {
        fio::Transfer t = layout == Ints::list ? fio::Transfer::write_list(unit_)
                                               : fio::Transfer::write_fmt(unit_, format_of(layout));
        for (const Run<Int>& r : rs) {
            if (r.stride == 1) {
                t.put_array(r.first, r.count);
            } else {
                for (int k = 0; k < r.count; ++k) t.put(r[k]);
            }
        }
        done(t.finish());
    }

    void logicals(Runs<Logical> rs, std::string_view) {
        fio::Transfer t = fio::Transfer::write_list(unit_);
        for (const Run<Logical>& r : rs) {
            for (int k = 0; k < r.count; ++k) t.put(fio::Out::logical(is_true(r[k])));
        }
        done(t.finish());
    }

    void count_line(Int& v, std::string_view text, std::string_view) { done(fio::write_list(unit_, {v, text})); }
    void flag_line(Logical& v, std::string_view text) {
        done(fio::write_list(unit_, {fio::Out::logical(is_true(v)), text}));
    }
    void int_line(Int& v, std::string_view) { done(fio::write_list(unit_, {v})); }

    void counted_ints(Ints layout, Int& n, Int capacity, Int* first, std::string_view what) {
        count(n, 0, capacity, what);
        fio::Transfer t = fio::Transfer::write_fmt(unit_, format_of(layout));
        t.put(n);
        t.put_array(first, n);
        done(t.finish());
    }

    void pattern_row(int m, int row, int nb) {
        for (int j = 1; j <= nb; ++j) temp3_.PATROW(j) = fill_.NZMAP(row, j, m) != 0 ? 1 : 0;
        fio::Transfer t = fio::Transfer::write_fmt(unit_, kPatternFormat);
        t.put_array(temp3_.PATROW.data(), nb);
        done(t.finish());
    }

    void channel_names(Int n) {
        label("! PGBNAME: ", n);
        for (int i = 1; i <= n; ++i) done(fio::write_fmt(unit_, "(a)", {outppp_.PGBNAME(i).trimmed()}));
    }

    // A count that the writer itself relies on: one out of range means the
    // records are not in a state that could be read back.
    void count(Int v, Int lo, Int hi, std::string_view what) {
        if (v >= lo && v <= hi) return;
        say({"Snapshot not written: " + section_ + ": " + std::string(what) + " = " + std::to_string(v) +
             " is outside " + std::to_string(lo) + ".." + std::to_string(hi)});
        quit(routine_, 0);
    }
    void require(bool, std::string_view, std::string_view) {}
    void point_at_value(int) {}
    bool optional_record(std::string_view text) {
        label(text);
        return true;
    }
    void closing_record() {
        Int unit = unit_;
        korva_writeline__(&unit);
        label(kEndLabel);
    }

private:
    void done(fio::IoStatus st) {
        if (st == fio::IoStatus::ok) return;
        say({failure_});
        quit(routine_, 0);
    }

    int unit_;
    std::string failure_;
    std::string routine_;
    std::string section_;
};

constexpr std::string_view kSnapFailure = "Error occurred while writing snap file";
constexpr std::string_view kRoutine = "WRITESNP";
// A snapshot time beyond any run.
constexpr double kNoFurtherSnapshot = 1.0e30;

// Removes the half-written file when the writer is left by an abort.
struct DiscardUnlessCommitted {
    ~DiscardUnlessCommitted() { discard(); }
};

}  // namespace
}  // namespace korva::snapshot

using namespace korva;
using namespace korva::snapshot;

extern "C" {

int korva_writeline__(const Int* iunit) {
    constexpr const char* kSeparator = "('!=======================================================')";
    if (fio::write_fmt(*iunit, kSeparator) != fio::IoStatus::ok) {
        say({"Error occurred while writing to UNIT=", *iunit});
        quit("WRITELINE", 0);
    }
    return 0;
}

int korva_writestors__() {
    Writer w(fnames_.IUNIT, "Error occurred while writing STORs to file", "WRITESTORS");
    storage_records(w);
    return 0;
}

int korva_writemap__() {
    Writer w(fnames_.IUNIT, "Error occurred while writing Node Map to file", "WRITEMAP");
    map_records(w);
    return 0;
}

int korva_writesnap__() {
    const Int open_for_writing = 3;
    korva_snapfile__(&open_for_writing);
    const DiscardUnlessCommitted guard;
    const Int unit = fnames_.IUNIT;
    Writer w(unit, kSnapFailure, kRoutine);

    w.line("('! KORVA SNAP-SHOT - Version, Time, Delt')", {});
    w.line("(3(g23.16,1x))", {versin_.VERSION, s1_.TIME, s1_.DELT});
    w.line("('! ',a60)", {assorc_.TITLE.view().substr(0, 60)});
    korva_writeline__(&unit);
    korva_writedim__(&unit);
    write_parameter_block(unit, ParameterDigits::exact);
    korva_writestors__();
    korva_writemap__();
    w.label("MAP_UPDATE:");
    w.label(fnames_.MAPNAME.view());
    network_records(w);

    if (!commit()) {
        say({kSnapFailure});
        quit(kRoutine, 0);
    }
    if (!is_true(snpdat_.MANSNAP)) {
        // The next timed snapshot; an interval of 0 or less (a snapshot time
        // refused on the console) gives none after this one.
        snpdat_.TSNAP = snpdat_.DTSNAP > 0.0 ? snpdat_.TSNAP + snpdat_.DTSNAP : kNoFurtherSnapshot;
    }
    fio::write_fmt(io_.IUOUT, "('Snapshot: Time: ',g15.8,'  File: ',a34)",
                   {s1_.TIME, fnames_.OPENNAME.view().substr(0, kFileNameLen)});
    return 0;
}
}
