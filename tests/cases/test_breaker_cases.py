"""The two breaker case programs run end to end from their own case files
(map file, Main.dta, line-constants file, console answers): a 345 kV source
behind 1 ohm and 31.6 mH energises a 100 km line with an open far end,
through a plain breaker (case-breaker-energisation, a Bergeron line) or a
breaker with 50 ohm pre-insertion resistors (case-preinsertion-breaker, the
same line as a frequency-dependent modal line).  The breaker is ordered
closed from the second step on, and the network solution closes it at the
start of that step, TIME 0, with the line and the source at rest.

What the runs are held against (line_reference.py reads the line's modes
from the line-constants file):
  - the receiving end stays dead until one travel time of the aerial modes
    after the closing (the waves have not arrived), and then rises: the
    first peak, the largest value over the first five travel times, lies
    between 1.3 and 2.3 times the source peak on the unloaded line, and
    the pre-insertion resistors lower it;
  - the steady state (the 60 Hz part over three cycles at 0.45 s, when the
    line has stopped ringing) is the phasor solution of the source, the
    breaker and the line's exact pi equivalent, within 0.5 % (the Ferranti
    rise); for the frequency-dependent line this shows that its fits are
    the line at 60 Hz;
  - ngspice (where installed) on the same circuit, its line built mode by
    mode: with the line lossless in both, a lossless line T per mode, both
    run with a step of 0.1 us (the largest step ngspice may take; its own
    step control does not keep to a fixed grid, so the two cannot share
    the case's 50 us grid), the receiving-end voltages over the first five
    travel times of the ground mode agree within 1e-3 of their peak.  The
    step is that small for the breaker's closing: it closes at the start
    of a step whose interval the network solution re-solves with the
    switch closed, so the first current through the source inductance is
    a little too large, an error of the order of the step that rides on
    every wave front at the open end (about 2.5e-3 of the peak with a step
    of 1 us).  The 60 Hz parts of the two steady states, at the case's
    step, agree within 1e-3 of the peak as well (the lossless line rings
    for seconds; the linear interpolation of its travel time at 50 us
    damps the ringing faster than ngspice's exact delay, so the ringing
    itself is not compared).
    With the losses in, each mode an LTRA line with its resistance
    distributed along the line, the difference is printed: it comes from
    the Bergeron model's lumping of the resistance (a quarter at each end,
    half in the middle of a lossless line).

Each case resumes from a timed snapshot taken while the first waves travel
along the line, and continues every channel within 1e-12 of its scale
(test_snapshot_runs.py).

Run against the test front end of the link tests, each program reports its
breaker's poles (component identifier and "BOpen1".."BOpen3") on the first
step and then only when a pole changes.
"""

import os
import sys
import unittest

import line_reference as ref
import test_snapshot_runs as snapshots
from case_run import CaseRun, console_answers

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link_peer"))
from peer import END_OF_RUN, GRANT, INT_VALUE, STEP, STOP, CaseParameters, FrontEnd, RunChecker  # noqa: E402

ENERGISATION = None  # (program, case folder)
PREINSERTION = None

DELT = 50e-6
FINISH = 0.1
MAG = ref.MAG
T1 = 0.05                 # close delay of the main contacts
BEFORE_ARRIVAL = 0.5      # kV: what the breaker's 1 Mohm lets through

FINE = 0.1e-6             # step of the comparison with the lossless line in ngspice
FINE_LOSSY = 1e-6         # and with the lossy one
STEADY_FROM = 0.45        # s: the line has stopped ringing


def parallel(*r):
    return 1.0 / sum(1.0 / x for x in r)


def line_of():
    """The line's modes, from the Bergeron constants of case-breaker-
    energisation (the same line in both cases)."""
    return ref.Line(os.path.join(ENERGISATION[1], "line345.tlo"))


class BreakerCase(unittest.TestCase):
    """Runs one case program with its console answers and reads its output
    files."""

    def run_case(self, program, case_dir, map_name):
        case = CaseRun(program, case_dir)
        self.addCleanup(case.close)
        answers = console_answers(case_dir)
        self.assertIn(map_name, answers)
        code, out = case.run(answers, timeout=120)
        self.assertEqual(code, 0, out)
        self.assertNotIn("ERROR", out)
        info = case.read("out.inf").splitlines()
        self.assertEqual(info, ["Receiving-end voltage, phase A (kV)", "Receiving-end voltage, phase B (kV)",
                                "Receiving-end voltage, phase C (kV)", "Real power through the breaker (MW)"])
        lines = case.read("out_01.out").splitlines()
        self.assertTrue(lines[0].startswith("case-"), lines[0])
        rows = [[float(v) for v in line.split()] for line in lines[1:]]
        steps = round(FINISH / DELT)
        self.assertEqual(len(rows), steps + 1)
        for k, row in enumerate(rows):
            self.assertEqual(len(row), 5)
            self.assertAlmostEqual(row[0], k * DELT, delta=1e-9)
        return rows

    def breaker_reports(self, program, case_dir, map_name):
        """Runs the program against the test front end; returns the integer
        values it sent, by the step during which it sent them."""
        p = FrontEnd(program, case_dir, timeout=60.0)
        self.addCleanup(p.close)
        p.start(map_name)
        params = CaseParameters(case_dir)
        RunChecker(p, params).header()
        p.send(GRANT, params.nsteps + 1)
        reports, pending = {}, []
        while True:
            m = p.recv()
            if m.code == END_OF_RUN:
                break
            if m.code == INT_VALUE:
                pending.append(tuple(m.fields))
            elif m.code == STEP and pending:
                # Every step is a print step: its report follows what the
                # step's routines sent.
                reports[m.fields[0]] = pending
                pending = []
        self.assertEqual(pending, [])
        p.send(STOP)
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stdout() + p.stderr())
        return reports

    @staticmethod
    def poles(ident, value):
        return [(ident, value, "BOpen%d" % k) for k in (1, 2, 3)]

    def check_energisation(self, rows, line, low, high):
        """Arrival one aerial travel time after the closing, and the first
        peak between low and high times the source peak; returns it."""
        tau = min(m.tau for m in line.modes)
        for r in rows:
            if r[0] < tau - 0.5 * DELT:
                self.assertLess(max(abs(v) for v in r[1:4]), BEFORE_ARRIVAL, "t = %.5f s" % r[0])
        arrived = next(r for r in rows if r[0] >= tau + DELT)
        self.assertGreater(max(abs(v) for v in arrived[1:4]), 0.2 * MAG)
        window = 5.0 * max(m.tau for m in line.modes)
        first = max(abs(v) for r in rows if r[0] <= window for v in r[1:4])
        self.assertGreater(first, low * MAG)
        self.assertLess(first, high * MAG)
        return first

    def check_steady_state(self, program, case_dir, tlo, breaker_r):
        rows = ref.run_variant(program, case_dir, tlo, DELT, STEADY_FROM + 0.05)
        want = ref.receiving_end_amplitude(line_of(), ref.SOURCE_R + breaker_r)
        for col in (1, 2, 3):
            got = ref.fundamental(rows, col, STEADY_FROM, DELT)
            self.assertAlmostEqual(got, want, delta=0.005 * want, msg="phase %d" % col)
        # The Ferranti rise: the open end above the source.
        self.assertGreater(want, 1.01 * MAG)

    def test_breaker_energisation(self):
        program, case_dir = ENERGISATION
        rows = self.run_case(program, case_dir, "case-breaker-energisation.map")
        first = self.check_energisation(rows, line_of(), 1.3, 2.3)
        self.assertGreater(first, 2.0 * MAG)     # phase B, closed near its peak, and the wave back
        self.check_steady_state(program, case_dir, "line345.tlo", 0.1)

    def test_breaker_energisation_reports_its_poles(self):
        program, case_dir = ENERGISATION
        reports = self.breaker_reports(program, case_dir, "case-breaker-energisation.map")
        # Open on the first step (2), closed from the second on (0).
        self.assertEqual(reports, {0: self.poles(25946968, 2), 1: self.poles(25946968, 0)})

    def test_preinsertion_breaker(self):
        program, case_dir = PREINSERTION
        rows = self.run_case(program, case_dir, "case-preinsertion-breaker.map")
        first = self.check_energisation(rows, line_of(), 1.3, 2.3)
        plain = ref.run_variant(*ENERGISATION, "line345.tlo", DELT, FINISH)
        window = 5.0 * max(m.tau for m in line_of().modes)
        self.assertLess(first, 0.95 * max(abs(v) for r in plain if r[0] <= window for v in r[1:4]))
        # The steady state with the main contacts closed, through the
        # frequency-dependent line: its fits are the line at 60 Hz.
        self.check_steady_state(program, case_dir, "line345fd.tlo", parallel(50.0, 0.1))

    def test_preinsertion_breaker_reports_its_open_contacts(self):
        program, case_dir = PREINSERTION
        reports = self.breaker_reports(program, case_dir, "case-preinsertion-breaker.map")
        # Both contacts open (2), the pre-insertion contacts closed (1), both
        # closed (0) from the step on which the main contacts close.
        main_step = next(n for n in range(1, 10 ** 6) if DELT + T1 <= n * DELT)
        self.assertEqual(reports, {0: self.poles(25953280, 2), 1: self.poles(25953280, 1),
                                   main_step: self.poles(25953280, 0)})


@unittest.skipUnless(ref.ngspice_available(), "ngspice is not installed")
class AgainstNgspice(unittest.TestCase):
    """case-breaker-energisation against the same circuit in ngspice."""

    def test_lossless_line(self):
        program, case_dir = ENERGISATION
        worst, where, peak = ref.against_ngspice(program, case_dir, True, FINE)
        self.assertGreater(peak, 2.0 * MAG)
        self.assertLessEqual(worst, 1e-3 * peak, "%.4f kV at t = %.6f s, phase %s" % (worst, *where))
        want = ref.receiving_end_amplitude(line_of())
        for phase, (got, spice) in enumerate(ref.steady_states_against_ngspice(program, case_dir, DELT)):
            self.assertAlmostEqual(got, spice, delta=1e-3 * want, msg="phase %d" % phase)

    def test_lossy_line_difference(self):
        program, case_dir = ENERGISATION
        worst, where, peak = ref.against_ngspice(program, case_dir, False, FINE_LOSSY)
        print("\nlossy line against distributed losses (ngspice LTRA), first five travel times: "
              "%.3f kV (%.2e of the peak %.1f kV) at t = %.6f s, phase %s"
              % (worst, worst / peak, peak, *where), file=sys.stderr)
        # The lumped and the distributed resistance differ by a small part
        # of the wave: the line's whole resistance is 3.7 ohm (aerial) and
        # 28 ohm (ground) against its surge impedances.
        self.assertLess(worst, 0.02 * peak)


class BreakerResumes(unittest.TestCase):
    """Each case from a timed snapshot taken 0.3 ms after the closing, while
    the first waves travel along the line (they reach the open end at
    0.3409 ms): the resumed run takes the waves on from the line's buffers
    and continues every channel of the run that wrote the snapshot."""

    run_pair = snapshots.RunAndResume.run_pair
    check_resumed = snapshots.RunAndResume.check_resumed

    def test_energisation_resumes_with_waves_in_flight(self):
        self.check_resumed(*ENERGISATION, snap_step=6)

    def test_preinsertion_resumes_with_waves_in_flight(self):
        self.check_resumed(*PREINSERTION, snap_step=6)


if __name__ == "__main__":
    ENERGISATION = (sys.argv[1], sys.argv[2])
    PREINSERTION = (sys.argv[3], sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
