/*
 * Puts the shared global records that steer case reading into a known state, in layers:
 * prepare_first_data_run() builds on prepare_case_reading(), which resets the unit number but
 * closes nothing; reset_files() does close the open units. as_page_module() brackets a callback
 * with opening and closing the data file.
 */
#include "case_files.h"

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/fio.h"
#include "kernel/records.h"
#include "support/abort_capture.h"

namespace korva::test {

void reset_files() {
    fio::close_all();
    fnames_.IUNIT = kBaseUnit;
}

void prepare_case_reading() {
    use_console();
    options_.ECHO_DATA = kFalse;
    fnames_.IUNIT = kBaseUnit;
    fnames_.LASTLINE.blank();
    fnames_.CURKEY.blank();
    fnames_.OPENNAME.blank();
}

void prepare_first_data_run() {
    prepare_case_reading();
    assorc_.STARTSRC = "DATA";
    ctrl_.IRUN = 1;
    ctrl_.NRUNS = 1;
    ctrl_.FIRSTRUN = kTrue;
}

void as_page_module(const std::string& data_file, const std::function<void()>& body) {
    // Read once before the body runs, so the open and the close stay paired even if the body
    // changes DATAINIT.
    const bool first = is_true(s1_.DATAINIT);
    if (first) {
        fnames_.OPENNAME = data_file;
        korva_openfile__();
        fnames_.CURKEY = "DATADSD:";
        korva_gotosection__();
    }
    body();
    if (first) korva_closefile__();
}

}  // namespace korva::test
