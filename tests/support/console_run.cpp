/*
 * Runs a case in three stages that share state through global records: prepare_console_run() sets
 * them, read_and_start_case() reads and initialises the case from them, and read_and_run_case()
 * adds the run loop. Preparation is a separate call that must come first.
 */
#include "console_run.h"

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/driver.h"
#include "kernel/records.h"
#include "kernel/routines.h"
#include "lines/records.h"
#include "network/records.h"
#include "support/case_files.h"

namespace korva::test {

void prepare_console_run(const std::string& map_file) {
    prepare_first_data_run();
    reset_pointer_reference();
    s7_.IM = 0;
    s7ph_.IMPH = 0;
    s5_.NTRF = 0;
    snpdat_.SNAP_IIISNP = 0;
    snpdat_.INCSNAP = kFalse;
    outppp_.OUTFILES = kFalse;
    outppp_.SNAPON = kFalse;
    outppp_.PLOTON = kFalse;
    fnames_.STARTNAME = map_file;
}

void read_and_start_case() {
    korva_readdata__();
    korva_initcom__();
}

void read_and_run_case() {
    read_and_start_case();
    // The run loop takes its flags by address, so they need to be variables; all three start
    // false.
    Logical version4 = kFalse, gui = kFalse, abortrun = kFalse;
    korva_runloop__(&version4, &gui, &abortrun);
}

}  // namespace korva::test
