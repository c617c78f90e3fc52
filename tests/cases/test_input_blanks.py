"""The blank rule and repeat counts in the case files and snapshots a user
writes, each run held against a run on the unchanged files.

Tab, form feed, vertical tab and carriage return are blanks wherever a line
is split into words or items: around a section keyword, after the '!' (or
the column-1 'C') of a comment, between a branch's type letters and its
values, between the values of a snapshot list.  Integers read list-directed
take repeat counts (r*n is r copies of n): a map file's dimension, a
snapshot's integer list.  Written so, a case runs exactly as written
plainly: exit 0 and output files (.out, .inf) the same byte for byte.  A
line that would be a section keyword but whose word holds another control
byte (NUL, ESC) names no section; the run ends with exit 2, the byte shown
by name.  No console output of these runs holds a raw control character.

Usage: test_input_blanks.py <case-three-phase-power program> <its folder>
                            <case-twelve-pulse-rectifier-345 program> <its folder>
"""

import os
import re
import sys
import unittest

from case_run import CaseRun, console_answers

THREE_PHASE = None  # (program, case folder)
RECTIFIER = None  # (program, case folder) of case-twelve-pulse-rectifier-345

# Control characters a console message must show by name: every byte below
# 0x20 but the line feed, and DEL.
RAW_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f]")
UNKNOWN_SECTION = "Unknown data file section"
ABORT = " ERROR: Abnormal termination of KORVA by "


def answer_bytes(answers):
    return "".join(a + "\n" for a in answers).encode()


def replaced(data, old, new):
    """`data` with its one occurrence of `old` written as `new`."""
    assert data.count(old) == 1, (old, data.count(old))
    return data.replace(old, new)


def engine_part(out):
    """The console output from the engine's banner on: what the run says
    about its files, without the dialogue's date and time."""
    return out[out.index(" KORVA engine for"):]


class BlankRuleRun(unittest.TestCase):
    """Runs in one scratch copy of a case's files."""

    def program_and_folder(self):
        raise NotImplementedError

    def setUp(self):
        self.folder = self.program_and_folder()[1]
        self.case = CaseRun(*self.program_and_folder())
        self.addCleanup(self.case.close)
        self.answers = answer_bytes(console_answers(self.folder))

    def original(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def outputs(self):
        files = {}
        for name in sorted(os.listdir(self.case.dir)):
            if name.endswith((".out", ".inf")):
                with open(os.path.join(self.case.dir, name), "rb") as f:
                    files[name] = f.read()
        return files

    def run_case(self, answers=None, **files):
        """Writes `files` (name: bytes) into the scratch folder, runs with
        `answers` (bytes; the case's own answers by default) and returns
        (exit code, console output, output files).  Output files of earlier
        runs are removed first, so that only this run's are compared."""
        for name in os.listdir(self.case.dir):
            if name.endswith((".out", ".inf")):
                os.remove(os.path.join(self.case.dir, name))
        for name, data in files.items():
            self.case.write_bytes(name, data)
        code, out = self.case.run_raw(self.answers if answers is None else answers)
        return code, out, self.outputs()

    def assert_controls_named(self, out):
        raw = sorted({"0x%02X" % ord(c) for c in RAW_CONTROL.findall(out)})
        self.assertEqual(raw, [], "raw control characters on the console:\n" + out)

    def plain_run(self):
        """The outputs of the run on the unchanged files."""
        code, out, outputs = self.run_case()
        self.assertEqual(code, 0, out)
        self.assertTrue(outputs, out)
        self.assert_controls_named(out)
        return outputs


class ThreePhasePower(BlankRuleRun):
    """case-three-phase-power: one page of twelve branches, six nodes."""

    MAP = "case-three-phase-power.map"

    def program_and_folder(self):
        return THREE_PHASE

    def test_a_dimension_with_a_repeat_count_reads_as_its_value(self):
        # NODES is only checked against the engine's room, so 1*6 running
        # as 6 does alone does not tell that 6 was read; 1*99999 must be
        # refused exactly as 99999 is.
        map_file = self.original(self.MAP)
        line = b"\n NODES      = 6\n"

        def nodes(value):
            return replaced(map_file, line, b"\n NODES      = " + value + b"\n")

        plain = self.plain_run()
        code, out, outputs = self.run_case(**{self.MAP: nodes(b"1*6")})
        self.assertEqual(code, 0, out)
        self.assertEqual(outputs, plain)
        self.assert_controls_named(out)

        code, too_many, _ = self.run_case(**{self.MAP: nodes(b"99999")})
        self.assertEqual(code, 2, too_many)
        code, out, outputs = self.run_case(**{self.MAP: nodes(b"1*99999")})
        self.assertEqual(code, 2, out)
        self.assertEqual(engine_part(out), engine_part(too_many))
        self.assertEqual(outputs, {})
        self.assert_controls_named(out)

    def test_a_branch_line_with_tabs_reads_as_with_blanks(self):
        main = self.original("Main.dta")
        plain = self.plain_run()
        old = b" 3 6 RL 2.0 0.04 /"
        for new in [b" 3 6 RL\t2.0 0.04 /",
                    b"\t3\t6\tRL\t2.0\t0.04\t/"]:
            with self.subTest(line=new):
                code, out, outputs = self.run_case(**{"Main.dta": replaced(main, old, new)})
                self.assertEqual(code, 0, out)
                self.assertNotIn("ERROR", out)
                self.assertEqual(outputs, plain)
                self.assert_controls_named(out)

    def test_snapshot_lists_written_otherwise_resume_as_written_out(self):
        # The snapshot test_snapshot_runs.py takes, at the end of step 1999
        # (in the steady state), resumed to the finish time.  The STORI list
        # with its runs of equal values written r*n; the STORL list with a
        # tab between its last two values.
        map_file = self.original(self.MAP).decode()
        delt, finish, pgbs = (map_figure(map_file, name) for name in ("TIME_STEP", "FINISH_TIME", "PGBS"))
        ts = 1999 * delt
        code, out, _ = self.run_case(answer_bytes(["0", "1", repr(ts), "snap", self.MAP, "1", "0", "0"]))
        self.assertEqual(code, 0, out)
        self.assertIn("Snapshot: Time:", out)
        self.assert_controls_named(out)
        lines = self.case.read("snap.snp").encode().split(b"\n")
        stori = list_line(lines, b"STORI")
        storl = list_line(lines, b"STORL")
        counted = collapse_runs(lines[stori])
        self.assertIn(b"*", counted)
        logicals = lines[storl].split()
        tabbed = b" " + b" ".join(logicals[:-1]) + b"\t" + logicals[-1]

        def resume(snapshot):
            return self.run_case(answer_bytes(["1", "0", "0", "1", "1", "res", "0", snapshot,
                                               repr(finish - ts), "%d" % pgbs]))

        code, out, plain = resume("snap")
        self.assertEqual(code, 0, out)
        self.assertTrue(plain, out)
        self.assert_controls_named(out)
        for name, i, line in [("counted", stori, counted), ("tabbed", storl, tabbed)]:
            with self.subTest(line=line):
                self.case.write_bytes(name + ".snp", b"\n".join(lines[:i] + [line] + lines[i + 1:]))
                code, out, outputs = resume(name)
                self.assertEqual(code, 0, out)
                self.assertNotIn("damaged", out)
                self.assertIn("Reading data for snap file: " + name, out)
                self.assertEqual(outputs, plain)
                self.assert_controls_named(out)


def map_figure(text, name):
    """The value of `name` (TIME_STEP, PGBS, ...) in a map file's text."""
    return float(re.search(r"^\s*%s\s*=\s*(\S+)\s*$" % name, text, re.M).group(1))


def list_line(lines, name):
    """The index of the line that holds the whole of the snapshot's storage
    list `name` (the line after its " !NAME: n" line)."""
    head = next(i for i, line in enumerate(lines) if line.strip().startswith(b"!%s:" % name))
    count = int(lines[head].split(b":")[1])
    assert len(lines[head + 1].split()) == count > 1 and lines[head + 2].lstrip().startswith(b"!"), name
    return head + 1


def collapse_runs(line):
    """A line of integers with every run of two or more equal values written
    r*n: b" 1 1 1 4" -> b" 3*1 4"."""
    values = line.split()
    items = []
    i = 0
    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i]:
            j += 1
        items.append(values[i] if j - i == 1 else b"%d*%s" % (j - i, values[i]))
        i = j
    return b" " + b" ".join(items)


class TwelvePulseRectifier(BlankRuleRun):
    """case-twelve-pulse-rectifier-345: its six transformers are read from
    the TRANSFORMERS: section of Main.dta."""

    KEYWORD = b"\nTRANSFORMERS:\n"

    def program_and_folder(self):
        return RECTIFIER

    def setUp(self):
        super().setUp()
        self.main = self.original("Main.dta")
        self.keyword_line = self.main.split(b"\n").index(b"TRANSFORMERS:") + 1

    def test_blanks_around_keywords_and_after_comment_marks(self):
        # A comment holding a ':' that is not taken for a comment would be
        # taken for a section keyword: an unknown section, and the lines up
        # to the next keyword (branches or transformers) skipped.
        plain = self.plain_run()
        comment_cases = []
        for comment in (b"!\fNote: x", b"C\fNote: x"):
            for section in (b"\nBRANCHES:\n", self.KEYWORD):
                comment_cases.append((section + comment + b"\n", section))
        for new, old in [(b"\n\fTRANSFORMERS:\n", self.KEYWORD),
                         (b"\n\vTRANSFORMERS:\n", self.KEYWORD),
                         # the CR at the line's start: right before the LF it
                         # would end a CR LF line
                         (b"\n\rTRANSFORMERS:\n", self.KEYWORD),
                         (b"\nTRANSFORMERS:\f\n", self.KEYWORD),
                         (b"\nTRANSFORMERS:\v\n", self.KEYWORD)] + comment_cases:
            with self.subTest(new=new):
                code, out, outputs = self.run_case(**{"Main.dta": replaced(self.main, old, new)})
                self.assertEqual(code, 0, out)
                self.assertNotIn(UNKNOWN_SECTION, out)
                self.assertEqual(outputs, plain)
                self.assert_controls_named(out)

    def test_a_keyword_holding_a_control_byte_is_refused(self):
        for byte, name in [(b"\0", "<NUL>"), (b"\x1b", "<ESC>")]:
            with self.subTest(name):
                main = replaced(self.main, self.KEYWORD, b"\n" + byte + b"TRANSFORMERS:\n")
                code, out, _ = self.run_case(**{"Main.dta": main})
                self.assertEqual(code, 2, out)
                shown = name + "TRANSFORMERS:"
                self.assertIn(" ERROR: A section keyword holds a character that does not print: " + shown
                              + "\n in line %d of data file Main.dta\n" % self.keyword_line, out)
                self.assertIn(" Following is the last read data line:\n " + shown, out)
                self.assertIn(ABORT + "RDCMNT", out)
                self.assertNotIn(UNKNOWN_SECTION, out)
                self.assert_controls_named(out)


if __name__ == "__main__":
    THREE_PHASE = (sys.argv[1], sys.argv[2])
    RECTIFIER = (sys.argv[3], sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
