// Links the engine as build "Build# 20060608".
#include "kernel/build.h"

extern "C" const int korva_build_choice = 20060608;
