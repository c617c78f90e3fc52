"""Damaged and foreign input to a whole case program: each is refused with a
message naming the file and line (or the setting) and a non-zero exit, or,
where it is sound input written by another system, accepted.  Values that
can only give a network or output that is not finite are refused, at
reading or on the step that shows them; no run ends with exit 0 and such a
value in its output files."""

import math
import os
import re
import sys
import unittest

from case_run import CaseRun, console_answers

PROGRAM = None
CASE_DIR = None
NETWORK = None  # (program, case folder) of case-three-phase-power
MACHINE = None  # (program, case folder) of case-machine-fault
TRANSFORMER = None  # (program, case folder) of case-twelve-pulse-rectifier
PLAIN = ["0", "0", "case-empty.map", "1", "0", "0"]
ABORT = " ERROR: Abnormal termination of KORVA by "
TOO_MANY_STEPS = " ERROR: The run would take more time steps than can be counted:"


def lines(answers):
    return "".join(a + "\n" for a in answers).encode()


class DamagedInput(unittest.TestCase):
    def setUp(self):
        self.case = CaseRun(PROGRAM, CASE_DIR)
        self.map = self.case.read("case-empty.map").encode()

    def tearDown(self):
        self.case.close()

    def run_with_map(self, old, new, answers=PLAIN):
        self.assertIn(old, self.map)
        self.case.write_bytes("case-empty.map", self.map.replace(old, new))
        return self.case.run_raw("".join(a + "\n" for a in answers).encode())

    def test_bytes_above_ascii_in_a_value_are_refused_every_time(self):
        # A value the list-directed reader cannot classify: refused with the
        # reader's own message and the line, the same way in every run.
        for old, new, routine in [
                (b" WINDINGS   = 0", b" WINDINGS   = " + b"\x82" * 20, "RDDIM"),
                (b" NODES      = 0", b" NODES      = 0\xa2", "RDDIM"),
                (b" TIME_STEP   = 50.0E-6", b" TIME_STEP   = 5\xa2", "RDDIM"),
                (b" FINISH_TIME = 0.02", b" FINISH_TIME = \xc1\xe7", "RDPARM"),
                (b"MAP: Main.dta\n0 0", b"MAP: Main.dta\n0 \xa2", None)]:
            with self.subTest(new=new):
                for _ in range(3):
                    code, out = self.run_with_map(old, new)
                    self.assertEqual(code, 2, out)
                    self.assertIn(ABORT + (routine or ""), out)
                    self.assertIn(" Following is the last read data line:", out)
                    self.assertIn(new.split(b"\n")[-1][:12].decode("utf-8", "replace"), out)
                    self.assertRegex(out, r"(Map/snap|Data) file name: case-empty\.map")

    def test_crlf_files_and_answers_run_as_lf_ones(self):
        self.case.write_bytes("case-empty.map", self.map.replace(b"\n", b"\r\n"))
        main = self.case.read("Main.dta").encode()
        self.case.write_bytes("Main.dta", main.replace(b"\n", b"\r\n"))
        for answers in ["\r\n".join(PLAIN) + "\r\n", "\r\n".join(PLAIN), "\n".join(PLAIN)]:
            with self.subTest(answers=answers):
                code, out = self.case.run_raw(answers.encode())
                self.assertEqual(code, 0, out)
                self.assertIn("This run is 100% complete.", out)
                self.assertNotIn("NON-VALID RESPONSE", out)

    def test_a_step_count_beyond_the_integers_is_refused(self):
        # From the map file, and as a resumed run's length on the console.
        for step, finish in [("1e-300", "1e15"), ("50.0E-6", "1e308"), ("1e-9", "2147483.648")]:
            with self.subTest(step=step, finish=finish):
                text = self.map.replace(b"TIME_STEP   = 50.0E-6", b"TIME_STEP   = " + step.encode())
                self.case.write_bytes("case-empty.map",
                                      text.replace(b"FINISH_TIME = 0.02", b"FINISH_TIME = " + finish.encode()))
                code, out = self.case.run_raw(lines(PLAIN))
                self.assertEqual(code, 2, out)
                self.assertIn(TOO_MANY_STEPS, out)
                self.assertIn(ABORT + "INITCOM", out)
        self.case.write_bytes("case-empty.map", self.map)
        code, out = self.case.run_raw(lines(["0", "1", "0.01", "snap", "case-empty.map", "1", "0", "0"]))
        self.assertEqual(code, 0, out)
        for length in ["1e308", "999999", "2147483648"]:
            with self.subTest(length=length):
                code, out = self.case.run_raw(lines(["1", "0", "0", "1", "0", "0", "snap", length]))
                self.assertEqual(code, 2, out)
                self.assertIn(TOO_MANY_STEPS, out)
        code, out = self.case.run_raw(lines(["1", "0", "0", "1", "0", "0", "snap", "0.005"]))
        self.assertEqual(code, 0, out)

    def test_incremental_snapshots_at_an_invalid_time_give_one_snapshot(self):
        # The refused time puts the snapshot at the end of the run; the
        # interval left behind (the answer, 0 or less) adds no other.
        for kind in ("-1", "-2"):
            for time in ("-1", "0", "-1e-300"):
                with self.subTest(kind=kind, time=time):
                    code, out = self.case.run_raw(lines(["0", kind, time, "snap", "case-empty.map", "1", "0", "0"]))
                    self.assertEqual(code, 0, out)
                    self.assertIn("Warning: Invalid snap time.", out)
                    self.assertEqual(out.count("Snapshot: Time:"), 1, out)


class DamagedNetworkCase(unittest.TestCase):
    """case-three-phase-power: one page whose twelve branches belong to
    subsystem 1 (SUBS: 1 1)."""

    ANSWERS = ["0", "0", "case-three-phase-power.map", "1", "0", "0"]

    def setUp(self):
        self.case = CaseRun(*NETWORK)
        self.map = self.case.read("case-three-phase-power.map")

    def tearDown(self):
        self.case.close()

    def test_a_page_with_branches_needs_a_subsystem_of_the_case(self):
        for name, text in [("entry 0", self.map.replace("SUBS:\n 1 1\n", "SUBS:\n 1 0\n")),
                           ("no SUBS:", self.map.replace("SUBS:\n 1 1\n", ""))]:
            with self.subTest(name):
                self.case.write("case-three-phase-power.map", text)
                code, out = self.case.run(self.ANSWERS)
                self.assertEqual(code, 2, out)
                self.assertIn(" ERROR: Page Main.dta", out)
                self.assertIn(" has branches but its subsystem 0 is none of the case's subsystems 1 to 1", out)
                self.assertIn(ABORT + "PAGEMODULE", out)

    def test_comments_with_tabs_are_comments_as_with_blanks(self):
        # "!<tab>Note: x" at the page's head and inside BRANCHES:: its first
        # word is "!" as in "! Note: x"; the run writes what it writes
        # without the line.
        answers = console_answers(NETWORK[1])
        code, out = self.case.run(answers)
        self.assertEqual(code, 0, out)
        plain = (self.case.read("out_01.out"), self.case.read("out.inf"))
        main = self.case.read("Main.dta")
        self.assertIn("\nBRANCHES:\n", main)
        for where, text in [("page head", "!\tNote: x\n" + main),
                            ("BRANCHES:", main.replace("\nBRANCHES:\n", "\nBRANCHES:\n!\tNote: x\n"))]:
            with self.subTest(where):
                self.case.write("Main.dta", text)
                code, out = self.case.run(answers)
                self.assertEqual(code, 0, out)
                self.assertNotIn("ERROR", out)
                self.assertEqual((self.case.read("out_01.out"), self.case.read("out.inf")), plain)

    def test_damaged_snapshot_lists_are_refused_at_reading(self):
        code, out = self.case.run(["0", "1", "0.01", "snap", "case-three-phase-power.map", "1", "0", "0"])
        self.assertEqual(code, 0, out)
        snap = self.case.read("snap.snp").split("\n")
        subslist = snap.index(" ! MAP ") + 2
        rows = snap.index(" !*** Sparsity information") + 1
        self.assertEqual(snap[subslist].split(), ["1"])
        self.assertEqual(len(snap[rows].split()), 12)

        def with_line(i, text):
            damaged = list(snap)
            damaged[i] = text
            return "\n".join(damaged)

        row_ends = snap[rows].split()
        nodemap = subslist - 1
        self.assertEqual(snap[nodemap].split(), ["1", "0", "1", "2", "3", "4", "5", "6"])
        cases = [(with_line(subslist, "%5d" % v), "SUBSLIST", "a subsystem number outside 0..1") for v in (-1, 2, 7)]
        # A node map entry as the map file's MAP: entries hold it, named.
        for entry, v in [(3, 201), (8, -1)]:
            entries = snap[nodemap].split()
            entries[entry - 1] = str(v)
            cases.append((with_line(nodemap, "".join("%5s" % e for e in entries)), "NODEMAP",
                          "a node number outside 0..200: NODEMAP(%d) = %d" % (entry, v)))
        for big in ("2147483647", "-2147483648"):
            damaged_rows = " ".join(row_ends[:6] + [big] + row_ends[7:])
            cases.append((with_line(rows, damaged_rows), "LROWB, LROWE", "a row outside the column list"))
        line_of = {"SUBSLIST": subslist, "NODEMAP": nodemap}
        for text, record, why in cases:
            with self.subTest(record=record, line=text.split("\n")[line_of.get(record, rows)]):
                self.case.write("bad.snp", text)
                code, out = self.case.run(["1", "0", "0", "1", "0", "0", "bad", "0.01"])
                self.assertEqual(code, 2, out)
                self.assertIn("Snapshot file damaged while reading", out)
                self.assertIn(record, out)
                self.assertIn(why, out)
                self.assertIn(ABORT + "READSNP", out)


def output_value(text):
    """A number of an output file; values whose exponent has three digits
    are written without the E ("-.12345678901234-123")."""
    m = re.fullmatch(r"([-+]?[\d.]+)([-+]\d{3})", text)
    try:
        return float(m.group(1) + "e" + m.group(2)) if m else float(text)
    except ValueError:
        return math.nan


def non_finite_rows(case):
    """The rows of the case's output data files that hold a value that is
    not finite (or not a number), as (file, row)."""
    bad = []
    for name in sorted(os.listdir(case.dir)):
        if name.endswith(".out"):
            for row in case.read(name).splitlines()[1:]:
                if not all(math.isfinite(output_value(v)) for v in row.split()):
                    bad.append((name, row))
    return bad


class NonFiniteValues(unittest.TestCase):
    """Values finite as read that overflow in the companion models, machine
    data that cannot be integrated, and storage slots set to huge values:
    each run is refused with a message and exit 2 (never a signal), or
    runs with finite output."""

    def start(self, program_and_folder):
        case = CaseRun(*program_and_folder)
        self.addCleanup(case.close)
        return case

    def run_changed(self, case, name, old, new, answers):
        text = case.read(name)
        self.assertIn(old, text)
        case.write(name, text.replace(old, new))
        code, out = case.run(answers, timeout=120)
        case.write(name, text)
        return code, out

    def assert_refused(self, code, out, routine, says, line=None):
        self.assertEqual(code, 2, out)
        self.assertIn(ABORT + routine, out)
        for text in says:
            self.assertIn(text, out)
        if line is not None:
            self.assertIn(" Following is the last read data line:\n " + line, out)

    def test_branch_values_whose_companion_terms_overflow_are_refused(self):
        case = self.start(NETWORK)
        answers = console_answers(NETWORK[1])
        for old, new, says in [(" 3 6 RL 2.0 0.04 /", " 3 6 RL 2.0 1e308 /", " Inductance in Branch "),
                               (" 4 0 RL 400.0 0.5 /", " 4 0 RC 400.0 1e-320 /", " Capacitor in Branch ")]:
            with self.subTest(new=new):
                code, out = self.run_changed(case, "Main.dta", old, new, answers)
                self.assert_refused(code, out, "RDBRS", [says, " Data file name: Main.dta"], new)
                self.assertFalse(case.exists("out_01.out"))

    def test_a_transformer_self_inductance_of_1e308_is_refused(self):
        case = self.start(TRANSFORMER)
        old = " 11 0 0.270906 862.322130 /"
        new = " 11 0 0.270906 1e308 /"
        code, out = self.run_changed(case, "Main.dta", old, new, console_answers(TRANSFORMER[1]))
        self.assert_refused(code, out, "OUTMSG", [" its companion conductances or history factors are not finite.",
                                                  " **** INVALID DATA LINE ****", new])

    def test_machine_records_that_cannot_be_integrated_are_refused(self):
        case = self.start(MACHINE)
        answers = console_answers(MACHINE[1])
        r4, r5, r6 = " 0.003 0.15 300.0 /", " 1.81 0.23 0.03 0.3 8.0 99.0 99.0 /", " 1.76 0.25 0.07 0.65 1.0 0.0 /"
        for old, new, says in [(r4, " 0.003 -1 300.0 /", ["leakage reactance"]),
                               (r6, " 1.76 0.25 0.07 0.65 1e-30 0.0 /",
                 ["T'qo (record 6)",
                  " data record 6 (xq xq'' T''qo xq' T'qo), on the line:\n  1.76 0.25 0.07 0.65 1e-30 0.0 /",
                  " in data file: Main.dta\n"]),
                               (r5, " 1.81 0.23 1e-308 0.3 8.0 99.0 99.0 /", ["T''do (record 5)"]),
                               # named with the records it is formed from, their lines and file
                               (r6, " 1.76 0 0.07 0.65 1.0 0.0 /",
                                ["non-positive\n xkq (q-axis damper reactance)",
                                 " data record 6 (xq xq'' T''qo xq' T'qo), on the line:\n  1.76 0 0.07 0.65 1.0 0.0 /",
                                 " in data file: Main.dta\n"])]:
            with self.subTest(new=new):
                code, out = self.run_changed(case, "Main.dta", old, new, answers)
                self.assert_refused(code, out, "NEWSNC", says)

    def test_machine_values_that_cannot_be_read_are_named_with_their_line_and_file(self):
        # As written, characters that do not print shown by name: a count
        # that the run time would wrap (reading 0.003 0.15 300.0), reals
        # beyond the reals, a NUL after a value.
        case = self.start(MACHINE)
        answers = console_answers(MACHINE[1])
        r3, r4 = " 3.5 0.0 /", " 0.003 0.15 300.0 /"
        for old, new, value in [
                (r4, " 0.003 4294967297*0.15 300.0 /", "4294967297*0.15 has a repeat count outside 1..2147483647"),
                (r4, " 0.003 0.15 1.0E+309 /", "1.0E+309 is beyond the reals"),
                (r3, " 1e99999 0.0 /", "1e99999 is beyond the reals"),
                (r3, " 3.5\0 0.0 /", "3.5<NUL> is not a number")]:
            with self.subTest(new=new):
                code, out = self.run_changed(case, "Main.dta", old, new, answers)
                # The last line read shows its NUL by name, as the value does.
                self.assert_refused(code, out, "NEWSNC", [" cannot be read\n The value " + value + ".\n",
                                                          " Data file name: Main.dta"], new.replace("\0", "<NUL>"))

    def test_a_machine_constant_that_is_not_finite_names_its_record_and_line(self):
        case = self.start(MACHINE)
        old = " 13.351225 13.856406 376.991118431 10000.0 0.0 /"
        for new, constant in [(" 0.0 13.856406 376.991118431 10000.0 0.0 /", "Z_base = vbase/cbase"),
                              (" 13.351225 0.0 376.991118431 10000.0 0.0 /", "1/Z_base")]:
            with self.subTest(new=new):
                code, out = self.run_changed(case, "Main.dta", old, new, console_answers(MACHINE[1]))
                self.assert_refused(code, out, "NEWSNC", [
                    " NEWSNC: a constant of the synchronous machine is not finite: " + constant + "\n",
                    " NEWSNC: it is formed from data record 2 (cbase vbase omegb rntrl xntrl), on the line:\n "
                    + new + " ",
                    " in data file: Main.dta\n"])

    def test_machine_slots_of_a_snapshot_at_1e30_are_refused_or_run_finite(self):
        # Every fifth slot of the machine's record and the ones just around
        # its state (the saturation count, slot 91, has its own check).
        case = self.start(MACHINE)
        code, out = case.run(["0", "1", "0.1", "snap", "case-machine-fault.map", "1", "0", "0"], timeout=120)
        self.assertEqual(code, 0, out)
        snap = case.read("snap.snp").split("\n")
        first = snap.index(" !STOR: 390") + 1
        refused = 0
        for slot in sorted((set(range(1, 391, 5)) | {27, 41, 266, 281, 290, 291, 301, 312}) - {91}):
            lines = list(snap)
            row = first + (slot - 1) // 8
            values = lines[row].split()
            values[(slot - 1) % 8] = "1.0E+30"
            lines[row] = " " + " ".join(values)
            case.write("bad.snp", "\n".join(lines))
            for name in os.listdir(case.dir):
                if name.startswith("res"):
                    os.remove(os.path.join(case.dir, name))
            with self.subTest(slot=slot):
                code, out = case.run(["1", "0", "0", "1", "1", "res", "0", "bad", "0.05", "16"], timeout=120)
                self.assertIn(code, (0, 2), out)
                if code == 2:
                    refused += 1
                    self.assertRegex(out, r"ERROR: (An output channel|The network solution) is not finite")
                    self.assertRegex(out, re.escape(ABORT) + "(OUTPUTFILE|INTSOLVI)")
                self.assertEqual(non_finite_rows(case), [])
        # Some of these slots do break the machine.
        self.assertGreater(refused, 0)


if __name__ == "__main__":
    PROGRAM, CASE_DIR = sys.argv[1], sys.argv[2]
    NETWORK = (sys.argv[3], sys.argv[4])
    MACHINE = (sys.argv[5], sys.argv[6])
    TRANSFORMER = (sys.argv[7], sys.argv[8])
    unittest.main(argv=sys.argv[:1], verbosity=2)
