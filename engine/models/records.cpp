// Storage of the apparatus-model records (see records.h).
#include "models/records.h"

extern "C" {
korva::HarmSpecRecord harm_spec__;
korva::SwcRecord swc_;
korva::TcrRecord tcr_;
}
