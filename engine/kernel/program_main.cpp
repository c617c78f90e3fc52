// Program entry of every case program.
#include "kernel/entry.h"

int main(int argc, char** argv) { return korva::program_main(argc, argv); }
