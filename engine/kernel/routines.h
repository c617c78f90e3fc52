// Routines of the run kernel that case code, models and other engine parts
// call (C linkage, arguments by reference, text lengths appended).
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Run driver.
int korva_(korva::Logical* bVersion4, korva::Logical* bGUI, char* host, korva::Int* port, korva::Len host_len);
int korva_runloop__(korva::Logical* bVersion4, korva::Logical* bGUI, korva::Logical* abortrun);
korva::Logical korva_chkstep__(double* print, double* printc, korva::Int* iprint, korva::Int* nprint);
int korva_initcom__();
int hello_(korva::Int* rstime, korva::Logical* bGUI);
int goodby_(korva::Logical* bVersion4, korva::Int* rstime);

// Small services for case code and models.
korva::Int korva_run__();
korva::Int korva_nrn__();
int aflush_(const korva::Int* iunit);
int outsok_();
int allocate_nd__(korva::Int* status);
int deallocate_nd__();
int datetim_(korva::Int* year, korva::Int* month, korva::Int* day, korva::Int* hour, korva::Int* minute,
             korva::Int* second);
int cputime_(korva::Int* h, korva::Int* m, korva::Int* s, korva::Int* ms);

// Time step and storage discipline.
int korva_timestep__();
int korva_resetdsd__();
int korva_resetdso__();
int korva_buildgm__();
int korva_chkstor__();
int korva_chknexc__();
korva::Logical g_updat__(const korva::Int* n);

// The console settings dialogue.
int dialog_();

// Numbered messages.
int outmsg_(const korva::Int* n, const korva::Int* i1, const korva::Int* i2, const korva::Int* i3,
            const double* r1, const double* r2, const char* line, korva::Len line_len);
int errhan_();
void getdum_(char* ret, korva::Len ret_len, const korva::Int* iunit);

// The case's step routines (defined by each case program).
int dsdyn_();
int dsout_();
}
