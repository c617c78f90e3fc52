"""A case program in front-end mode against the test front end: settings,
pacing by granted steps, monitors, peeks, set variable, push buttons, the
print interval, a manual snapshot under a decimal-comma locale, a stop in a
multiple run, an aborted run, and a front end of the other byte order.

Usage: test_run_protocol.py PROGRAM CASE_DIR [MAP_FILE]
"""

import os
import subprocess
import sys
import tempfile
import unittest

from peer import (ABORT, ADD, BUTTON, CBR, CON, END_OF_RUN, GRANT, NEG_CBR, PEEK, PGB, PRINT_INTERVAL,
                  REMOVE, SET, SNAPSHOT, STOC, STOF, STOI, STOL, STOP, STOR, TIME, VAR, VNODE,
                  CaseParameters, FrontEnd, RunChecker, address)

PROGRAM = None
CASE_DIR = None
MAP = None

# Variables of every type, at both ends of their arrays.
GOOD_ADDRESSES = [
    address(TIME), address(STOL, 1), address(STOI, 20000), address(STOF, 3), address(STOC, 4),
    address(STOR, 50000), address(PGB, 1030), address(VAR, 1), address(CON, 100),
    address(VNODE, 200, 10), address(CBR, 1, 1), address(NEG_CBR, 2000, 10),
]

# Addresses outside their arrays or of unknown types.
BAD_ADDRESSES = [
    12 << 24, 127 << 24, address(STOF, 0), address(STOF, 20001), address(STOL, 20001),
    address(STOC, 20001), address(STOR, 50001), address(PGB, 0), address(PGB, 1031), address(VAR, 2),
    address(CON, 101), address(VNODE, 201, 1), address(VNODE, 1, 0), address(VNODE, 1, 11),
    address(CBR, 2001, 1), address(NEG_CBR, 0, 1), address(CBR, 5, 255),
]


class Session(unittest.TestCase):
    """Each test runs the program once against a fresh peer."""

    def setUp(self):
        self.params = CaseParameters(CASE_DIR)

    def peer(self, **kw):
        p = FrontEnd(PROGRAM, CASE_DIR, **kw)
        self.addCleanup(p.close)
        return p

    def started(self, runs=None, settings=None, **kw):
        """A program past its settings and banner, with the run header of
        run 1 read; returns (peer, checker)."""
        p = self.peer(**kw)
        p.start(MAP, runs=runs, **(settings or {}))
        run = RunChecker(p, self.params)
        run.header(nruns=runs or 1)
        return p, run

    def finish(self, p, run, grant=True):
        """Runs to the end of the run, stops the end-of-run wait, reads the
        summary and exchanges the farewell; checks a clean end."""
        run.run_to_end(grant)
        p.send(STOP)
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stdout() + p.stderr())
        self.assertEqual(p.status_line(), 0)

    def confirm_no_reply(self, p):
        """The engine is still serving messages and nothing was sent before:
        the reply to a peek of the time is the next message."""
        self.assertEqual(len(p.peek(address(TIME), 1)), 1)


class FullRun(Session):
    def test_full_run(self):
        # Output files asked for, a snapshot time that no run reaches, and a
        # code that is no setting (ignored).
        extra = [(15, "snap.snp", -1.0, 0), (17,)]
        p, run = self.started(settings={"output": "out", "extra": extra})
        # No step runs before the first grant.
        self.assertTrue(p.silent_for(0.3))
        steps = run.run_to_end()
        self.assertEqual(steps, run.print_steps())
        p.send(STOP)
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stderr())
        self.assertEqual(p.status_line(), 0)
        out = p.stdout()
        self.assertIn(" KORVA engine for NIVLO V4.2", out)
        self.assertIn("Input file: " + MAP, out)
        self.assertEqual(p.stderr(), "")

    def test_grant_smaller_than_print_interval(self):
        p, run = self.started()
        n = self.params.nprint
        self.assertGreater(n, 5, "the case needs a print interval of more than 5 steps")
        # On the first step a grant of 1 runs step 0 only (a print step).
        p.send(GRANT, 1)
        self.assertEqual(run.report()[0], 0)
        self.assertTrue(p.silent_for(0.3))
        # After a print step a grant of 1 still runs up to the next print step.
        p.send(GRANT, 1)
        self.assertEqual(run.report()[0], n)
        self.assertTrue(p.silent_for(0.3))
        # Those steps were granted one: the count is now 1 - n, and a grant
        # of 5 leaves it negative, so the engine goes on waiting.
        p.send(GRANT, 5)
        self.assertTrue(p.silent_for(0.3))
        # A grant that makes it positive runs the next print interval.
        p.send(GRANT, n - 5)
        self.assertEqual(run.report()[0], 2 * n)
        self.assertTrue(p.silent_for(0.3))
        p.send(GRANT, self.params.nsteps)
        self.assertEqual(run.run_to_end(grant=False), run.print_steps(3 * n))
        p.send(STOP)
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0)


class Monitors(Session):
    def test_add_remove_and_values(self):
        p, run = self.started()
        for a in GOOD_ADDRESSES:
            p.monitor(a)
        # Refused: no reply, one warning each; the list is unchanged.
        for a in BAD_ADDRESSES:
            p.send(ADD, a)
        # Removing an absent address replies and leaves the list alone.
        p.unmonitor(address(STOF, 777))
        p.set_variable(address(STOF, 3), 2.5)
        p.set_variable(address(STOC, 4), 1.5, -2.5)
        p.set_variable(address(STOL, 1), 1)
        p.send(GRANT, 1)
        step, values = run.report()
        self.assertEqual(step, 0)
        self.assertEqual(values[0], 0.0)        # time
        self.assertEqual(values[1], 1)          # STOL(1)
        self.assertEqual(values[3], 2.5)        # STOF(3)
        self.assertEqual(values[4:6], [1.5, -2.5])  # STOC(4)
        # Remove one in the middle: the values after it move up.
        p.unmonitor(address(STOF, 3))
        p.send(GRANT, 1)
        step, values = run.report()
        self.assertEqual(step, self.params.nprint)
        self.assertEqual(values[0], step * self.params.delt)
        self.assertEqual(values[3:5], [1.5, -2.5])
        # Empty the list; a remove from the empty list sends nothing.
        for a in list(p.monitors):
            p.unmonitor(a)
        p.send(REMOVE, address(TIME))
        self.confirm_no_reply(p)
        self.finish(p, run)
        self.assertEqual(p.stdout().count("WARNING: MONITOR: Invalid variable address:"),
                         len(BAD_ADDRESSES))

    def test_list_holds_2048_addresses(self):
        p, run = self.started()
        for i in range(1, 2049):
            p.monitor(address(STOF, i))
        p.send(ADD, address(STOF, 2049))
        p.send(ADD, address(TIME))
        self.confirm_no_reply(p)
        p.send(GRANT, 1)
        step, values = run.report()
        self.assertEqual(len(values), 2048)
        # A removal makes room again.
        p.unmonitor(address(STOF, 1))
        p.monitor(address(TIME))
        p.send(GRANT, 1)
        step, values = run.report()
        self.assertEqual(values[-1], step * self.params.delt)
        self.finish(p, run)
        self.assertEqual(p.stdout().count("WARNING: MONITOR: Too many monitored variables"), 2)


class PeekAndSet(Session):
    def test_peek_ranges(self):
        p, run = self.started()
        p.set_variable(address(STOF, 19999), 4.5)
        p.set_variable(address(STOF, 20000), 5.5)
        self.assertEqual(p.peek(address(STOF, 19999), 2), [4.5, 5.5])
        self.assertEqual(p.peek(address(TIME), 3), [0.0, 0.0, 0.0])
        self.assertEqual(len(p.peek(address(TIME), 50000)), 50000)
        self.assertEqual(len(p.peek(address(STOI, 1), 5)), 5)
        self.assertEqual(len(p.peek(address(STOC, 19999), 2)), 4)
        self.assertEqual(len(p.peek(address(VNODE, 199, 3), 2)), 2)
        self.assertEqual(len(p.peek(address(STOR, 1), 50000)), 50000)
        bad = [(address(STOF, 19999), 3), (address(STOF, 1), 0), (address(STOF, 1), -1),
               (address(VNODE, 200, 1), 2), (address(CON, 1), 101), (address(VAR, 1), 2),
               (address(STOR, 2), 50000), (address(STOF, 20001), 1), (13 << 24, 1),
               (address(STOF, 1), 0x7FFFFFFF), (address(TIME), 50001)]
        for a, n in bad:
            p.send(PEEK, a, n)
        self.confirm_no_reply(p)
        self.finish(p, run)
        self.assertEqual(p.stdout().count("WARNING: PEEK: Invalid variable address or count:"), len(bad))

    def test_set_variable_by_type(self):
        p, run = self.started()
        # Settable types: the value field of the type, then a peek reads it back.
        cases = [
            (address(STOL, 20000), (1,), [1]),
            (address(STOL, 5), (0,), [0]),
            (address(STOI, 7), (-123456789,), [-123456789]),
            (address(STOF, 8), (6.25,), [6.25]),
            (address(STOC, 9), (1.25, -0.5), [1.25, -0.5]),
            (address(STOR, 50000), (3.75,), [3.75]),
            (address(VAR, 1), (0.125,), [0.125]),
        ]
        for a, value, back in cases:
            with self.subTest(address=hex(a)):
                p.set_variable(a, *value)
                self.assertEqual(p.peek(a, 1), back)
        # STOR and STOF are different variables.
        p.set_variable(address(STOF, 11), 1.0)
        p.set_variable(address(STOR, 11), 2.0)
        self.assertEqual(p.peek(address(STOF, 11), 1), [1.0])
        self.assertEqual(p.peek(address(STOR, 11), 1), [2.0])
        # A value that is no number is acknowledged but not stored.
        nan, inf = float("nan"), float("inf")
        for a, value, back in [(address(STOF, 8), (inf,), [6.25]), (address(STOR, 50000), (nan,), [3.75]),
                               (address(VAR, 1), (-inf,), [0.125]), (address(STOC, 9), (0.5, nan), [1.25, -0.5])]:
            with self.subTest(address=hex(a), value=value):
                p.set_variable(a, *value)
                self.assertEqual(p.peek(a, 1), back)
        # Not settable: output channels, constants, the time, network values,
        # unknown types; and elements outside their arrays.  No reply.
        for t in (6, 0, 8, 9, 10, 11, 12):
            p.send(SET, t << 24 | 1, 9.0)
        for a in (address(STOF, 20001), address(STOF, 0), address(STOR, 50001), address(VAR, 2)):
            p.send(SET, a, 9.0)
        self.confirm_no_reply(p)
        self.finish(p, run)
        out = p.stdout()
        for t in (6, 0, 8, 9, 10, 11, 12):
            self.assertRegex(out, r"WARNING: SET_VAR: Unknown or Non-settable Type:\s+%d\n" % t)
        self.assertEqual(out.count("WARNING: SET_VAR: Index out of range:"), 4)
        self.assertEqual(out.count("WARNING: SET_VAR: Value is not a number; not set"), 4)

    def test_push_button_lasts_one_step(self):
        p, run = self.started()
        slot = address(STOF, 4)
        p.send(PRINT_INTERVAL, self.params.delt)  # every step a print step
        p.monitor(slot)
        p.set_variable(slot, 1.5)
        p.send(GRANT, 1)
        self.assertEqual(run.report(), (0, [1.5]))
        p.send(BUTTON, slot, 7.25)
        p.send(GRANT, 1)
        self.assertEqual(run.report(), (1, [7.25]))
        p.send(GRANT, 1)
        self.assertEqual(run.report(), (2, [1.5]))
        # Pressed twice in one exchange: the value before both comes back.
        p.send(BUTTON, slot, 8.0)
        p.send(BUTTON, slot, 9.5)
        p.send(GRANT, 1)
        self.assertEqual(run.report(), (3, [9.5]))
        p.send(GRANT, 1)
        self.assertEqual(run.report(), (4, [1.5]))
        # Only STOF elements inside the array can be pressed, with a value
        # that is a number; no reply.
        p.send(BUTTON, address(STOI, 4), 1.0)
        p.send(BUTTON, address(STOF, 20001), 1.0)
        p.send(BUTTON, slot, float("inf"))
        self.confirm_no_reply(p)
        p.send(GRANT, 1)
        self.assertEqual(run.report(), (5, [1.5]))
        p.send(PRINT_INTERVAL, self.params.print_step)
        self.finish(p, run)
        out = p.stdout()
        self.assertRegex(out, r"WARNING: SET_BUTTON: Non-settable Type:\s+2\n")
        self.assertRegex(out, r"WARNING: SET_BUTTON: Index out of range:\s+20001\n")
        self.assertIn("WARNING: SET_BUTTON: Value is not a number; not pressed", out)

    def test_unknown_code_and_unusable_print_interval(self):
        p, run = self.started()
        p.send(99)
        p.send(PRINT_INTERVAL, float("nan"))
        p.send(PRINT_INTERVAL, float("inf"))
        self.confirm_no_reply(p)
        self.finish(p, run)
        out = p.stdout()
        self.assertRegex(out, r"Unimplemented message #\s+99\n")
        self.assertEqual(out.count("WARNING: Print interval not usable:"), 2)


class RunEnds(Session):
    def test_stop_during_a_multiple_run(self):
        p, run = self.started(runs=3)
        run.run_to_end()
        p.send(STOP)                      # ends the end-of-run wait of run 1
        run.header(nruns=3, irun=2)
        p.send(GRANT, 1)
        self.assertEqual(run.report()[0], 0)
        p.send(STOP)                      # stops the study during run 2
        p.expect_summary()
        p.farewell()
        self.assertEqual(p.wait_exit(), 0, p.stderr())
        self.assertEqual(p.status_line(), 0)
        out = p.stdout()
        self.assertRegex(out, r"=> KORVA Run #\s+1 of\s+3 Started\.\.\.")
        self.assertRegex(out, r"=> KORVA Run #\s+2 of\s+3 Started\.\.\.")
        self.assertNotRegex(out, r"=> KORVA Run #\s+3 of")
        self.assertRegex(out, r"WARNING: NIVLO aborted KORVA on run\s+2\s+of\s+3")
        self.assertIn("KORVA did not close Multiple-run output file(s).", out)

    def test_abort_with_a_missing_map_file(self):
        p = self.peer()
        p.start("missing.map")
        self.assertEqual(p.end_aborted(), (3, 2000))
        self.assertIn("ERROR: Abnormal termination of KORVA by", p.stdout())


def comma_locale_env():
    """Environment for a German locale (decimal comma): the one built for the
    tests (KORVA_LOCALE_DIR), else one built in a scratch folder; None when
    that fails."""
    folder = os.environ.get("KORVA_LOCALE_DIR") or os.path.join(tempfile.gettempdir(), "korva_locales")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "comma_locale.py")
    if subprocess.run([sys.executable, script, folder], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        return None
    return {"LOCPATH": folder, "LC_ALL": "de_DE.UTF-8"}


class UserLocale(Session):
    def test_console_and_snapshot_numbers_keep_the_point(self):
        env = comma_locale_env()
        if env is None:
            self.skipTest("no German locale can be built here")
        p, run = self.started(env=env)
        p.send(PRINT_INTERVAL, 1.5e300)   # refused; the warning shows the value
        p.send(GRANT, 1)
        run.report()
        p.send(SNAPSHOT)                  # written at once, no reply
        self.finish(p, run)
        self.assertRegex(p.stdout(), r"WARNING: Print interval not usable:\s+1\.50*E\+300")
        with open(os.path.join(p.dir, "runtime.snp")) as f:
            snapshot = f.read()
        self.assertRegex(snapshot, r"4\.20*\s")
        self.assertNotRegex(snapshot, r"\d,\d")


class OtherByteOrder(Session):
    def test_reversed_peer(self):
        order = ">" if sys.byteorder == "little" else "<"
        p, run = self.started(order=order)
        p.monitor(address(STOF, 1))
        p.monitor(address(STOI, 2))
        p.set_variable(address(STOF, 1), -1.25)
        p.set_variable(address(STOI, 2), 123456789)
        self.assertEqual(p.peek(address(STOI, 2), 1), [123456789])
        p.send(GRANT, 1)
        self.assertEqual(run.report(), (0, [-1.25, 123456789]))
        self.finish(p, run)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    MAP = sys.argv[3] if len(sys.argv) > 3 else None
    if MAP is None:
        MAP = next(n for n in sorted(os.listdir(CASE_DIR)) if n.endswith(".map"))
    unittest.main(argv=sys.argv[:1], verbosity=2)
