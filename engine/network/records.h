// Shared records of the network solution: node voltages, injections and the
// nodal conductance matrix with its triangular factors and sparsity lists,
// the branch database with companion-model terms and switch data, switching,
// interpolation and chatter state, per-subsystem counts, ideal-branch lists,
// solver scratch, coupled-winding transformers and UMEC transformer cores.
//
// Each record is a global with C linkage whose members keep the order, types
// and sizes that case code and models address.  Per-subsystem arrays carry
// the subsystem as their last index; arrays without one belong to the
// subsystem being solved.
#pragma once

#include "casefiles/records.h"
#include "kernel/records.h"
#include "kernel/shared_types.h"

namespace korva {

constexpr int kMaxTransformers = 70;
constexpr int kMaxWindings = 10;         // windings per transformer
constexpr int kSparseListSize = 20000;   // LCOL, UCOL entries per subsystem
constexpr int kTransformerWorkSize = 101;
constexpr int kUmecBranches = 23;        // magnetic branches per core
constexpr int kBhPoints = 10;            // points of a BH curve

struct S0Record {
    FArray<double, kMaxNodes, kMaxNodes, kMaxSubsystems> GMTRI;
    FArray<double, kMaxNodes, kMaxSubsystems> CNORT;
    FArray<double, kMaxNodes, kMaxSubsystems> VNODE;
    FArray<double, kMaxNodes, kMaxNodes, kMaxSubsystems> GM;
    FArray<double, kMaxNodes, kMaxSubsystems> CHIST;
    FArray<double, kMaxNodes, kMaxSubsystems> CHISTD;
    FArray<double, kMaxNodes, kMaxSubsystems> CSRC;
    FArray<double, kMaxNodes, kMaxSubsystems> GNORT;
    FArray<double, kMaxNodes> CA;
    FArray<double, kMaxWindings, kMaxTransformers> TWCUR;  // (winding, transformer)
    FArray<double, kMaxWindings, kMaxTransformers> TWTOT;
    FArray<Int, kMaxSubsystems> NBUS;
    FArray<Logical, kMaxSubsystems> IDEALSS;
    FArray<Logical, kMaxNodes, kMaxSubsystems> NORTF;
};

// Every (branch, subsystem) array is indexed (kMaxBranches, kMaxSubsystems).
struct BranchesRecord {
    FArray<double, kMaxBranches, kMaxSubsystems> CBR;
    FArray<double, kMaxBranches, kMaxSubsystems> CCBR;
    FArray<double, kMaxBranches, kMaxSubsystems> CCBRD;
    FArray<double, kMaxBranches, kMaxSubsystems> EBR;
    FArray<double, kMaxBranches, kMaxSubsystems> EBRD;
    FArray<double, kMaxBranches, kMaxSubsystems> EBRON;
    FArray<double, kMaxBranches, kMaxSubsystems> EBROFF;
    FArray<double, kMaxBranches, kMaxSubsystems> SWLVL;
    FArray<double, kMaxBranches, kMaxSubsystems> GEQ;
    FArray<double, kMaxBranches, kMaxSubsystems> GEQON;
    FArray<double, kMaxBranches, kMaxSubsystems> GEQOFF;
    FArray<double, kMaxBranches, kMaxSubsystems> GEQD;
    FArray<double, kMaxBranches, kMaxSubsystems> RLG;
    FArray<double, kMaxBranches, kMaxSubsystems> RCG;
    FArray<double, kMaxBranches, kMaxSubsystems> RCL;
    FArray<double, kMaxBranches, kMaxSubsystems> RSC;
    FArray<double, kMaxBranches, kMaxSubsystems> RSL;
    FArray<double, kMaxBranches, kMaxSubsystems> CCL;
    FArray<double, kMaxBranches, kMaxSubsystems> CCLD;
    FArray<double, kMaxBranches, kMaxSubsystems> CCC;
    FArray<double, kMaxBranches, kMaxSubsystems> CCCD;
    FArray<double, kMaxBranches, kMaxSubsystems> G2L;
    FArray<double, kMaxBranches, kMaxSubsystems> G2C;
    FArray<double, kMaxBranches, kMaxSubsystems> V12L;
    FArray<double, kMaxBranches, kMaxSubsystems> V20L;
    FArray<Int, kMaxSubsystems> NSWBR;
    FArray<Int, kMaxBranches, kMaxSubsystems> SWBR;  // (list entry, subsystem)
    FArray<Int, kMaxBranches, kMaxSubsystems> IET;
    FArray<Int, kMaxBranches, kMaxSubsystems> IEF;
    FArray<Int, kMaxBranches, kMaxSubsystems> THISBR;
    FArray<Logical, kMaxBranches, kMaxSubsystems> RESISTOR;
    FArray<Logical, kMaxBranches, kMaxSubsystems> INDUCTOR;
    FArray<Logical, kMaxBranches, kMaxSubsystems> CAPACITR;
    FArray<Logical, kMaxBranches, kMaxSubsystems> SOURCE;
    FArray<Logical, kMaxBranches, kMaxSubsystems> SWITCH;
    FArray<Logical, kMaxBranches, kMaxSubsystems> IDEALBR;
    FArray<Logical, kMaxBranches, kMaxSubsystems> OPENBR;
    FArray<Logical, kMaxBranches, kMaxSubsystems> DEFRDBR;
    FArray<Logical, kMaxBranches, kMaxSubsystems> FLIPIDLBR;
    FArray<Logical, kMaxBranches> BRCHG;
};

struct Int1Record {
    FArray<double, kMaxBranches, kMaxSubsystems> SWFRAC;
    FArray<double, kMaxBranches, kMaxSubsystems> SWAUX;
    double TSUB;
    FArray<Int, kMaxBranches, kMaxSubsystems> IORV;
};

struct Int2Record {
    FArray<double, kMaxSubsystems> CHATTER_LEVEL;
    Int NSS;
    FArray<Int, kMaxSubsystems> NBR;
    FArray<Int, kMaxSubsystems> NTRIANG;
    FArray<Int, kMaxSubsystems> NNORTON;
    FArray<Int, kMaxNodes, kMaxSubsystems> NORTONLIST;
    FArray<Logical, kMaxNodes, kMaxSubsystems> SMALLDIAG;
};

struct Int4Record {
    FArray<double, kMaxNodes, kMaxSubsystems> CNORTS;
    FArray<double, kMaxNodes, kMaxSubsystems> GNORTS;
    FArray<double, kMaxNodes, kMaxSubsystems> CSRCD;
    FArray<Logical, kMaxNodes> NORTCHG;
};

struct S8Record {
    FArray<Int, kMaxSubsystems> MXINV;
};

struct SpcialRecord {
    FArray<double, kMaxNodes> VSOL;
    FArray<double, kMaxBranches> CBRSOL;
};

struct SparseRecord {
    FArray<Int, kSparseListSize, kMaxSubsystems> LCOL;
    FArray<Int, kMaxNodes, kMaxSubsystems> LROWB;
    FArray<Int, kMaxNodes, kMaxSubsystems> LROWE;
    FArray<Int, kSparseListSize, kMaxSubsystems> UCOL;
    FArray<Int, kMaxNodes, kMaxSubsystems> UROWB;
    FArray<Int, kMaxNodes, kMaxSubsystems> UROWE;
};

struct FillRecord {
    FArray<Int, kMaxNodes, kMaxNodes, kMaxSubsystems> NZMAP;
    FArray<Int, kMaxNodes, kMaxNodes, kMaxSubsystems> NZWORK;
};

struct Temp3Record {
    FArray<Int, kMaxNodes> PATROW;
    FArray<Int, kMaxNodes> IDFIX;
};

struct ClviRecord {
    FArray<Int, kMaxNodes, kMaxSubsystems> NCHV;
    FArray<Int, kMaxBranches, kMaxSubsystems> NCHC;
    FArray<Logical, kMaxNodes, kMaxSubsystems> REPV;
    FArray<Logical, kMaxBranches, kMaxSubsystems> REPC;
};

struct Temp1Record {
    // Work area of the transformer input; its first 100 values serve as a
    // (kMaxWindings, kMaxWindings) matrix.
    FArray<double, kTransformerWorkSize> TRWORK;
    FArray<double, kMaxNodes> RHSW;
    FArray<double, kMaxBranches> VIDOFF;
    FArray<Int, kMaxBranches> SWCOUNT;
    FArray<Logical, kMaxSubsystems> ICHAT;
    FArray<Logical, kMaxBranches> SWCHK;
};

// Transformer scratch: winding voltages and currents and two work matrices.
struct Temp2Record {
    FArray<double, kMaxWindings> TRWV;
    FArray<double, kMaxWindings> TRWC;
    FArray<double, kMaxWindings, kMaxWindings> TRWMA;
    FArray<double, kMaxWindings, kMaxWindings> TRWMB;
};

struct IdealRecord {
    FArray<double, kMaxNodes, kMaxSubsystems> GSHUNT;
    FArray<double, kMaxSubsystems> GIDEAL;
    FArray<Int, kMaxBranches, kMaxSubsystems> IDLIST;
    FArray<Int, kMaxSubsystems> NIDL;
    FArray<Int, kMaxSubsystems> NIDL2N;
    FArray<Int, kMaxBranches> IDFR;
    FArray<Int, kMaxBranches> IDTO;
    FArray<Int, kMaxBranches> IDLOOP;
    FArray<Int, kMaxBranches> IDSRC;
};

// Per transformer t: (winding i, winding k, t) and (winding, t).
struct S5Record {
    FArray<double, kMaxWindings, kMaxWindings, kMaxTransformers> TRCI;
    FArray<double, kMaxWindings, kMaxWindings, kMaxTransformers> TRCV;
    FArray<double, kMaxWindings, kMaxTransformers> TRHIST;
    FArray<double, kMaxWindings, kMaxTransformers> TRHISTD;
    FArray<Int, kMaxWindings, kMaxTransformers> TRNFR;
    FArray<Int, kMaxWindings, kMaxTransformers> TRNTO;
    FArray<Int, kMaxTransformers> NWIND;
    FArray<Int, kMaxTransformers> NTRFSS;  // per subsystem; only 1..kMaxSubsystems used
    Int NTRF;
};

struct S5tapRecord {
    FArray<double, kMaxWindings, kMaxWindings, kMaxTransformers> TRRM;
    FArray<double, kMaxWindings, kMaxWindings, kMaxTransformers> TRLM;
    FArray<Int, kMaxTransformers> TRSS;
};

struct UmecRecord {
    FArray<double, kMaxTransformers> UMLA;
    FArray<double, kMaxTransformers> UMLL;
    FArray<double, kMaxTransformers> UMYA;
    FArray<double, kMaxTransformers> UMYL;
    FArray<double, kMaxTransformers> UMOA;
    FArray<double, kMaxTransformers> UMOL;
    FArray<double, kMaxWindings, kMaxTransformers> UMTURN;
    FArray<double, kMaxTransformers> UMMU;
    FArray<double, kMaxWindings, kMaxTransformers> UMPLK;
    FArray<double, kMaxTransformers> UMPAIR;
    FArray<double, kMaxWindings, kMaxTransformers> UMVW;
    FArray<double, kMaxWindings, kMaxTransformers> UMVWD;
    FArray<double, kUmecBranches, kMaxTransformers> UMFLX;
    FArray<double, kUmecBranches, kMaxTransformers> UMFLXD;
    FArray<double, kBhPoints, kMaxTransformers> UMBHH;
    FArray<double, kBhPoints, kMaxTransformers> UMBHB;
    FArray<double, kMaxWindings, kMaxTransformers> UMINJ;
    FArray<double, kMaxWindings, kMaxTransformers> UMINJD;
    FArray<double, kMaxTransformers> UMSAT;  // build 20051101 uses only element 1, shared by all transformers
    FArray<Int, kMaxTransformers> UMBHON;
    FArray<Int, kMaxTransformers> UMSPARE;
    FArray<Int, kMaxTransformers> UMNB;
    FArray<Int, kMaxTransformers> UMCORE;
    FArray<Int, kMaxTransformers> UMFLAG;
    FArray<Int, kUmecBranches, kMaxTransformers> UMSATD;
    FArray<Int, kMaxTransformers> UMSATON;  // build 20051101 uses only element 1, shared by all transformers
    Int UMRESERVE;  // cleared at initialisation, read by nothing
};

}  // namespace korva

extern "C" {
extern korva::S0Record s0_;
extern korva::BranchesRecord branches_;
extern korva::Int1Record int1_;
extern korva::Int2Record int2_;
extern korva::Int4Record int4_;
extern korva::S8Record s8_;
extern korva::SpcialRecord spcial_;
extern korva::SparseRecord sparse_;
extern korva::FillRecord fill_;
extern korva::Temp3Record temp3_;
extern korva::ClviRecord clvi_;
extern korva::Temp1Record temp1_;
extern korva::Temp2Record temp2_;
extern korva::IdealRecord ideal_;
extern korva::S5Record s5_;
extern korva::S5tapRecord s5tap_;
extern korva::UmecRecord umec_;
}
