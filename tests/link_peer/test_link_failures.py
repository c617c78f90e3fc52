"""A case program in front-end mode when the front end goes away or breaks
the frame format: the program must end by itself with a message on
standard error and a non-zero exit code, never hang.  A program that missed
the failure would wait on the link for ever; it is given ENDS_WITHIN
seconds, far more than it needs even on a loaded machine under the
sanitizers and far less than the test's own time-out.

Usage: test_link_failures.py PROGRAM CASE_DIR [MAP_FILE]
"""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

from peer import (GRANT, STOP, CaseParameters, FrontEnd, RunChecker, time_limit)

PROGRAM = None
CASE_DIR = None
MAP = None

LINK_LOST_EXIT = 6
ENDS_WITHIN = 15.0  # seconds the program is given to notice and end (wait_exit scales them)


class LinkFailures(unittest.TestCase):
    def setUp(self):
        self.params = CaseParameters(CASE_DIR)

    def peer(self):
        p = FrontEnd(PROGRAM, CASE_DIR)
        self.addCleanup(p.close)
        return p

    def started(self):
        p = self.peer()
        p.start(MAP)
        run = RunChecker(p, self.params)
        run.header()
        return p, run

    def assert_ends_promptly(self, p, exit_code=LINK_LOST_EXIT, stderr_has=None):
        """Closes the link (when still open) and checks how the program ends."""
        p.close_link()
        code = p.wait_exit(timeout=ENDS_WITHIN)
        self.assertEqual(code, exit_code, p.stdout() + p.stderr())
        err = p.stderr()
        self.assertNotEqual(err.strip(), "", "no message on standard error")
        if stderr_has is not None:
            self.assertIn(stderr_has, err)
        self.assertNotEqual(p.status_line(), 0)

    def test_front_end_not_reached(self):
        # A port nobody listens on, and a host name longer than 127 characters.
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        cases = [("127.0.0.1", "Failed to connect to 127.0.0.1:%d\n" % port),
                 ("h" * 128, "host name too long")]
        for host, message in cases:
            with self.subTest(host=host[:20]), tempfile.TemporaryDirectory() as d:
                p = subprocess.run([PROGRAM, "-v4", host, str(port)], cwd=d, capture_output=True, text=True,
                                   timeout=time_limit(30))
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                self.assertIn(message, p.stderr)
                self.assertEqual(re.findall(r"exiting\.  Status code = (-?\d+)\n", p.stdout), ["1"])

    def test_closed_during_the_settings(self):
        p = self.peer()
        p.accept()
        p.send(10, MAP)
        self.assert_ends_promptly(p)

    def test_closed_while_the_run_waits_for_a_grant(self):
        p, run = self.started()
        p.send(GRANT, 1)
        run.report()
        self.assert_ends_promptly(p)

    def test_closed_while_steps_are_running(self):
        p, run = self.started()
        p.send(GRANT, self.params.nsteps + 1)
        self.assert_ends_promptly(p)

    def test_closed_in_the_end_of_run_wait(self):
        p, run = self.started()
        run.run_to_end()
        self.assert_ends_promptly(p)

    def test_closed_during_the_farewell(self):
        p, run = self.started()
        run.run_to_end()
        p.send(STOP)
        p.expect_summary()
        p.expect(-999)
        self.assert_ends_promptly(p)

    def test_malformed_frames(self):
        frames = {
            "length 4, no field": ("i", 4),
            "length 2": ("i", 2),
            "negative length": ("i", -8),
            "length beyond any message": ("i", 0x7FFFFFF0),
            "grant without its count": ("ii", 8, GRANT),
            "peek without its count": ("iii", 12, 6, 3 << 24 | 1),
        }
        for name, (layout, *values) in frames.items():
            with self.subTest(name):
                p, run = self.started()
                p.send_raw(struct.pack(p.order + layout, *values))
                # The program ends by itself; the link stays open meanwhile.
                code = p.wait_exit(timeout=ENDS_WITHIN)
                self.assertEqual(code, LINK_LOST_EXIT, p.stdout() + p.stderr())
                self.assertIn("protocol error", p.stderr())

    def assert_refused_as_protocol_error(self, p):
        code = p.wait_exit(timeout=ENDS_WITHIN)
        self.assertEqual(code, LINK_LOST_EXIT, p.stdout() + p.stderr())
        self.assertIn("protocol error", p.stderr())
        self.assertNotEqual(p.status_line(), 0)

    def test_settings_the_engine_cannot_run(self):
        # A study of no run at all, or a real that is no finite number, is
        # refused; never a run of nothing that ends with status 0.
        nan, inf = float("nan"), float("inf")
        settings = {
            "0 runs": [(10, MAP), (12,), (14,), (16, 0, "mrun")],
            "-2 runs": [(10, MAP), (12,), (14,), (16, -2, "mrun")],
            "NaN run length": [(11, "snap", 0, nan)],
            "infinite snapshot time": [(10, MAP), (12,), (15, "snap.snp", inf, 1)],
        }
        for name, messages in settings.items():
            with self.subTest(name):
                p = self.peer()
                p.accept()
                for m in messages:
                    p.send(*m)
                p.send(19)
                self.assert_refused_as_protocol_error(p)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    MAP = sys.argv[3] if len(sys.argv) > 3 else next(
        n for n in sorted(os.listdir(CASE_DIR)) if n.endswith(".map"))
    unittest.main(argv=sys.argv[:1], verbosity=2)
