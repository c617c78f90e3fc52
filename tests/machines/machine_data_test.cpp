// Reading and set-up of the synchronous machine's data: the records and
// their defaults, the conversions and the saturation table placed in the
// record, and the data that the set-up refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "breaker_network.h"
#include "kernel/records.h"
#include "machine_fixture.h"
#include "models/records.h"
#include "models/sync_machine_data.h"
#include "network/records.h"
#include "support/abort_capture.h"

using namespace korva;
using korva::test::BreakerNetwork;
using korva::test::MachineCall;
using korva::test::MachineData;
using korva::test::kWb60;

namespace {

// Three machine nodes with a high resistance to ground each.
std::string page(const std::string& records) {
    return "BRANCHES:\n 1 0 R 1.0E6 /\n 2 0 R 1.0E6 /\n 3 0 R 1.0E6 /\nDATADSD:\n" + records + "DATADSO:\n";
}

// The first step from data with the machine called once; the record is
// STOR(1..375) afterwards.
test::Ended first_step(const std::string& records, MachineCall c = {}) {
    BreakerNetwork net(page(records));
    return test::run_capturing([&] { net.step([&] { test::as_page_module("p.dta", [&] { c.call(); }); }); });
}

double slot(int k) { return s2_.STOR(k); }

}  // namespace

TEST(MachineData, StandardDataFillTheRecord) {
    const MachineData d;
    const test::Ended e = first_step(d.records());
    ASSERT_FALSE(e.aborted) << e.out;
    EXPECT_EQ(slot(11), 1.0);
    EXPECT_EQ(slot(12), 1.0);
    EXPECT_EQ(slot(13), 0.0);
    EXPECT_DOUBLE_EQ(slot(16), d.cbase);
    EXPECT_DOUBLE_EQ(slot(17), d.vbase);
    EXPECT_DOUBLE_EQ(slot(21), 3.5);
    EXPECT_DOUBLE_EQ(slot(26), 0.003);
    EXPECT_DOUBLE_EQ(slot(28), 300.0);
    for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(slot(51 + k), d.d[k]) << k;
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(slot(61 + k), d.q[k]) << k;
    EXPECT_DOUBLE_EQ(slot(31), 1.81 - 0.15);
    EXPECT_DOUBLE_EQ(slot(41), 1.76 - 0.15);
    EXPECT_EQ(slot(36), 0.0);  // reference field current 99: no rotor fit
    EXPECT_EQ(slot(46), 0.0);
    // Air-gap line: three points, every slope xmd0, point 2 at 1 pu.
    EXPECT_EQ(slot(91), 3.0);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(slot(140 + i), 1.66, 1e-12) << i;
    EXPECT_NEAR(slot(122), std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(slot(102), std::sqrt(2.0) / 1.66, 1e-12);
    // Bases and constants.
    const double zb = d.vbase / d.cbase;
    EXPECT_NEAR(slot(319), zb, 1e-12);
    EXPECT_NEAR(slot(288), 555.0, 1e-9);
    EXPECT_NEAR(slot(264) * slot(265), kWb60 * slot(32), 1e-9);  // sqrt2 wb rfd/xmd0 * xmd0/sqrt2
    EXPECT_EQ(slot(machine::kSlotFromFirstStep), 1.0);
    EXPECT_DOUBLE_EQ(slot(289), 50e-6);
    EXPECT_NEAR(slot(179), slot(263) * 50e-6, 1e-18);
    EXPECT_DOUBLE_EQ(slot(165), kWb60);
    // Registry: the subtransient inductance and the terminal shunt per node.
    ASSERT_EQ(harm_spec__.NHSPEC, 6);
    EXPECT_EQ(harm_spec__.HSKIND(1), 1);
    EXPECT_EQ(harm_spec__.HSNODE(3, 1), 3);
    EXPECT_NEAR(harm_spec__.HSVAL(1, 1), 1.0 / (2.0 * slot(263)), 1e-15);
    EXPECT_EQ(harm_spec__.HSKIND(4), 0);
    EXPECT_NEAR(harm_spec__.HSVAL(4, 1), 300.0 * zb, 1e-9);
}

TEST(MachineData, ShortRecordsKeepTheirDefaultsAndFloors) {
    MachineData d;
    d.ri = 10.0;              // floored to 66.7
    d.last = "-1.0 / ";       // trampv floored to 0; sysflt, ptcon default
    std::string r = d.records();
    // Record 3 with H only: tloss keeps 1e6.
    r.replace(r.find("3.5 0 /"), 7, "3.5 /");
    ASSERT_FALSE(first_step(r).aborted);
    EXPECT_DOUBLE_EQ(slot(22), 1e6);
    EXPECT_DOUBLE_EQ(slot(28), 66.7);
    EXPECT_DOUBLE_EQ(slot(172), 0.0);
    EXPECT_DOUBLE_EQ(slot(170), 10.0);
    EXPECT_DOUBLE_EQ(slot(171), 0.1);
    EXPECT_DOUBLE_EQ(slot(257), 10.0);
    d.last = "0.0 10.0 0.01 /";
    ASSERT_FALSE(first_step(d.records()).aborted);
    EXPECT_DOUBLE_EQ(slot(171), 0.05);
}

TEST(MachineData, CircuitDataAreTakenAsGiven) {
    MachineData d;
    d.ndttyp = 0;
    d.nqaxe2 = 1;
    d.d = {1.66, 0.0006, 0.16, 0.0285, 0.1, 0.0, 7.0};  // xmd0 rfd xfd rkd xkd xkfd dum7
    d.q = {1.61, 0.006, 0.11, 0.02, 0.4, 0.0};
    ASSERT_FALSE(first_step(d.records()).aborted);
    for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(slot(31 + k), d.d[k]) << k;
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(slot(41 + k), d.q[k]) << k;
    for (int k = 51; k <= 57; ++k) EXPECT_EQ(slot(k), 1e6) << k;
    // One q circuit: the 2x2 inverse of [[xmq + xa, xmq], [xmq, xmq + xfq]].
    const double a = 1.61 + 0.15, b = 1.61, c = 1.61 + 0.11, det = a * c - b * b;
    EXPECT_NEAR(slot(251), c / det, 1e-9);
    EXPECT_NEAR(slot(252), -b / det, 1e-9);
    EXPECT_NEAR(slot(254), a / det, 1e-9);
    EXPECT_EQ(slot(253), 0.0);
    EXPECT_EQ(slot(256), 0.0);
}

TEST(MachineData, SaturationFactorsAndAFullCurve) {
    // First voltage value 1.0: the values are factors, the voltage of point
    // i is W_i (value 4 / value 3) I_i.  Unused pairs (zero) end the curve.
    MachineData d;
    d.curve = "0.0 1.0 1.0 1.0 1.2 0.95 1.5 0.8 0 0 0 0 0 0 0 0 0 0 0 0";
    ASSERT_FALSE(first_step(d.records()).aborted);
    EXPECT_EQ(slot(91), 4.0);
    const double k = std::sqrt(2.0) * 1.0 / (1.66 * 1.0);
    EXPECT_NEAR(slot(103), 1.2 * k, 1e-12);
    EXPECT_NEAR(slot(123), std::sqrt(2.0) * 0.95 * 1.2, 1e-12);
    EXPECT_NEAR(slot(144), slot(143), 1e-15);  // the last segment copies the one before
    // Ten pairs of (current, voltage): all ten points and matrices.
    d.curve = "0 0 1 1 1.1 1.08 1.2 1.15 1.3 1.2 1.5 1.27 1.8 1.33 2.2 1.38 3 1.45 4 1.5";
    ASSERT_FALSE(first_step(d.records()).aborted);
    EXPECT_EQ(slot(91), 10.0);
    for (int i = 1; i < 10; ++i) {
        EXPECT_NEAR(slot(140 + i), (slot(121 + i) - slot(120 + i)) / (slot(101 + i) - slot(100 + i)), 1e-12);
    }
    for (int k2 = 181; k2 <= 240; ++k2) EXPECT_TRUE(std::isfinite(slot(k2)) && slot(k2) != 0.0) << k2;
}

TEST(MachineData, InitialConditionsFromTheTerminalAtNoLoad) {
    MachineData d;
    d.ninitl = 1;
    d.initial = "1.0 0.3 0.0 0.0 /";
    ASSERT_FALSE(first_step(d.records()).aborted);
    EXPECT_NEAR(slot(162), 0.0, 1e-12);
    EXPECT_NEAR(slot(163), 0.0, 1e-12);
    EXPECT_NEAR(slot(164), std::sqrt(2.0) / 1.66, 1e-9);
    EXPECT_NEAR(slot(161), 0.3 + 3.141592653589793, 1e-12);
    EXPECT_DOUBLE_EQ(slot(166), 1.0);
}

// At no load the initial field current is the curve's current at the
// terminal voltage, in every segment and beyond the last point.
TEST(MachineData, InitialFieldCurrentFollowsTheSaturationCurve) {
    struct Case {
        const char* where;
        double v;
    };
    for (const Case c : {Case{"segment 1", 0.8}, Case{"segment 2", 1.1}, Case{"segment 3", 1.3},
                         Case{"beyond the last point", 1.6}}) {
        SCOPED_TRACE(c.where);
        MachineData d;
        d.curve = test::kSaturatingCurve;
        d.ninitl = 1;
        d.initial = std::to_string(c.v) + " 0.0 0.0 0.0 /";
        ASSERT_FALSE(first_step(d.records()).aborted);
        ASSERT_EQ(slot(91), 4.0);
        EXPECT_NEAR(slot(164), test::saturating_field_current(c.v) * std::sqrt(2.0) / 1.66, 1e-9);
        EXPECT_NEAR(slot(162), 0.0, 1e-12);
    }
}

TEST(MachineData, DataThatCannotMakeAMachineAreRefused) {
    struct Bad {
        const char* what;
        std::function<void(MachineData&)> change;
        const char* says;
    };
    const std::vector<Bad> cases = {
        {"one curve point", [](MachineData& d) { d.curve = "0 0 /"; }, "open-circuit curve"},
        {"trailing zeros after one point", [](MachineData& d) { d.curve = "0 0 0 0 0 0 /"; }, "open-circuit curve"},
        {"zero voltage at point 2", [](MachineData& d) { d.curve = "0 0 1 0 2 1 /"; }, "open-circuit curve"},
        {"X' equal to the leakage", [](MachineData& d) { d.d[3] = 0.15; }, "non-positive"},
        {"standard data missing", [](MachineData& d) { d.d = {1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6}; }, "NEWSNC"},
        {"circuit data with zero xkd",
         [](MachineData& d) {
             d.ndttyp = 0;
             d.d = {1.66, 0.0006, 0.16, 0.0285, 0.0, 0.0, 0.0};
         },
         "xkd"},
        {"a base of zero", [](MachineData& d) { d.cbase = 0.0; }, "not finite"},
        {"a negative leakage reactance", [](MachineData& d) { d.xa = -1.0; }, "leakage"},
        {"T''do shorter than the step", [](MachineData& d) { d.d[2] = 1e-308; }, "T''do (record 5)"},
        {"T'qo shorter than the step", [](MachineData& d) { d.q[4] = 1e-30; }, "T'qo (record 6)"},
        {"T''qo shorter than the step", [](MachineData& d) { d.q[2] = 40e-6; }, "T''qo (record 6)"},
        {"X''q of 0", [](MachineData& d) { d.q[1] = 0.0; }, "q-axis"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        MachineData d;
        c.change(d);
        const test::Ended e = first_step(d.records());
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "NEWSNC") << e.out;
        EXPECT_NE(e.out.find(c.says), std::string::npos) << e.out;
    }
}

// A constant formed from the data that is not finite is named, with the
// slot that holds it and the record and page line it is formed from.
TEST(MachineData, AConstantThatIsNotFiniteNamesItsRecordAndLine) {
    struct Bad {
        const char* what;
        std::function<void(MachineData&)> change;
        std::string constant;
        int slot;
    };
    const std::vector<Bad> cases = {
        {"cbase of 0", [](MachineData& d) { d.cbase = 0.0; }, "Z_base = vbase/cbase", 319},
        {"vbase of 0", [](MachineData& d) { d.vbase = 0.0; }, "1/Z_base", 320},
        {"omegb of 1e308", [](MachineData& d) { d.omegb = 1e308; }, "the phase-to-axis rows", 266},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        MachineData d;
        c.change(d);
        const std::string records = d.records();
        const std::size_t at = records.find('\n') + 1;
        const std::string record_2 = records.substr(at, records.find('\n', at) - at);
        const test::Ended e = first_step(records);
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "NEWSNC") << e.out;
        ASSERT_GE(e.lines.size(), 6u) << e.out;
        EXPECT_EQ(e.lines[0], " NEWSNC: a constant of the synchronous machine is not finite: " + c.constant);
        EXPECT_EQ(e.lines[1].rfind(" NEWSNC: record slot " + std::to_string(c.slot) + " holds", 0), 0u) << e.out;
        EXPECT_EQ(e.lines[2], " NEWSNC: it is formed from data record 2 (cbase vbase omegb rntrl xntrl), on the line:");
        EXPECT_EQ(e.lines[3], " " + record_2);
        EXPECT_EQ(e.lines[4], " in data file: p.dta");
        EXPECT_EQ(e.lines[5], " NEWSNC: check the machine's data (missing or inconsistent values)");
    }
}

// A value of the set-up that must be positive is named with the data
// records it is formed from, their lines and the data file.
TEST(MachineData, AValueThatMustBePositiveNamesItsRecordsAndLines) {
    struct Bad {
        const char* what;
        std::function<void(MachineData&)> change;
        std::string value;
        std::vector<std::pair<int, std::string>> records;  // number and contents
    };
    const std::pair<int, std::string> r4 = {4, "ra xa ri"};
    const std::vector<Bad> cases = {
        {"X''q above X'q", [](MachineData& d) { d.q[1] = 0.7; }, "xkq (q-axis damper reactance)",
         {r4, {6, "xq xq'' T''qo xq' T'qo"}}},
        {"a negative leakage reactance", [](MachineData& d) { d.xa = -1.0; }, "xa (leakage reactance)", {r4}},
        {"circuit data with zero xkd",
         [](MachineData& d) {
             d.ndttyp = 0;
             d.d = {1.66, 0.0006, 0.16, 0.0285, 0.0, 0.0, 0.0};
         },
         "xkd (d-axis damper reactance)", {{5, "xmd0 rfd xfd rkd xkd xkfd"}}},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        MachineData d;
        c.change(d);
        const std::string records = d.records();
        const test::Ended e = first_step(records);
        ASSERT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "NEWSNC") << e.out;
        EXPECT_NE(e.out.find(c.value), std::string::npos) << e.out;
        std::vector<std::string> named;
        for (const auto& [r, contents] : c.records) {
            std::size_t at = 0;
            for (int k = 1; k < r; ++k) at = records.find('\n', at) + 1;
            const std::string line = records.substr(at, records.find('\n', at) - at);
            named.push_back(" NEWSNC: it is formed from data record " + std::to_string(r) + " (" + contents +
                            "), on the line:");
            named.push_back(" " + std::string(rtrim(std::string_view(line).substr(0, 72))));  // its 72 columns
        }
        named.push_back(" in data file: p.dta");
        named.push_back(" NEWSNC: check the machine's reactances and time constants");
        EXPECT_TRUE(test::has_block(e.lines, named)) << e.out;
    }
}

TEST(MachineData, MissingOrUnreadableRecordsEndTheRunNamingTheRecord) {
    struct Bad {
        const char* what;
        std::string records;
        std::vector<std::string> message;
    };
    const std::string r = MachineData{}.records();
    const auto replaced = [&r](const std::string& from, const std::string& to) {
        std::string s = r;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::vector<Bad> cases = {
        {"records 1-4 only", r.substr(0, r.find('\n', r.find("0.003")) + 1),
         {" NEWSNC: machine data record 5 is missing (found DATADSO:)"}},
        {"a value that is not a number", replaced("3.5", "abc"),
         {" NEWSNC: machine data record 3 cannot be read", " The value abc is not a number."}},
        // A read by its first characters would take the last value of the
        // record as 0.
        {"the record's last value written 0x1", replaced("0.0 10.0 0.1 /", "0.0 10.0 0x1"),
         {" NEWSNC: machine data record 9 cannot be read", " The value 0x1 is not a number."}},
        // The run time would wrap the count and read 0.003 0.15 300.0.
        {"a repeat count beyond the integers",
         replaced("0.0030000000000000001 0.14999999999999999 300 /", "0.003 4294967297*0.15 300.0 /"),
         {" NEWSNC: machine data record 4 cannot be read",
          " The value 4294967297*0.15 has a repeat count outside 1..2147483647."}},
        {"a real beyond the reals", replaced("3.5", "1.0E+309"),
         {" NEWSNC: machine data record 3 cannot be read", " The value 1.0E+309 is beyond the reals."}},
        {"an exponent beyond the reals", replaced("0.14999999999999999 300 /", "0.15 1e99999 /"),
         {" NEWSNC: machine data record 4 cannot be read", " The value 1e99999 is beyond the reals."}},
        {"a control character after a value", replaced("3.5", std::string("2\0", 2)),
         {" NEWSNC: machine data record 3 cannot be read", " The value 2<NUL> is not a number."}},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Ended e = first_step(c.records);
        EXPECT_TRUE(e.aborted);
        EXPECT_EQ(e.routine, "NEWSNC");
        EXPECT_TRUE(test::has_block(e.lines, c.message)) << e.out;
        EXPECT_NE(e.out.find("Data file name: p.dta"), std::string::npos) << e.out;
    }
}

TEST(MachineData, GroundTerminalAndSwingWithoutInertiaAreRefused) {
    const MachineData d;
    MachineCall c;
    c.nc = 0;
    test::Ended e = first_step(d.records(), c);
    EXPECT_TRUE(e.aborted);
    EXPECT_EQ(e.routine, "NEWSNC");
    EXPECT_NE(e.out.find("ground"), std::string::npos) << e.out;
    c = MachineCall{};
    c.nb = 99;
    e = first_step(d.records(), c);
    EXPECT_TRUE(e.aborted);
    MachineData h0;
    h0.h = 0.0;
    c = MachineCall{};
    EXPECT_FALSE(first_step(h0.records(), c).aborted);  // imposed speed: H not used
    c.iswing = 1;
    e = first_step(h0.records(), c);
    EXPECT_TRUE(e.aborted);
    EXPECT_NE(e.out.find("inertia"), std::string::npos) << e.out;
}

TEST(MachineData, OneQAxisCircuitFromStandardData) {
    MachineData d;
    d.nqaxe2 = 1;
    ASSERT_FALSE(first_step(d.records()).aborted);
    EXPECT_EQ(slot(12), 0.0);
    // xfq and rfq from X''q and T''qo; rkq, xkq not given.
    const double xmq = 1.76 - 0.15, xq11 = 0.25, tqo11 = 0.07;
    const double xfq = 1.0 / (1.0 / (xq11 - 0.15) - 1.0 / xmq);
    EXPECT_NEAR(slot(43), xfq, 1e-12);
    EXPECT_NEAR(slot(42), (xfq + xmq) / (kWb60 * tqo11), 1e-12);
    EXPECT_EQ(slot(44), 1e6);
    EXPECT_EQ(slot(45), 1e6);
    // The 2x2 q-axis inverse.
    const double a = xmq + 0.15, c = xmq + xfq, det = a * c - xmq * xmq;
    EXPECT_NEAR(slot(251), c / det, 1e-9);
    EXPECT_NEAR(slot(254), a / det, 1e-9);
    EXPECT_EQ(slot(255), 0.0);
}

namespace {

// The numbers of the records (the text before each "/"), one list per line.
std::vector<std::vector<std::string>> record_numbers(const std::string& records) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : test::split_lines(records)) {
        std::vector<std::string> words;
        std::istringstream in(line.substr(0, line.find('/')));
        for (std::string w; in >> w;) words.push_back(w);
        out.push_back(words);
    }
    return out;
}

std::string records_of(const std::vector<std::vector<std::string>>& numbers) {
    std::string s;
    for (const auto& line : numbers) {
        for (const std::string& w : line) s += w + " ";
        s += "/\n";
    }
    return s;
}

// The machine of `records` in its network for a few cycles' worth of steps:
// "" when it ran with finite voltages and outputs throughout, or was
// refused with a message: by the set-up, or by the check of the network
// solution on the step whose solution is not finite (initial currents of
// 1e308 per unit); else what went wrong.
std::string refused_or_finite(const std::string& records) {
    BreakerNetwork net(page(records));
    MachineCall c;
    int steps = 0;
    const test::Ended e = test::run_capturing([&] {
        for (; steps < 400; ++steps) {
            net.step([&] { test::as_page_module("p.dta", [&] { c.call(); }); });
            const double values[] = {s0_.VNODE(1, 1), s0_.VNODE(2, 1), s0_.VNODE(3, 1), c.ifld, c.theta, c.speed,
                                     c.te, c.p, c.q, c.tefilt};
            for (double v : values) {
                if (!std::isfinite(v)) return;
            }
        }
    });
    if (e.aborted) {
        if (steps == 0 && e.routine == "NEWSNC" && e.out.find("NEWSNC: ") != std::string::npos) return "";
        if (e.routine == "INTSOLVI" && e.out.find("ERROR: The network solution is not finite") != std::string::npos) {
            return "";
        }
        return "ended at step " + std::to_string(steps) + " under " + e.routine + ":\n" + e.out;
    }
    if (steps < 400) return "a value that is not finite at step " + std::to_string(steps);
    return "";
}

}  // namespace

// Every number of every record set to each hostile value: the set-up
// refuses it with a message, or the machine runs with finite values.
TEST(MachineData, HostileValuesInAnyRecordAreRefusedOrRunFinite) {
    const MachineData d;
    const auto numbers = record_numbers(d.records());
    const char* hostile[] = {"0", "-1", "1e-30", "1e-308", "1e308", "-1e308"};
    for (std::size_t rec = 0; rec < numbers.size(); ++rec) {
        for (std::size_t k = 0; k < numbers[rec].size(); ++k) {
            for (const char* v : hostile) {
                auto changed = numbers;
                changed[rec][k] = v;
                const std::string what = refused_or_finite(records_of(changed));
                EXPECT_EQ(what, "") << "record " << rec + 1 << ", number " << k + 1 << " = " << v;
            }
        }
    }
}
