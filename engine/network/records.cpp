// Storage of the network-solution records (see records.h).
#include "network/records.h"

extern "C" {
// Gives each record declared extern in the header its single definition; a record added there
// needs one here to link.
korva::S0Record s0_;
korva::BranchesRecord branches_;
korva::Int1Record int1_;
korva::Int2Record int2_;
korva::Int4Record int4_;
korva::S8Record s8_;
korva::SpcialRecord spcial_;
korva::SparseRecord sparse_;
korva::FillRecord fill_;
korva::Temp3Record temp3_;
korva::ClviRecord clvi_;
korva::Temp1Record temp1_;
korva::Temp2Record temp2_;
korva::IdealRecord ideal_;
// Static storage starts NTRF at zero, so loops up to it make no pass until it is set.
korva::S5Record s5_;
korva::S5tapRecord s5tap_;
korva::UmecRecord umec_;
}
