// Storage of the case-input records (see records.h).
#include "casefiles/records.h"

extern "C" {
korva::FnamesRecord fnames_;
korva::NdimRecord ndim_;
korva::S9Record s9_;
korva::OptionsRecord options_;
korva::RadiolinksRecord radiolinks_;
korva::HarmBranchRecord harm_branch__;
korva::OutpppRecord outppp_;
korva::S4Record s4_;
korva::NrrandRecord nrrand_;
korva::SnpdatRecord snpdat_;
}
