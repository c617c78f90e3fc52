// Shared records of the apparatus models: the registry of linear equivalents
// that models enter on the first step of a start from data, and the working
// records of the static var compensator (capacitor side and reactor and
// transformer side), reloaded from the compensator's storage at every call.
//
// Each record is a global with C linkage whose members keep the order, types
// and sizes that case code and models address.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

constexpr int kHarmSpecEntries = 10000;  // registry entries
constexpr int kHarmSpecFields = 6;       // values and node numbers per entry
constexpr int kSvcGroups = 6;            // capacitor groups
constexpr int kSvcStages = 10;           // stages per capacitor group

struct HarmSpecRecord {
    FArray<double, kHarmSpecEntries, kHarmSpecFields> HSVAL;
    Int NHSPEC;
    FArray<Int, kHarmSpecEntries> HSKIND;
    FArray<Int, kHarmSpecEntries, kHarmSpecFields> HSNODE;
    FArray<Int, kHarmSpecEntries> HSSS;
};

struct SwcRecord {
    FArray<double, 6> VS;                        // bus voltages after each pass
    FArray<double, 4> VC;                        // independent group voltages
    FArray<double, kSvcGroups, kSvcStages> VRES;  // (group, stage)
    FArray<double, kSvcGroups> VDIFF;
    FArray<double, kSvcGroups> IC;
    FArray<double, kSvcGroups> ICO;
    FArray<double, kSvcGroups> QC;
    FArray<double, 3> QA;
    FArray<double, 3> QB;
    FArray<double, kSvcGroups> CEQ;
    FArray<Int, kSvcGroups> NCOG;
    Int NCAP;
};

struct TcrRecord {
    FArray<double, 8, 8> LTINV;
    FArray<double, 8, 4> LTKSC;
    FArray<double, 6> KCL;
    FArray<double, 6> KCC;
    FArray<double, 3, 2> LINV;
    FArray<double, 6> KLL;
    FArray<double, 6> KLC;
    FArray<double, 2, 3> KJ1;
    FArray<double, 2, 2> KV1;
    FArray<double, 3> VP;  // predicted terminal voltages of phases A, B, C
    FArray<double, 2, 2> KIS2;
    FArray<double, 2, 3> KIL2;
    FArray<double, 2, 2> KV2;
};

}  // namespace korva

extern "C" {
extern korva::HarmSpecRecord harm_spec__;
extern korva::SwcRecord swc_;
extern korva::TcrRecord tcr_;
}
