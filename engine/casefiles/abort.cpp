// The engine-wide fatal abort and the stop for user-written code.
//
// Reads: LASTLINE, OPENNAME, MAPSNAP, IUNIT (fnames_), LINKED (nivlov3_).
// Writes: OPENNAME, when a reader's abort names the file on the current unit.
// Prints the abort block on the console and ends the run: in console mode by
// throwing RunAbort, with the front end connected by sending the abort and
// end-of-run codes and raising the fatal catalogue message (FatalStatus).
// Also prints what a reader says of a failed read before its abort.

#include <string>

#include "casefiles/file_stack.h"
#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/abort.h"
#include "kernel/build.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "kernel/resumed_run.h"
#include "link/frontend.h"

namespace korva {
namespace {

void line(fio::OutList items) { fio::write_list(io_.IUOUT, items); }

void data_file_line() { line({"Data file name: ", fnames_.OPENNAME.view().substr(0, 34), "..."}); }
void map_file_line() { line({"Map/snap file name: ", fnames_.MAPSNAP.view()}); }

}  // namespace

void quit(std::string_view routine, Int mode) {
    say_snapshot_before_abort();
    const std::string rule(57, '=');
    FText<12> name;
    name.assign(routine);
    line({rule});
    if (mode == 1 || mode == 2) {
        line({"Following is the last read data line:"});
        line({fnames_.LASTLINE.view()});
    }
    if (mode == 1) data_file_line();
    if (mode == 2) map_file_line();
    if (mode == 3) {
        data_file_line();
        map_file_line();
    }
    line({"ERROR: Abnormal termination of KORVA by ", name.view()});
    line({rule});
    line({""});
    if (is_true(nivlov3_.LINKED)) frontend::abort_run();  // does not return
    fio::flush_console();
    throw RunAbort{std::string(name.trimmed())};
}

void say_read_failure(fio::IoStatus st, fio::OutList error) {
    if (st == fio::IoStatus::end) {
        line({"Unexpected End_Of_File"});
        return;
    }
    const std::string value = fio::refused_value_text("The value");
    line(error);
    if (value.empty()) return;
    line({value});
    // The line that holds the value is the last one read (a record may go
    // on over several lines).
    const std::string& held_in = fio::refused_value().line;
    if (!held_in.empty()) fnames_.LASTLINE = held_in;
}

void quit_in_current_file(std::string_view routine) {
    fnames_.OPENNAME.assign(filestack::current_file());
    quit(routine, 1);
}

}  // namespace korva

extern "C" {

void korva_quit__(const char* name, const korva::Int* mode, korva::Len name_len) {
    korva::quit(korva::text_arg(name, name_len), *mode);
}

void korva_stop__() {
    using korva::fio::write_list;
    const int u = io_.IUOUT;
    write_list(u, {""});
    write_list(u, {std::string(57, 'v')});
    write_list(u, {"ERROR: KORVA is Terminated by a User-Written Routine"});
    write_list(u, {""});
    write_list(u, {"This message is printed by a call to KORVA_STOP in your"});
    if (korva::is_build_2005()) {
        write_list(u, {"code. If you had run convertion filter on your source"});
        write_list(u, {"code, all STOP statements are replaced by CALL KORVA_STOP"});
        write_list(u, {"statement to exit gracefully. Now replace this call by"});
        write_list(u, {"CALL KORVA_QUIT(...) to get more detailed diagnostics."});
        write_list(u, {"See on-line KORVA Users Guide for syntax of this call"});
    } else {
        write_list(u, {"code. You should print any diagnostic messages before"});
        write_list(u, {"calling this routine."});
    }
    write_list(u, {std::string(57, '^')});
    write_list(u, {""});
    korva::quit("KORVA_STOP", 0);
}
}
