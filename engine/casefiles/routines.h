// Routines of case input, output files and snapshots that case code, models
// and other engine parts call (C linkage, arguments by reference, text
// lengths appended; character functions return through a leading result
// field and its length).
#pragma once

#include <string_view>

#include "kernel/fio.h"
#include "kernel/shared_types.h"

extern "C" {

// Line reader, file-unit stack and abort.
int rdcmnt_();
int korva_nextkey__();
int korva_openfile__();
int korva_openfile1__(const korva::Int* mode);
int korva_gotosection__();
int korva_closefile__();
int korva_skipcmnt__(const korva::Int* iunit);
[[noreturn]] void korva_quit__(const char* name, const korva::Int* mode, korva::Len name_len);
[[noreturn]] void korva_stop__();
void korva_firstwrd__(char* ret, korva::Len ret_len, const char* line, korva::Len line_len);
void korva_secondwrd__(char* ret, korva::Len ret_len, const char* line, korva::Len line_len);
korva::Logical korva_sectname__(const char* word, korva::Len word_len);
void korva_inclname__(char* ret, korva::Len ret_len, const char* line, korva::Len line_len);
int korva_getfname__(const char* line, char* result, korva::Len line_len, korva::Len result_len);
void korva_rhs72str__(char* ret, korva::Len ret_len, const char* line, korva::Len line_len);
void initstr72_(char* ret, korva::Len ret_len);
korva::Int notblank_(const char* line, korva::Len line_len);
korva::Int getdl_(const char* s, korva::Len s_len);
}

namespace korva {

// The abort routine with a routine name and mode given in C++ terms.
[[noreturn]] void quit(std::string_view routine, Int mode);

// The abort of mode 1 (the last line read and the data file) for a reader
// of the file on the current unit: that file is named as the data file (at
// the base of the stack, the file whose close emptied it).  OPENNAME names
// the file opened last, which is another one once a page or a
// line-constants file has been opened and closed again after it, or once a
// MAP: line has named a page.
[[noreturn]] void quit_in_current_file(std::string_view routine);

// What a reader prints when a read of its data fails, before its abort:
// "Unexpected End_Of_File" at the end of the data; else `error` and, when
// the read refused a value that is not a number of its kind, the line that
// names it ("The value 0x3 is not a whole number.").
void say_read_failure(fio::IoStatus st, fio::OutList error);

}  // namespace korva

extern "C" {

// Case reading, dimensions, output files and snapshots.
int korva_readdata__();
int korva_readsnap__();
int korva_writedim__(const korva::Int* iunit);
int korva_outputfile__(const korva::Int* mode);
int korva_screenplot__();
int korva_percentcomplete__(const korva::Int* flag);
int korva_writesnap__();
int korva_snapfile__(const korva::Int* mode);
}
