// The page-module template that every case's step routines follow.
//
// A page module has a network-side routine (before the network solution) and
// an output-side routine (after it).  Each call claims, by call order, its
// share of the case storage, the output channels, the node map, the
// transformers, the page subsystem list and the branches of its subsystem, by
// advancing the shared pointers by the module's fixed amounts; on the first
// step of a start from data it positions its data file at its section for the
// models that read records there, and closes it at the end of the call.
//
//   korva::cases::NetworkSide m(kMainClaims, "Main.dta");   // steps 1-5
//   ... restore signals from m.stof(k), m.stoi(k); call models with
//       m.node(k), m.branch(k), m.subsystem() ...
//   m.pgb(k) = value;                                        // channels
//   ... save signals back; the destructor closes the data file.
//
// The output side finds the storage bases of the same module instance in
// the transfer slot that its network side filled in this step.
#pragma once

#include <span>
#include <string_view>

#include "casefiles/records.h"
#include "kernel/records.h"
#include "kernel/shared_types.h"

namespace korva::cases {

// The fixed amounts a module claims on every call.
struct ModuleClaims {
    int saved_integers = 0;  // nI, in STOI
    int saved_doubles = 0;   // nF, in STOF
    int channels = 0;        // nP, in PGB
    int page_nodes = 0;      // nN; the node map advances by nN + 2
    int transformers = 0;    // nX
    int subsystems = 1;      // nS
    int branches = 0;        // nB, branches of the module's subsystem
};

constexpr int kMaxPageSubsystems = 4;

class ModuleCall {
public:
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;

    // (The accessors are inline: case code calls them on every step.)
    // Saved signals, indexed 1..nI / 1..nF.
    double& stof(int k) const { return nivlov3_.STOF(istof_ + k); }
    Int& stoi(int k) const { return nivlov3_.STOI(istoi_ + k); }
    // Output channel k of the module, 1..nP.
    double& pgb(int k) const { return s4_.PGB(ipgb_ + k); }
    // Subsystem-local number of page node k (0 is ground).
    Int node(int k) const { return nivlov3_.NODEMAP(inode_ + k); }
    // Subsystem k of the page (1..nS); the module's own subsystem is 1.
    Int subsystem(int k = 1) const { return ss_[k - 1]; }
    // Branch number of the module's k-th branch in its subsystem.
    Int branch(int k) const { return ibrch_ + k; }
    // Transformer number of the module's k-th transformer.
    Int transformer(int k) const { return ixfmr_ + k; }

protected:
    ModuleCall() = default;
    ~ModuleCall();
    void claim_shared(const ModuleClaims& claims, std::string_view data_file);
    void open_data(std::string_view data_file, std::string_view section);

    Int istoi_ = 0, istof_ = 0, istol_ = 0, ipgb_ = 0, inode_ = 0, ixfmr_ = 0, isubs_ = 0, ibrch_ = 0;
    Int ss_[kMaxPageSubsystems] = {};
    bool data_open_ = false;
};

// Network-side call of a module (dsdyn_ or <module>dyn_).
class NetworkSide : public ModuleCall {
public:
    NetworkSide(const ModuleClaims& claims, std::string_view data_file);
};

// Output-side call of a module (dsout_ or <module>out_).
class OutputSide : public ModuleCall {
public:
    OutputSide(const ModuleClaims& claims, std::string_view data_file);
};

// Breaker report to the front end: claims one STORI slot per reported value
// (on every step), and sends value k under names[k] with the drawing's
// component id on the first step of every run and whenever it differs from
// the value kept in its slot; then every slot keeps its new value.  Values:
// 0 closed, 2 open for a breaker (or the count of open contacts of a pole).
void report_breakers(Int id, std::span<const Int> values, std::span<const std::string_view> names);

}  // namespace korva::cases
