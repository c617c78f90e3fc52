// Shared records of the transmission lines and cables: the Bergeron and
// frequency-dependent modal lines (modal constants, pole fits, convolution
// states and travelling-wave buffers) and the frequency-dependent
// phase-domain lines (admittance and propagation fits, their convolution
// states and ring buffers).
//
// Each record is a global with C linkage whose members keep the order, types
// and sizes that case code and models address.  The slot counters say how
// much of each running array the lines read so far occupy.
#pragma once

#include "kernel/shared_types.h"

namespace korva {

// Bergeron and frequency-dependent modal lines.
constexpr int kMaxLines = 50;
constexpr int kMaxLineConductors = 20;  // conductors (modes) per line
constexpr int kMaxLinePoles = 20;       // poles per fitted line function
constexpr int kTravWaves = 50000;       // travelling-wave buffer slots
constexpr int kTransforms = 4000;       // transformation terms
constexpr int kTransPoles = 50000;      // transformation pole slots
constexpr int kAttPoles = 5000;         // propagation-function pole slots
constexpr int kSurgePoles = 5000;       // surge-impedance pole slots
constexpr int kNumModes = 250;          // mode slots
constexpr int kModeTableRows = 50000;   // rows of MODEINT, MODENODE (1..kNumModes used)
constexpr int kLineNameLen = 200;

// Phase-domain lines.
constexpr int kMaxPhLines = 20;
constexpr int kMaxPhConductors = 20;
constexpr int kMaxPhPoles = 20;         // poles per column or delay group
constexpr int kMaxPhGroups = 20;        // delay groups per line
constexpr int kPhConductorSlots = 250;
constexpr int kPhTravWaves = 40000;
constexpr int kPhPropTerms = 4000;
constexpr int kPhHresTerms = 320000;
constexpr int kPhYcresTerms = 16000;
constexpr int kPhStateTerms = 16000;    // HSTK, HSTM

struct S7Record {
    FArray<Complex, kAttPoles, 5> PROPPOLE;
    FArray<Complex, kSurgePoles, 4> SURGPOLE;
    FArray<double, kNumModes, 13> MODEDAT;
    FArray<double, kTravWaves, 4> TWBUF;
    FArray<double, kTransforms> TI;
    FArray<double, kTransPoles, 7> TRPOLE;
    FArray<double, kMaxLines> LFILT;
    FArray<double, 2, kMaxLines> FSHAPE;
    FArray<double, kMaxLineConductors, kMaxLineConductors> GMODE;
    FArray<double, kMaxLineConductors, kMaxLineConductors> GWORK;
    FArray<double, kMaxLinePoles, 3> FRACDAT;
    FArray<Int, kTransforms> NTPOLE;
    FArray<Int, kModeTableRows, 4> MODEINT;
    FArray<Int, kMaxLines, 3> LINEDAT;
    FArray<Int, kModeTableRows, 2> MODENODE;
    FArray<Int, kMaxLines> LTYPE;
    Int IM;
    Int ITWBUF;
    Int ITERMT;
    Int IPOLET;
    Int IPOLEZ;
    Int IPOLEA;
    Int ILMODE;
    FArray<Logical, kMaxLines> INFLENGTH;
    FArray<FText<kLineNameLen>, kMaxLines> LNAME;
};

struct S7phRecord {
    FArray<Complex, kMaxPhPoles, kMaxPhConductors, kMaxPhLines> YCALPHA;  // (pole, column, line)
    FArray<Complex, kPhYcresTerms> YCRES;
    FArray<Complex, kMaxPhPoles, kMaxPhGroups, kMaxPhLines> HALPHA;      // (pole, group, line)
    FArray<Complex, kPhHresTerms> HRES;
    FArray<Complex, kPhStateTerms> HSTK;
    FArray<Complex, kPhStateTerms> HSTM;
    FArray<Complex, kMaxPhPoles, kMaxPhConductors, kMaxPhLines> YCSTK;
    FArray<Complex, kMaxPhPoles, kMaxPhConductors, kMaxPhLines> YCSTM;
    FArray<double, kMaxPhConductors, kMaxPhConductors, kMaxPhLines> PHYCD;  // (row, column, line)
    FArray<double, kPhPropTerms> PHPROP;
    FArray<double, kMaxPhLines, kMaxPhGroups> PHEPS;                     // (line, group)
    FArray<double, kMaxPhConductors, kMaxPhLines> PHIK;
    FArray<double, kMaxPhConductors, kMaxPhLines> PHIM;
    FArray<double, kMaxPhConductors, kMaxPhLines> PHHK;
    FArray<double, kMaxPhConductors, kMaxPhLines> PHHM;
    FArray<double, kMaxPhConductors, kMaxPhGroups, kMaxPhLines> PHPREVK;  // (column, group, line)
    FArray<double, kMaxPhConductors, kMaxPhGroups, kMaxPhLines> PHPREVM;
    FArray<double, kPhTravWaves, 2> TWBUFPH;
    FArray<Int, kMaxPhConductors, kMaxPhLines> PHNPYC;
    FArray<Int, kMaxPhGroups, kMaxPhLines> PHNPH;
    FArray<Int, kMaxPhLines> PHNG;
    FArray<Int, kMaxPhLines, kMaxPhGroups> PHDELAY;                      // (line, group)
    FArray<Int, kMaxPhLines> PHDMAX;
    FArray<Int, kMaxPhGroups, kMaxPhLines> PHPOS;
    FArray<Int, kMaxPhLines> PHPTR;
    FArray<Int, kMaxPhLines, 3> PHLINE;
    FArray<Int, kPhConductorSlots, 2> PHNODE;
    Int ILMODEPH;
    Int IMPH;
    Int IPHRES;
    Int IPHRESW;
    Int IPHYC;
    Int IPHPROP;
    FArray<Logical, kMaxPhLines> INFLENGTHPH;
    FArray<FText<kLineNameLen>, kMaxPhLines> LNAMEPH;
};

}  // namespace korva

extern "C" {
extern korva::S7Record s7_;
extern korva::S7phRecord s7ph_;
}
