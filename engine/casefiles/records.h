// Shared records of case input, output files and snapshots: file names and
// the file-unit stack, dimensions, solution options, radio links, branch
// parameters as read, output channels, random-number state and snapshot
// control.
//
// Each record is a global with C linkage whose members keep the order, types
// and sizes that case code and models address.
#pragma once

#include "kernel/records.h"
#include "kernel/shared_types.h"

namespace korva {

constexpr int kNdEntries = 60;       // ND of ndim_
constexpr int kMaxNodes = 200;       // nodes per subsystem
constexpr int kMaxBranches = 2000;   // branches per subsystem
constexpr int kMaxChannels = 1030;   // output channels
constexpr int kChannelNameLen = 200;
constexpr int kLineLen = 72;
constexpr int kFileNameLen = 34;
constexpr int kBaseUnit = 49;        // base of the file-unit stack

struct FnamesRecord {
    FText<72> LASTLINE;
    FText<72> CURKEY;
    FText<72> OPENNAME;
    Int IUNIT;
    Int IOUTU;
    Int INDIM;
    FText<34> STARTNAME;
    FText<34> MAPSNAP;
    FText<34> DIALNAME;
    FText<34> OUTNAME;
    FText<34> SNAPNAME;
    FText<34> MANSNAPNAME;
    FText<34> MRUNNAME;
    FText<34> MAPNAME;
};

struct NdimRecord {
    FArray<Int, kNdEntries> ND;
};

struct S9Record {
    FArray<Int, 7> DIMLIM;
};

struct OptionsRecord {
    FArray<Int, kMaxSubsystems> SOLUTION;
    FArray<Logical, kMaxSubsystems> INTERPOLATE;
    FArray<Logical, kMaxSubsystems> REMOVE_CHATTER;
    FArray<Logical, kMaxSubsystems> DETECT_CHATTER;
    FArray<Logical, kMaxSubsystems> EXTRAPOLATE;
    Logical PRINT_DIMENSIONS;
    Logical PRINT_PARAMETERS;
    Logical ECHO_DATA;
};

struct RadiolinksRecord {
    FArray<double, 50> TX;
    FArray<Int, 500> TXRX;
    Int NRLINK;
};

struct HarmBranchRecord {
    FArray<double, kMaxBranches, kMaxSubsystems> BRANCH_R;
    FArray<double, kMaxBranches, kMaxSubsystems> BRANCH_L;
    FArray<double, kMaxBranches, kMaxSubsystems> BRANCH_C;
};

struct OutpppRecord {
    double SCREEN_PMIN;
    double SCREEN_PMAX;
    Int NPGB;
    Int NMPGB;
    FArray<Int, kMaxChannels> MPGBS;
    FArray<FText<kChannelNameLen>, kMaxChannels> PGBNAME;
    Logical OUTFILES;
    Logical SNAPON;
    Logical PLOTON;
};

struct S4Record {
    FArray<double, 1> VAR;
    FArray<double, 100> CON;
    FArray<double, kMaxChannels> PGB;
    Logical UPDSTEP;
};

struct NrrandRecord {
    Int RANLAST;
    FArray<Int, 32> RANTAB;
};

struct SnpdatRecord {
    double TSNAP;
    double DTSNAP;
    Int SNAP_IIISNP;
    Int NSNAPI;
    Int NSNAPM;
    Int MAXSNAPF;
    Logical INCSNAP;
    Logical MANSNAP;
};

}  // namespace korva

extern "C" {
extern korva::FnamesRecord fnames_;
extern korva::NdimRecord ndim_;
extern korva::S9Record s9_;
extern korva::OptionsRecord options_;
extern korva::RadiolinksRecord radiolinks_;
extern korva::HarmBranchRecord harm_branch__;
extern korva::OutpppRecord outppp_;
extern korva::S4Record s4_;
extern korva::NrrandRecord nrrand_;
extern korva::SnpdatRecord snpdat_;
}
