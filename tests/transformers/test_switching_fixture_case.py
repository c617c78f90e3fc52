"""The switching fixture case run end to end from its case files: a
saturating UMEC core (one limb per winding and a yoke) whose line breaker
closes inside a step, opens at a current zero inside a later step and
closes again on a step boundary, and whose loaded winding's breaker closes
on a step boundary; the core is saturated at the last three.

Runs resumed from a snapshot taken at each step around each switching, with
chatter removal on and off, go on as the uninterrupted run to the last
digit: every row the resumed run prints is the uninterrupted run's row at
the same step, character for character, and the snapshot both write at the
end of the run is the same file, byte for byte (the node voltages, the
winding currents through the matrix and injected, the injection at the
interval's start and the fluxes of the core, each to its seventeen
digits).

Usage: test_switching_fixture_case.py <fixture program> <fixture folder> <folder of case_run.py>
"""

import concurrent.futures
import os
import sys
import unittest

PROGRAM = None
CASE_DIR = None

MAP = "switching.map"
DELT = 50e-6
FINISH = 0.04
CHANNELS = 8
CLOSED = 8  # the channel of the line breaker's state (1 closed)
WINDOW = 3  # snapshots at the steps k - WINDOW .. k + WINDOW of a switching in step k


class SwitchingFixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from case_run import CaseRun
        cls.CaseRun = CaseRun

    def case_with(self, remove_chatter):
        case = self.CaseRun(PROGRAM, CASE_DIR)
        self.addCleanup(case.close)
        if not remove_chatter:
            case.write(MAP, case.read(MAP).replace("PARAMETERS:\n", "PARAMETERS:\n REMOVE_CHATTER = NO\n", 1))
        return case

    @staticmethod
    def rows(case, name):
        return case.read(name).splitlines()[1:]

    def switching_steps(self, rows):
        """The steps the line breaker closes, opens and closes again in,
        and the step the load breaker closes in, checked against the case's
        own times."""
        closed = [float(row.split()[CLOSED]) for row in rows]
        changes = [k for k in range(1, len(closed)) if closed[k] != closed[k - 1]]
        self.assertEqual(len(changes), 3, changes)
        self.assertEqual(changes[0], 21)  # 1.03 ms
        self.assertGreater(changes[1], 300)  # ordered open at 15 ms, open at the next current zero
        self.assertEqual(changes[2], 501)  # 25 ms
        return [changes[0], 201, changes[1], changes[2]]

    def resumed_runs(self, remove_chatter):
        case = self.case_with(remove_chatter)
        code, out = case.run(["0", "1", "0", "end", MAP, "1", "1", "ref", "0"], timeout=120)
        self.assertEqual(code, 0, out)
        self.assertNotIn("ERROR", out)
        reference = self.rows(case, "ref_01.out")
        self.assertEqual(len(reference), round(FINISH / DELT) + 1)
        steps = self.switching_steps(reference)
        # The core injects its saturation current at the load breaker's
        # closing, the opening and the closing again (inrush on the flux
        # the opening left).
        for k in steps[1:3] + [steps[3] + 20]:
            self.assertNotEqual(float(reference[k].split()[5]), 0.0, "step %d" % k)
        end = case.read("end.snp")

        def one(s):
            ts = s * DELT
            code, out = case.run(["0", "1", repr(ts), "s%d" % s, MAP, "1", "0", "0"], timeout=120)
            if code != 0 or not case.exists("s%d.snp" % s):
                return s, "no snapshot: " + out[-400:]
            code, out = case.run(["1", "1", "0", "e%d" % s, "0", "1", "1", "r%d" % s, "0", "s%d" % s,
                                  repr(FINISH - ts), str(CHANNELS)], timeout=120)
            if code != 0 or "ERROR" in out:
                return s, "resume: " + out[-400:]
            got = self.rows(case, "r%d_01.out" % s)
            want = reference[s + 1:]
            if len(got) != len(want):
                return s, "%d rows resumed, %d wanted" % (len(got), len(want))
            for g, w in zip(got, want):
                if g != w:
                    return s, "row\n%s\nthe uninterrupted run printed\n%s" % (g, w)
            if case.read("e%d.snp" % s) != end:
                return s, "the snapshot at the end differs"
            return s, None

        snapshots = sorted({s for k in steps for s in range(k - WINDOW, k + WINDOW + 1)})
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
            return list(pool.map(one, snapshots))

    def test_resumed_runs_continue_the_uninterrupted_run_to_the_last_digit(self):
        for remove_chatter in (True, False):
            with self.subTest(remove_chatter=remove_chatter):
                results = self.resumed_runs(remove_chatter)
                self.assertEqual(len(results), 4 * (2 * WINDOW + 1))
                for s, problem in results:
                    self.assertIsNone(problem, "snapshot at step %d" % s)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    sys.path.insert(0, sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
