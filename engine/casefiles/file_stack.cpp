// The stack of case-file units: opening pushes a unit, closing pops it.
//
// Reads and writes: IUNIT, reads OPENNAME (fnames_).  Messages go to the
// console (io_.IUOUT); a file that cannot be opened ends the run through the
// abort routine.
//
// The stack is the counter IUNIT alone; the text I/O layer connects each
// engine unit to a file.  A unit that is still connected is never opened
// over: that would close a file some other reader still uses (an output
// file, say), so it ends the run with a message naming both files.  Units
// opened for INCLUDE files are marked so that their nesting can be bounded.

#include "casefiles/file_stack.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <filesystem>
#include <fstream>
#include <string>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"

namespace korva::filestack {
namespace {

std::bitset<fio::kMaxUnit + 1> g_included;  // units opened for INCLUDE files
std::string g_closed_last;                  // the file closed last
int g_floor = kBaseUnit + 1;                // the unit of the file the reading began with

bool valid_unit(int unit) { return unit >= 0 && unit <= fio::kMaxUnit; }

void mark_included(int unit, bool included) {
    if (valid_unit(unit)) g_included[static_cast<std::size_t>(unit)] = included;
}

void say(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

enum class Opened { ok, unit_busy, failed };

// Pushes the next unit and opens OPENNAME on it.
Opened push_and_open(fio::OpenMode mode) {
    const int unit = ++fnames_.IUNIT;
    if (fio::is_open(unit)) {
        say({"KORVA: Unit# ", unit, " is already in use by file: ", fio::name_of(unit)});
        return Opened::unit_busy;
    }
    mark_included(unit, false);
    return fio::open(unit, fnames_.OPENNAME.trimmed(), mode) == fio::IoStatus::ok ? Opened::ok : Opened::failed;
}

// Advice when a line-constants file (".tlo" for a line, ".clo" for a cable)
// is missing: the line or cable is named by the file name before that
// ending.  Only the last '.' of the name (from column 2 on) is looked at.
void line_constants_advice(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 4 > name.size()) return;
    const std::string_view ending = name.substr(dot, 4);
    if (ending != ".tlo" && ending != ".clo") return;
    say({"KORVA: Line/Cable Constants has not been"});
    say({"       solved for Line/Cable:", name.substr(0, dot)});
    say({"From NIVLO:"});
    say({"  - Edit the Transmission Line or Cable."});
    say({"  - Edit the sub-page."});
    say({"  - Confirm Line Model Selection and Data."});
    say({"  - Use the right button menu:"});
    say({"     - Create Input File"});
    say({"     - Solve Constants"});
    say({"     - Check for and Correct Errors."});
}

}  // namespace

void open_include() {
    korva_openfile__();
    mark_included(fnames_.IUNIT, true);
}

int include_depth() {
    int depth = 0;
    for (int u = kBaseUnit + 1; u <= fnames_.IUNIT && valid_unit(u); ++u) {
        if (g_included[static_cast<std::size_t>(u)] && fio::is_open(u)) ++depth;
    }
    return depth;
}

std::string current_file() {
    std::string name = fio::name_of(fnames_.IUNIT);
    if (name.empty() && fnames_.IUNIT <= kBaseUnit) name = g_closed_last;
    if (name.empty()) name = fnames_.OPENNAME.trimmed();
    return name;
}

int floor_unit() { return g_floor; }

Floor::Floor(int unit) : before_(g_floor) { g_floor = unit; }
Floor::~Floor() { g_floor = before_; }

int unit_holding(std::string_view name) {
    const std::filesystem::path wanted{std::string(rtrim(name))};
    for (int u = kBaseUnit + 1; u <= fnames_.IUNIT && valid_unit(u); ++u) {
        if (!fio::is_open(u)) continue;
        std::error_code ec;
        if (std::filesystem::equivalent(wanted, std::filesystem::path{fio::name_of(u)}, ec)) return u;
    }
    return 0;
}

long line_number_at(const std::string& file, long offset) {
    std::ifstream in(file, std::ios::binary);
    long number = 1;
    std::array<char, 4096> chunk;
    for (long left = offset; left > 0;) {
        in.read(chunk.data(), static_cast<std::streamsize>(std::min<long>(left, static_cast<long>(chunk.size()))));
        const std::streamsize got = in.gcount();
        if (got <= 0) return 0;
        number += std::count(chunk.data(), chunk.data() + got, '\n');
        left -= static_cast<long>(got);
    }
    return number;
}

long last_line_number() {
    // The read position is just after the line's end (or at the end of a
    // last line written without one): the line holds the byte before it.
    const long position = fio::position(fnames_.IUNIT);
    if (position <= 0) return 0;
    return line_number_at(fio::name_of(fnames_.IUNIT), position - 1);
}

}  // namespace korva::filestack

extern "C" {

int korva_openfile__() {
    using korva::filestack::Opened;
    if (korva::filestack::push_and_open(korva::fio::OpenMode::existing) != Opened::ok) {
        korva::filestack::say({"KORVA: Error while opening file for read: ", fnames_.OPENNAME.trimmed()});
        korva::quit("OPENFILE", 0);
    }
    return 0;
}

int korva_openfile1__(const korva::Int* mode) {
    using korva::filestack::Opened;
    using korva::fio::OpenMode;
    const OpenMode how = *mode == 1 ? OpenMode::existing : *mode == 2 ? OpenMode::create_new : OpenMode::any;
    const Opened result = korva::filestack::push_and_open(how);
    if (result == Opened::ok) return 0;
    switch (how) {
        case OpenMode::existing:
            korva::filestack::say({"KORVA: Error while opening file for read: ", fnames_.OPENNAME.trimmed()});
            if (result == Opened::failed) korva::filestack::line_constants_advice(fnames_.OPENNAME.trimmed());
            break;
        case OpenMode::create_new:
            korva::filestack::say({"KORVA: Error while opening file for write: ", fnames_.OPENNAME.trimmed()});
            break;
        case OpenMode::any:
            korva::filestack::say({"KORVA: Error while opening file: ", fnames_.OPENNAME.trimmed()});
            break;
    }
    korva::quit("OPENFILE1", 0);
}

int korva_closefile__() {
    const int unit = fnames_.IUNIT;
    // Nothing is open at the base: popping below it would only corrupt the
    // count.
    if (unit <= korva::kBaseUnit) return 0;
    korva::filestack::g_closed_last = korva::fio::name_of(unit);
    korva::fio::close(unit);
    korva::filestack::mark_included(unit, false);
    fnames_.IUNIT = unit - 1;
    return 0;
}
}
