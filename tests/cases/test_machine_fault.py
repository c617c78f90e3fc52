"""case-machine-fault run end to end from its own case files (map file,
Main.dta with the machine's data records, console answers), its results
checked against the machine data, and a run resumed from a snapshot taken
just before the fault instant.

The machine is the 555 MVA, 24 kV, 60 Hz generator of Main.dta: Xd 1.81,
X'd 0.3, X''d 0.23, Xl 0.15, T'do 8.0 s, T''do 0.03 s, X''q 0.25, Ra 0.003,
at no load with its field current of 1 pu on the air-gap line, on an
open-circuit curve that saturates above 0.8 pu.  The references here are
worked out from those data alone:

  - the open-circuit voltage: the curve's voltage at field current 1.0 (the
    machine's interface adds a small leading current, which raises it by
    about 1 %);
  - the short-circuit time constants T'd and T''d from the standard
    two-circuit relations (T' T'' = X''d T'do T''do / Xd and T' + T'' from
    the quadratic of the operational reactance);
  - the AC part of the fault current (its symmetrical envelope) against
    E sqrt2 Ib [1/Xd + (1/X'd - 1/Xd) e^(-t/T'd) + (1/X''d - 1/X'd)
    e^(-t/T''d)] over the first cycles, E the measured pre-fault voltage;
    at the start it is E/X''d;
  - the DC offset decays with the armature time constant X2/(wb r), X2 the
    negative-sequence reactance 2 X''d X''q/(X''d + X''q) and r the armature
    resistance plus the bus duct and breaker resistances in per unit.
The AC part and the DC offset are separated on the current space vector
(2/3)(ia + a ib + a^2 ic): over one cycle the DC offset is its mean and the
AC envelope its mean distance from that mean.

Usage: test_machine_fault.py <case-machine-fault program> <its folder>
"""

import cmath
import math
import os
import sys
import unittest

from case_run import CaseRun, console_answers
from test_snapshot_runs import CORRUPT, map_values, read_rows, snapshot_list, with_slots

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link_peer"))

from peer import ABORT, END_OF_RUN, GRANT, STOR, CaseParameters, FrontEnd, RunChecker, address  # noqa: E402

PROGRAM = None
CASE_DIR = None

XD, XP, XPP, XL, TDO1, TDO11, XQPP, RA = 1.81, 0.3, 0.23, 0.15, 8.0, 0.03, 0.25, 0.003
VBASE = 24.0 / math.sqrt(3.0)
IBASE = 555.0 / (3.0 * VBASE)
ZBASE = VBASE / IBASE
WB = 376.991118431
FAULT_TIME = 0.5056
R_DUCT, R_BREAKER = 0.001, 0.005
CURVE = [(0.0, 0.0), (0.8, 0.8), (0.962, 0.9), (1.124, 1.0), (1.348, 1.1), (1.696, 1.2)]


def all_channels(case, prefix):
    """Rows of time and every channel, joined from the output files
    <prefix>_01.out, <prefix>_02.out, ... (ten channels a file)."""
    rows = read_rows(case, prefix + "_01.out")
    k = 2
    while case.exists("%s_%02d.out" % (prefix, k)):
        more = read_rows(case, "%s_%02d.out" % (prefix, k))
        assert len(more) == len(rows)
        rows = [a + b[1:] for a, b in zip(rows, more)]
        k += 1
    return rows


def curve_voltage(i):
    for (i0, v0), (i1, v1) in zip(CURVE, CURVE[1:]):
        if i <= i1:
            return v0 + (i - i0) * (v1 - v0) / (i1 - i0)
    raise ValueError(i)


def short_circuit_time_constants():
    b = -(TDO1 + TDO11) * XP / XD
    c = ((XPP * XP) / XD + XP - XPP) / XD * TDO1 * TDO11
    t1 = (math.sqrt(b * b - 4 * c) - b) / 2
    return t1, XPP * TDO1 * TDO11 / (XD * t1)


class MachineFault(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.map_name, cls.delt, cls.print_step, cls.finish, cls.pgbs, _, _ = map_values(CASE_DIR)
        cls.case = CaseRun(PROGRAM, CASE_DIR)
        answers = console_answers(CASE_DIR)
        cls.code, cls.out = cls.case.run(answers, timeout=120)
        cls.rows = all_channels(cls.case, "out") if cls.code == 0 else []

    @classmethod
    def tearDownClass(cls):
        cls.case.close()

    def column(self, k):
        return [(row[0], row[k]) for row in self.rows]

    def test_runs_to_the_end_from_its_case_files(self):
        self.assertEqual(self.code, 0, self.out)
        self.assertIn("Build# 20051101", self.out)
        self.assertNotIn(CORRUPT, self.out)
        self.assertNotIn("ERROR", self.out)
        self.assertEqual(len(self.rows), round(self.finish / self.print_step) + 1)
        self.assertTrue(all(len(r) == 1 + self.pgbs for r in self.rows))

    def test_channels_of_the_drawing(self):
        for t, s in self.column(5):
            self.assertEqual(s, 1.0 if t < FAULT_TIME else 0.0, "short state at %.4f" % t)
        for row in self.rows:
            self.assertAlmostEqual(row[9], 10.0 / 0.394352, delta=1e-9)
            self.assertAlmostEqual(row[10], 10.0 / 0.4422376, delta=1e-9)
            self.assertAlmostEqual(row[11], 10.0 / 1.4281176, delta=1e-9)
            self.assertEqual(row[14], 376.991118)       # imposed speed
            if row[0] < FAULT_TIME:
                self.assertAlmostEqual(row[16], 7.07 / 25.0, delta=1e-12)
            elif row[4] > 1.0:
                self.assertAlmostEqual(row[16], 7.07 / row[4], delta=0.05 * 7.07 / row[4])

    def prefault_peak(self):
        tail = [row for row in self.rows if FAULT_TIME - 1.0 / 60.0 <= row[0] < FAULT_TIME]
        return max(max(abs(row[k]) for k in (1, 2, 3)) for row in tail)

    def test_no_load_voltage_on_the_open_circuit_curve(self):
        e = self.prefault_peak() / (math.sqrt(2.0) * VBASE)
        want = curve_voltage(1.0)
        self.assertAlmostEqual(e / want, 1.0, delta=0.02)
        for t, i in self.column(6):
            if t < FAULT_TIME:
                self.assertLess(abs(i), 1e-3)    # only the breaker's OFF resistance conducts

    def space_vector(self):
        a = cmath.exp(2j * math.pi / 3)
        return [(row[0], 2.0 / 3.0 * (row[6] + a * row[7] + a * a * row[8]))
                for row in self.rows if row[0] >= FAULT_TIME]

    def test_fault_currents_follow_the_machine_data(self):
        e = self.prefault_peak() / (math.sqrt(2.0) * VBASE)
        t1, t11 = short_circuit_time_constants()
        ipk = math.sqrt(2.0) * IBASE * e
        sv = self.space_vector()
        t0 = sv[0][0] - self.print_step
        per_cycle = round(1.0 / 60.0 / self.print_step)

        def envelope(t):
            return ipk * (1 / XD + (1 / XP - 1 / XD) * math.exp(-t / t1) + (1 / XPP - 1 / XP) * math.exp(-t / t11))

        dc = []
        for cycle in (0, 1, 2, 5, 10):
            window = sv[cycle * per_cycle:(cycle + 1) * per_cycle]
            mean = sum(s for _, s in window) / len(window)
            ac = sum(abs(s - mean) for _, s in window) / len(window)
            want = sum(envelope(t - t0) for t, _ in window) / len(window)
            # The curve's saturation lowers the machine's steady reactances
            # a little; the subtransient part dominates these cycles.
            self.assertAlmostEqual(ac / want, 1.0, delta=0.03, msg="cycle %d: %.2f kA against %.2f" % (cycle, ac, want))
            dc.append((cycle, abs(mean)))
        # DC offset: from cycle 1 to cycle 10.
        x2 = 2 * XPP * XQPP / (XPP + XQPP)
        ta = x2 / (WB * (RA + (R_DUCT + R_BREAKER) / ZBASE))
        measured = 9 / 60.0 / math.log(dc[1][1] / dc[4][1])
        self.assertAlmostEqual(measured / ta, 1.0, delta=0.05)
        # The initial symmetrical current: the current starts from zero, so
        # the AC part at the fault instant equals the DC offset there, which
        # the measured decay carries back from cycle 1 (its mid-point 1.5
        # cycles after the fault).  It lies near E/X''d.
        initial = dc[1][1] * math.exp(1.5 / 60.0 / measured)
        self.assertAlmostEqual(initial / (ipk / XPP), 1.0, delta=0.1)

    def test_rms_channel_follows_the_fault_current(self):
        late = [row for row in self.rows if row[0] > self.finish - 1.0 / 60.0]
        peak = max(abs(row[6]) for row in late)
        # The running RMS (T 0.5 s) lags; it lies below the present peak
        # over sqrt2 times the slowly falling envelope's ratio, and above
        # half of it.
        self.assertLess(late[-1][4], 1.2 * peak / math.sqrt(2.0))
        self.assertGreater(late[-1][4], 0.5 * peak / math.sqrt(2.0))


class ResumeAcrossTheFault(unittest.TestCase):
    """A run that writes a snapshot at step 10107 (TIME 0.50535 s, one step
    before a print step and just before the fault at 0.5056 s), and a run
    resumed from it to the finish time: the resumed rows are those of the
    first run, through the fault and after it, every channel within 1e-12
    of its largest magnitude."""

    def test_resumed_run_continues_through_the_fault(self):
        map_name, delt, _, finish, pgbs, _, _ = map_values(CASE_DIR)
        snap_step = 10107
        ts = snap_step * delt
        case = CaseRun(PROGRAM, CASE_DIR)
        self.addCleanup(case.close)
        code, out = case.run(["0", "1", repr(ts), "snap", map_name, "1", "1", "full", "0"], timeout=120)
        self.assertEqual(code, 0, out)
        self.assertTrue(case.exists("snap.snp"))
        answers = ["1", "0", "0", "1", "1", "res", "0", "snap", repr(finish - ts), str(pgbs)]
        code, out = case.run(answers, timeout=120)
        self.assertEqual(code, 0, out)
        self.assertNotIn(CORRUPT, out)
        self.assertNotIn("ERROR", out)
        full = all_channels(case, "full")
        resumed = all_channels(case, "res")
        after = [row for row in full if row[0] > ts + 0.5 * delt]
        self.assertEqual(len(resumed), len(after))
        self.assertLess(resumed[0][0], FAULT_TIME)
        for c in range(1, pgbs + 1):
            scale = max(abs(row[c]) for row in after)
            for got, want in zip(resumed, after):
                self.assertLessEqual(abs(got[c] - want[c]), 1e-12 * scale,
                                     "channel %d at %.5f s: %r, the first run gave %r" % (c, want[0], got[c], want[c]))


class DamagedMachineState(unittest.TestCase):
    """The machine's record starts at STOR slot 1; its slot 91 holds the
    number of points of the saturation table (6 for Main.dta), which the
    machine takes on every step.  A value that is no such count, from a
    snapshot or set by the front end, ends the run with the machine's
    refusal instead of reaching the table with it."""

    SLOT = 91
    ABORT_LINE = "ERROR: Abnormal termination of KORVA by NEWSNC"
    REFUSAL = "NEWSNC: a count or index kept in its storage is not a whole number in 2 .. 10"

    def snapshot(self):
        """A run with a snapshot at 0.01 s: its case folder and the
        snapshot's text."""
        case = CaseRun(PROGRAM, CASE_DIR)
        self.addCleanup(case.close)
        code, out = case.run(["0", "1", "0.01", "snap", map_values(CASE_DIR)[0], "1", "0", "0"], timeout=120)
        self.assertEqual(code, 0, out)
        return case, case.read("snap.snp")

    @staticmethod
    def resume(case, text):
        """A run resumed from `text` as bad.snp for 1 ms: exit code and output."""
        case.write("bad.snp", text)
        return case.run(["1", "0", "0", "1", "0", "0", "bad", "0.001"], timeout=120)

    def test_snapshot_with_a_damaged_count_is_refused(self):
        case, snap = self.snapshot()
        self.assertEqual(snapshot_list(snap, "STOR")[self.SLOT - 1], 6.0)
        for value in ("1e30", "-1e30", "100", "11", "1", "0", "6.5"):
            with self.subTest(value=value):
                code, out = self.resume(case, with_slots(snap, "STOR", {self.SLOT: value}))
                self.assertEqual(code, 2, out)
                self.assertIn(self.REFUSAL, out)
                self.assertIn(self.ABORT_LINE, out)

    def test_snapshot_whose_node_map_the_machine_refuses_is_refused(self):
        # The snapshot's node map gives the machine's terminals (page nodes
        # 4, 5, 6): a terminal at ground (page node 4 mapped to local node
        # 0), or beyond the subsystem's six nodes, is refused on the first
        # step of the resumed run as a start from data refuses it, naming
        # the snapshot, its node map and the number.
        case, snap = self.snapshot()
        line = "    1    0    1    2    3    4    5    6\n"
        self.assertIn(" ! MAP \n" + line, snap)
        ground = "NEWSNC: a terminal node of the synchronous machine is ground; give three nodes"
        beyond = "Current Node# (    7 ) > max Node#    6 in SS  1"
        for new, refusal, node in [("    1    0    1    2    3    0    4    5    6\n", ground, 0),
                                   ("    1    0    1    2    3    4    5    7\n", beyond, 7)]:
            with self.subTest(line=new):
                code, out = self.resume(case, snap.replace(line, new))
                self.assertEqual(code, 2, out)
                self.assertIn(refusal + "\n The run resumed from snapshot file bad.snp\n"
                              " Its MAP record (the node map) gives the node number %d\n" % node, out)
                self.assertIn(self.ABORT_LINE, out)

    def test_front_end_setting_a_damaged_count_ends_the_run(self):
        prm = CaseParameters(CASE_DIR)
        p = FrontEnd(PROGRAM, CASE_DIR)
        self.addCleanup(p.close)
        p.start(map_values(CASE_DIR)[0])
        run = RunChecker(p, prm, named_values=True)
        run.header()
        step = 10 * prm.nprint
        p.send(GRANT, step + 1)
        while run.report()[0] < step:
            pass
        slot = address(STOR, self.SLOT)
        self.assertEqual(p.peek(slot, 1), [6.0])
        p.set_variable(slot, 1e30)
        p.send(GRANT, prm.nprint)
        self.assertEqual(p.end_aborted(), (3, 2000))
        out = p.stdout()
        self.assertIn(self.REFUSAL, out)
        self.assertIn(self.ABORT_LINE, out)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
