"""The two arrester case programs run end to end from their own case files
(map file, Main.dta, line-constants file, console answers): a 345 kV source
energises the 100 km line of the energisation cases (a Bergeron line;
line_reference.py reads its modes), and metal-oxide arresters with the
built-in curve stand at its open end.  Their clamped overvoltages, steady
states and the arresters' energy are held against the line's phasor
solution (each mode the exact two-port of a distributed line), the
arrester's curve and the integral of the channels, and each case resumes
from a snapshot taken while waves travel along the line.

case-arrester-switching (phase A of the source, 1 ohm + 31.6 mH, energises
phase A of the line through a breaker at 0.1042 s, the peak of its voltage;
phases B and C of the line are out of service, open at both ends; an
arrester at 276 kV base stands at the open end of phase A; a reactor,
8.4 H with 8 ohm, follows at 0.21 s and a load, 500 ohm + 1 H, at 0.5 s):
  - before the breaker closes, the open end is charged only through the
    breaker's 1 Mohm: from rest it reaches at most twice the amplitude of
    that circuit's steady state (the phasor solution);
  - closing at the source peak onto the uncharged line, the open end would
    swing to about twice the source peak (the waves double there); the
    clamped peak lies between the arrester's voltage at 0.1 kA (469.2 kV)
    and at the highest current of its curve (200 kA, 883.2 kV), and the
    arrester's current peaks between 0.1 kA and 2.8 kA;
  - with the reactor on (0.45 to 0.5 s) and with the load on as well
    (0.55 to 0.6 s) the open end's peak is the phasor amplitude of the
    circuit within 1 % (the arrester on its first segment, a plain
    303.6 kohm up to 1 A at 1.1 pu, carries about 0.9 A);
  - the arrester's absorbed energy (kept by the case in a storage slot,
    read here through the test front end) equals the trapezoidal integral
    of the receiving-end voltage times the arrester current over the
    channel values, within 1 %.

case-arrester-energisation (the breaker-energisation circuit with an
arrester, built-in curve at 235 kV base, at each receiving end):
  - without its arresters (their curves moved beyond any voltage of the
    case), the same circuit as case-breaker-energisation: against ngspice
    (where installed) with the line lossless in both, as there, within
    1e-3 of the peak over the first five travel times and in the 60 Hz
    parts of the steady states; the receiving end would reach more than 2
    times the source peak;
  - with them, the clamped peak lies between the arrester's voltage at
    0.1 kA (399.5 kV) and at the highest current of its curve (200 kA,
    752 kV);
  - the steady state (the 60 Hz part over three cycles at 0.45 s) is that
    of the open line (phasor solution, about 286 kV peak) within 1 %: at
    1.215 pu of their base the arresters stand on the second segment of
    the curve and carry about 3 A peak each, which lowers the open end by
    some 0.004 %;
  - the energy each arrester model keeps in its record (peeked through the
    test front end at the end of the run) equals the trapezoidal integral
    of its branch voltage times its branch current, monitored every step,
    within 1 %.

Usage: test_arrester_cases.py <case-arrester-switching program> <its folder>
                              <case-arrester-energisation program> <its folder>
"""

import os
import sys
import unittest

import line_reference as ref
import test_snapshot_runs as snapshots
from case_run import CaseRun, console_answers

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link_peer"))
from peer import CBR, PGB, STOF, STOP, STOR, TIME, VNODE, CaseParameters, FrontEnd, RunChecker, address  # noqa: E402

SWITCHING = None  # (program, case folder)
ENERGISATION = None

DELT = 50e-6
W = ref.W
MAG = ref.MAG


SWITCHING_ARRESTER_SEGMENT_1 = 1.1 * 276.0 / 0.001      # ohm, up to 1 A (0.001 kA)


def switching_open_end(breaker_r, reactor=False, load=False):
    """Phasor amplitude (kV) of the open end of case-arrester-switching's
    phase A: the source behind 1 ohm + 31.6 mH and the breaker feeds
    conductor A of the line; at its receiving end the arrester's first
    segment, the reactor and the load when on; conductors B and C open at
    both ends."""
    line = ref.Line(os.path.join(SWITCHING[1], "line345.tlo"))
    ys = 1.0 / (complex(ref.SOURCE_R + breaker_r, W * ref.SOURCE_L))
    yr = 1.0 / SWITCHING_ARRESTER_SEGMENT_1
    if reactor:
        yr += 1.0 / complex(8.0, W * 8.4)
    if load:
        yr += 1.0 / complex(500.0, W * 1.0)
    _, receiving = ref.phasor_ends(line, [ys, 0.0, 0.0], [yr, 0.0, 0.0], [MAG * ys, 0.0, 0.0])
    return abs(receiving[0])


def without_arresters(case):
    """Moves the arresters' curves beyond any voltage of the case: 1 A at
    100 times their base."""
    case.write("Main.dta", case.read("Main.dta").replace(" 0.0 0.0 /\n", " 0.001 100.0 /\n"))


def peak(rows, col, t0, t1):
    return max(abs(r[col]) for r in rows if t0 <= r[0] < t1)


class ArresterCases(unittest.TestCase):
    def run_case(self, program, case_dir, descriptions):
        case = CaseRun(program, case_dir)
        self.addCleanup(case.close)
        code, out = case.run(console_answers(case_dir), timeout=120)
        self.assertEqual(code, 0, out)
        self.assertNotIn("ERROR", out)
        self.assertEqual(case.read("out.inf").splitlines(), descriptions)
        lines = case.read("out_01.out").splitlines()
        self.assertTrue(lines[0].startswith("case-arrester-"), lines[0])
        rows = [[float(v) for v in line.split()] for line in lines[1:]]
        finish = CaseParameters(case_dir).fintim
        self.assertEqual(len(rows), round(finish / DELT) + 1)
        return rows, out

    def test_switching_overvoltage_and_steady_states(self):
        program, case_dir = SWITCHING
        rows, out = self.run_case(program, case_dir, [
            "Receiving-end voltage, phase A (kV)", "Source bus voltage, phase A (kV)",
            "Line current, phase A (kA)", "Arrester current, step before (kA)"])
        # The segment changes happen inside the steps, never at their start.
        self.assertNotIn("Arrester WARNING", out)
        closing = 0.1042
        before = peak(rows, 1, 0.0, closing)
        self.assertLessEqual(before, 2.0 * switching_open_end(1.0e6))
        self.assertGreater(before, 0.5 * switching_open_end(1.0e6))

        closed = switching_open_end(0.005)
        self.assertGreater(2.0 * closed, 537.6)       # unclamped it would pass 2.8 kA
        surge = peak(rows, 1, closing, 0.21)
        self.assertGreater(surge, 1.7 * 276.0)
        self.assertLess(surge, 3.2 * 276.0)
        # The arrester's current (channel 4, one step late) peaks with the
        # voltage, between its 0.1 kA and 2.8 kA points.
        i_peak = max(abs(r[4]) for r in rows if closing <= r[0] < 0.21)
        self.assertTrue(0.1 < i_peak < 2.8, i_peak)

        for (t0, t1), reactor, load in (((0.45, 0.5), True, False), ((0.55, 0.6), True, True)):
            want = switching_open_end(0.005, reactor, load)
            got = peak(rows, 1, t0, t1)
            self.assertAlmostEqual(got, want, delta=0.01 * want, msg="open end %.2f-%.2f s" % (t0, t1))
            self.assertLess(max(abs(r[4]) for r in rows if t0 <= r[0] < t1), 0.002)

    def test_a_record_that_cannot_be_read_is_refused_naming_file_line_and_value(self):
        # As the other data records are refused: the last line read, the
        # data file and the value as written.  (A value that overflows is
        # named where the reader names the overflow.)
        program, case_dir = SWITCHING
        case = CaseRun(program, case_dir)
        self.addCleanup(case.close)
        main = case.read("Main.dta")
        self.assertIn("DATADSD:\n 0.0 0.0 /\n", main)
        for record, named_as in [(" 0.0..2 0.0 /", " The value 0.0..2 is not a number."),
                                 (" 1e99999 0.0 /", " The value 1e99999 is beyond the reals.")]:
            with self.subTest(record=record):
                case.write("Main.dta", main.replace("DATADSD:\n 0.0 0.0 /\n", "DATADSD:\n" + record + "\n"))
                code, out = case.run(console_answers(case_dir))
                self.assertEqual(code, 2, out)
                self.assertIn(" VZNO50: the arrester's V-I record cannot be read", out)
                self.assertIn(" Following is the last read data line:\n " + record + " ", out)
                self.assertIn(" Data file name: Main.dta ", out)
                self.assertIn(" ERROR: Abnormal termination of KORVA by VZNO50", out)
                named = [line for line in out.splitlines() if line.startswith(" The value ")]
                self.assertEqual(named, [named_as])

    def monitored_run(self, p, map_name, addresses, at_end=lambda p: None):
        """Runs the program of the test front end p to its end with the
        addresses monitored on every step; returns the values by step, the
        run's parameters and what at_end read from the program before it
        was stopped."""
        p.start(map_name)
        params = CaseParameters(p.dir)
        run = RunChecker(p, params, named_values=True)
        run.header()
        for addr in addresses:
            p.monitor(addr)
        values = {}
        run.run_to_end(values=values)
        extra = at_end(p)
        p.send(STOP)
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stdout() + p.stderr())
        self.assertEqual(sorted(values), list(range(params.nsteps + 1)))
        return values, params, extra

    def test_switching_energy_is_the_integral_of_v_times_i(self):
        program, case_dir = SWITCHING
        p = FrontEnd(program, case_dir, timeout=60.0)
        self.addCleanup(p.close)
        values, _, _ = self.monitored_run(p, "case-arrester-switching.map", (
            address(TIME), address(PGB, 1), address(PGB, 4), address(STOF, 5)))
        steps = sorted(values)
        # Channel 4 at step k + 1 is the arrester current of step k.
        power = [values[k][1] * values[k + 1][2] for k in steps[:-1]]
        integral = [0.0]
        for a, b in zip(power, power[1:]):
            integral.append(integral[-1] + 0.5 * (a + b) * DELT * 1000.0)
        closing_step = next(k for k in steps if k * DELT >= 0.1042)
        energy = [values[k][3] for k in steps]
        # Before the line is energised the arrester carries microamperes.
        self.assertLess(energy[closing_step - 1], 1e-3)
        # The surge puts tens of kJ into it; the integral of the channels
        # agrees within 1 % (the channels sample the peaky power at the step
        # ends only).
        final = energy[len(power) - 1]
        self.assertGreater(final, 10.0)
        self.assertAlmostEqual(final, integral[-1], delta=0.01 * final)
        # It only grows.
        self.assertTrue(all(b >= a for a, b in zip(energy, energy[1:])))

    def test_energisation_clamped_and_steady(self):
        program, case_dir = ENERGISATION
        rows, out = self.run_case(program, case_dir, [
            "Receiving-end voltage, phase A (kV)", "Receiving-end voltage, phase B (kV)",
            "Receiving-end voltage, phase C (kV)", "Real power through the breaker (MW)"])
        self.assertNotIn("Arrester WARNING", out)
        line = ref.Line(os.path.join(case_dir, "line345.tlo"))
        steady = ref.receiving_end_amplitude(line)
        # The 60 Hz part at 0.45 s, when the line has stopped ringing.
        late = ref.run_variant(program, case_dir, "line345.tlo", DELT, 0.5)
        for col in (1, 2, 3):
            self.assertAlmostEqual(ref.fundamental(late, col, 0.45, DELT), steady, delta=0.01 * steady,
                                   msg="phase %d" % col)
        finish = CaseParameters(case_dir).fintim
        prospective = max(abs(v) for r in ref.run_variant(program, case_dir, "line345.tlo", DELT, finish,
                                                          edit=without_arresters) for v in r[1:4])
        self.assertGreater(prospective, 2.0 * MAG)
        clamped = max(peak(rows, col, 0.0, 0.1) for col in (1, 2, 3))
        self.assertGreater(clamped, 1.7 * 235.0)
        self.assertLess(clamped, 3.2 * 235.0)
        self.assertLess(clamped, prospective)

    def test_energisation_energy_is_the_integral_of_v_times_i(self):
        program, case_dir = ENERGISATION
        p = FrontEnd(program, case_dir, timeout=60.0)
        self.addCleanup(p.close)
        # The surge in steps of 10 us: the arresters conduct in pulses a
        # few steps of 50 us wide, which the samples at the step ends alone
        # would integrate only to about 1 %; the model integrates between
        # the instants at which the arrester changes segment.
        ref.set_parameters(p.dir, delt=10e-6, finish=0.02)
        # The arresters on b(7), b(8), b(9), from the receiving ends (page
        # nodes 7, 8, 9, local nodes 7, 8, 9) to ground.
        arresters = (7, 8, 9)
        addresses = [a for k in arresters for a in (address(VNODE, k, 1), address(CBR, k, 1))]
        values, params, stor = self.monitored_run(p, "case-arrester-energisation.map", addresses,
                                                  at_end=lambda p: [None] + p.peek(address(STOR, 1), 170))
        # Each arrester's record in the model storage holds, in its first
        # slot, the index of its last slot, the absorbed energy (kJ); its
        # third slot holds the enable flag.  The three records follow one
        # another with the same size.
        records = [k for k in range(1, 169) if stor[k] == round(stor[k]) and k < stor[k] <= 170 and stor[k + 2] == 1.0]
        self.assertEqual(len(records), 3, records)
        self.assertEqual(records[1] - records[0], records[2] - records[1])
        energies = [stor[int(stor[k])] for k in records]
        steps = sorted(values)
        integrals = []
        for j in range(3):
            power = [values[k][2 * j] * values[k][2 * j + 1] for k in steps]
            integrals.append(sum(0.5 * (a + b) * params.delt * 1000.0 for a, b in zip(power, power[1:])))
        # The records in the order of the calls: phases C, B, A.
        for got, want in zip(energies, reversed(integrals)):
            self.assertGreater(want, 1.0)
            self.assertAlmostEqual(got, want, delta=0.01 * want)

    def test_energisation_without_arresters_against_ngspice(self):
        if not ref.ngspice_available():
            self.skipTest("ngspice is not installed")
        program, case_dir = ENERGISATION
        worst, where, top = ref.against_ngspice(program, case_dir, True, 0.1e-6, edit=without_arresters)
        self.assertGreater(top, 2.0 * MAG)
        self.assertLessEqual(worst, 1e-3 * top, "%.4f kV at t = %.6f s, phase %s" % (worst, *where))
        want = ref.receiving_end_amplitude(ref.Line(os.path.join(case_dir, "line345.tlo")))
        steady = ref.steady_states_against_ngspice(program, case_dir, DELT, edit=without_arresters)
        for phase, (got, spice) in enumerate(steady):
            self.assertAlmostEqual(got, spice, delta=1e-3 * want, msg="phase %d" % phase)


class ArresterResumes(unittest.TestCase):
    """Each case from a timed snapshot taken while the waves of its breaker
    operation travel along the line: the resumed run continues every
    channel of the run that wrote it."""

    run_pair = snapshots.RunAndResume.run_pair
    check_resumed = snapshots.RunAndResume.check_resumed

    def test_switching_resumes_with_waves_in_flight(self):
        # 0.3 ms after the line breaker closed (step 2084): the wave has
        # not reached the open end (0.3409 ms); the resumed run goes through
        # the clamping.  The snapshot keeps 16 significant digits of the
        # node voltages; the line current (channel 3) is the current of the
        # breaker's 5 mohm, the difference of two such voltages of some
        # 300 kV divided by 0.005 ohm, so their last digits show in it at
        # some 1e-12 of its scale: compared within 1e-11 of its scale.
        self.check_resumed(*SWITCHING, snap_step=2090, looser={3: 1e-11})

    def test_energisation_resumes_with_waves_in_flight(self):
        # 0.3 ms after the closing, before the waves reach the arresters;
        # the resumed run goes through the clamping.
        self.check_resumed(*ENERGISATION, snap_step=6)


if __name__ == "__main__":
    SWITCHING = (sys.argv[1], sys.argv[2])
    ENERGISATION = (sys.argv[3], sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
