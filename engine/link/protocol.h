// Run-time messages exchanged with the front end while a run is in progress.
#pragma once

#include "kernel/shared_types.h"

extern "C" {

// Serves the front end's messages; waits while `granted` <= 0.  Sets `stop`
// when the front end asks the run to stop.
int getmsgv3_(korva::Int* granted, korva::Logical* stop);
// Step report and percent report (print steps).
int psstep_();
// Values of the monitored variables (print steps).
int outpsv3_();
// Undoes the push buttons of the previous step.
int reset_button__();

// Values handed to the front end by case code; nothing is sent without a
// connected front end.
int nivlo_agr__(const korva::Int* id, const double* value, const char* name, korva::Len name_len);
int nivlo_agi__(const korva::Int* id, const korva::Int* ivalue, const char* name, korva::Len name_len);
int nivlo_agrg__(const korva::Int* id, const double* value, const char* name, korva::Len name_len);

// The front-end settings dialogue.
int dialogv3_();
}
