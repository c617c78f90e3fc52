// Run-time messages exchanged with the front end while a run is in progress,
// and the front-end settings dialogue.
//
// Variables are named by a packed 32-bit address: bits 24-30 the type,
// bits 0-23 the element index (types 1 to 8), or bits 0-15 the node or
// branch and bits 16-23 the subsystem (types 9 to 11):
//   0 time   1 STOL   2 STOI   3 STOF   4 STOC   5 STOR   6 PGB   7 VAR
//   8 CON    9 VNODE  10 CBR   11 -CBR
// An address whose type is unknown or whose element lies outside its array
// is refused with a warning line on the console and no reply.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Serves the front end's messages; waits while `granted` <= 0.  Sets `stop`
// when the front end asks the run to stop.  Written: granted, stop.
int getmsgv3_(korva::Int* granted, korva::Logical* stop);
// Step report and percent report (print steps).
int psstep_();
// Values of the monitored variables (print steps).
int outpsv3_();
// Answers a peek whose code has been read: address and count follow.
int pspeek_();
// Monitor list: operation 0 sends all values, 2 adds, 3 removes the address.
int monitor_(const korva::Int* operation, const korva::Int* address);
// Appends `count` values from the address on to the outgoing message.
int outcode_(const korva::Int* address, const korva::Int* count);
// Reads the value that follows in the received message and stores it in the
// addressed variable (set variable), or in STOF for one step (push button).
int set_var__(const korva::Int* address);
int set_button__(const korva::Int* address);
// Undoes the push buttons of the previous step.
int reset_button__();

// Values handed to the front end by case code; nothing is sent without a
// connected front end.  The name is sent up to its length or an earlier NUL.
int nivlo_agr__(const korva::Int* id, const double* value, const char* name, korva::Len name_len);
int nivlo_agi__(const korva::Int* id, const korva::Int* ivalue, const char* name, korva::Len name_len);
int nivlo_agrg__(const korva::Int* id, const double* value, const char* name, korva::Len name_len);

// The front-end settings dialogue: reads the set-up messages up to code 19.
int dialogv3_();
}
