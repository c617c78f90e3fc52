// Links the engine as build "Build# 20051101".
#include "kernel/build.h"

extern "C" const int korva_build_choice = 20051101;
