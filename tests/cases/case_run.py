"""Runs a case program in a scratch folder with its case files, as a user
would on the console, and returns what it printed and its exit code."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link_peer"))
from peer import time_limit  # noqa: E402


def console_answers(case_dir):
    """The lines of the case folder's own console answers, those of a plain
    run (console-answers.txt)."""
    with open(os.path.join(case_dir, "console-answers.txt")) as f:
        return f.read().splitlines()


class CaseRun:
    def __init__(self, program, case_dir):
        self.program = program
        self.case_dir = case_dir
        self.dir = tempfile.mkdtemp(prefix="korva_case_")
        for name in os.listdir(case_dir):
            if name.endswith((".map", ".dta", ".tlo", ".clo")):
                shutil.copy(os.path.join(case_dir, name), self.dir)

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def write_bytes(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.dir, name))

    def run(self, answers, args=(), timeout=60):
        """Runs with the given console answers (a list of lines, or None for
        no input at all); returns (exit code, standard output).  The run may
        take `timeout` seconds, scaled by the build's time-out factor."""
        stdin = "" if answers is None else "".join(a + "\n" for a in answers)
        p = subprocess.run([self.program, *args], input=stdin, cwd=self.dir, capture_output=True,
                           text=True, timeout=time_limit(timeout))
        return p.returncode, p.stdout + p.stderr

    def run_raw(self, stdin, args=(), timeout=60):
        """Runs with the console input given as it stands (bytes); returns
        (exit code, standard output as text, undecodable bytes replaced)."""
        p = subprocess.run([self.program, *args], input=stdin, cwd=self.dir, capture_output=True,
                           timeout=time_limit(timeout))
        return p.returncode, (p.stdout + p.stderr).decode("utf-8", "replace")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)
