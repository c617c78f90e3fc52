// Storage of the run kernel's shared records (see records.h).
#include "kernel/records.h"

extern "C" {
korva::S1Record s1_;
korva::CtrlRecord ctrl_;
korva::VersinRecord versin_;
korva::IoRecord io_ = {5, 6};
korva::AssorcRecord assorc_;
korva::S2Record s2_;
korva::StorageRecord storage_;
korva::Nivlov3Record nivlov3_;
korva::PushButtonRecord push_button__;
korva::Sock2Record sock2_;
korva::MissesRecord misses_;
}
