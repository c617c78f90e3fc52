// Storage of the line and cable records (see records.h).
#include "lines/records.h"

extern "C" {
korva::S7Record s7_;
korva::S7phRecord s7ph_;
}
