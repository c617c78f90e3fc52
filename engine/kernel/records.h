// Shared records of the run kernel: run clock, run control, version, console
// units, start source, component storage, case storage and map, push buttons,
// the print interval from the front end and the count of bad console answers.
//
// Each record is a global with C linkage whose members keep the order, types
// and sizes that case code and models address.  Arrays are 1-based views
// (`STOR(k)`, `NODEMAP(k)`); `.at(k)` gives the address of an element.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

constexpr int kStorSize = 50000;     // STOR
constexpr int kModelStorSize = 10000;  // STORC, STORF, STORI, STORL
constexpr int kCaseStorSize = 20000;   // STOC, STOF, STOI, STOL
constexpr int kModuleCalls = 100;      // transfer slots
constexpr int kMaxSubsystems = 10;
constexpr int kNodeMapSize = 2000;
constexpr int kSubsListSize = 1000;
constexpr int kMaxButtons = 100;

struct S1Record {
    double TIME;
    double DELT;
    double PRINT;
    double FINTIM;
    Logical DATAINIT;
    Logical RUNINIT;
    Logical FINSTEP;
    Logical MAINPASS;
};

struct CtrlRecord {
    double RUNDELT;
    Int NRUNS;
    Int IRUN;
    Int NSTEP;
    Int NSTEPS;
    Logical RELABEL;
    Logical FIRSTRUN;
    Logical LASTRUN;
    Logical MULTFLAG;
};

struct VersinRecord {
    double VERSION;
    FText<32> BUILDTXT;
};

struct IoRecord {
    Int IUIN;
    Int IUOUT;
};

struct AssorcRecord {
    FText<4> STARTSRC;
    FText<72> TITLE;
};

struct S2Record {
    FArray<double, kStorSize> STOR;
    Int NEXC;
};

struct StorageRecord {
    FArray<Complex, kModelStorSize> STORC;
    FArray<double, kModelStorSize> STORF;
    FArray<Int, kModelStorSize> STORI;
    FArray<Logical, kModelStorSize> STORL;
    Int NSTORC;
    Int NSTORF;
    Int NSTORI;
    Int NSTORL;
    Int ISTORX;
};

struct Nivlov3Record {
    FArray<Complex, kCaseStorSize> STOC;
    FArray<double, kCaseStorSize> STOF;
    FArray<Int, kCaseStorSize> STOI;
    FArray<Int, kModuleCalls> TXSTOL;
    FArray<Int, kModuleCalls> TXSTOI;
    FArray<Int, kModuleCalls> TXSTOF;
    FArray<Int, kModuleCalls> TXSTOC;
    Int NSTOL;
    Int NSTOI;
    Int NSTOF;
    Int NSTOC;
    Int NTXFR;
    Int NVAR;
    Int NPGBC;
    Int NNODE;
    Int NSUBS;
    FArray<Int, kMaxSubsystems> NBRCH;
    Int NXFMR;
    FArray<Int, kNodeMapSize> NODEMAP;
    FArray<Int, kSubsListSize> SUBSLIST;
    FArray<Int, kNodeMapSize> NODESS;
    FArray<Logical, kCaseStorSize> STOL;
    Logical LINKED;
    FText<3> MAPFMT;
};

struct PushButtonRecord {
    FArray<double, kMaxButtons> BTNSAVE;
    Int NBTN;
    FArray<Int, kMaxButtons> BTNVAR;
};

struct Sock2Record {
    double SOCKVAL;
};

struct MissesRecord {
    Int NMISS;
};

}  // namespace korva

extern "C" {
extern korva::S1Record s1_;
extern korva::CtrlRecord ctrl_;
extern korva::VersinRecord versin_;
extern korva::IoRecord io_;
extern korva::AssorcRecord assorc_;
extern korva::S2Record s2_;
extern korva::StorageRecord storage_;
extern korva::Nivlov3Record nivlov3_;
extern korva::PushButtonRecord push_button__;
extern korva::Sock2Record sock2_;
extern korva::MissesRecord misses_;
}
