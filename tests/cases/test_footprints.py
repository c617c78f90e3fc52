"""The page data of the case programs against their footprints: each case's
page data file (Main.dta) holds exactly the branches of its module's
subsystem (nB) and its map file maps exactly the module's page nodes (nN),
as the module's code claims them (its ModuleClaims in main_page.cpp) and
as the footprint table of the cases gives them; every page node is an end
of a branch or a line, and every line's line-constants file is in the case
folder.

A page whose branches outnumber its module's claim still runs (nothing
else compares them), but it is another circuit than the one the module's
code is written for.

Usage: test_footprints.py <cases folder>
"""

import os
import re
import sys
import unittest

CASES = None

# (page nodes nN, branches nB) of the main module of each case.
FOOTPRINTS = {
    "case-breaker-energisation": (9, 6),
    "case-arrester-energisation": (9, 9),
    "case-preinsertion-breaker": (9, 9),
    "case-arrester-switching": (12, 10),
}

SECTION = re.compile(r"^[A-Za-z_]+:$")


def sections(path):
    """The data lines of each section of a case file (comments dropped),
    in file order: a list of (keyword, lines)."""
    out = []
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            word = line.split()[0] if line.split() else ""
            if not word or word.startswith("!") or line[:1] in ("C", "c"):
                continue
            if SECTION.match(word) or word == "MAP:":
                out.append((word, [line]))
            elif out:
                out[-1][1].append(line)
    return out


def section(parts, keyword):
    return [lines for word, lines in parts if word == keyword]


class Footprints(unittest.TestCase):
    def check(self, case, nodes, branches):
        folder = os.path.join(CASES, case)
        map_parts = sections(os.path.join(folder, case + ".map"))
        page = section(map_parts, "MAP:")
        self.assertEqual(len(page), 1)
        self.assertEqual(page[0][0].split()[1], "Main.dta")
        mapping = [int(v) for v in " ".join(page[0][1:]).split()]
        self.assertEqual(mapping[1], nodes, "page nodes in the map")
        self.assertEqual(sorted(mapping[2:2 + nodes]), list(range(1, nodes + 1)))
        dims = dict(re.findall(r"(\w+)\s*=\s*(\d+)", "\n".join(section(map_parts, "DIMENSIONS:")[0])))
        self.assertEqual(int(dims["BRANCHES"]), branches)
        self.assertEqual(int(dims["NODES"]), nodes)

        parts = sections(os.path.join(folder, "Main.dta"))
        branch_lines = [line for lines in section(parts, "BRANCHES:") for line in lines[1:]]
        self.assertEqual(len(branch_lines), branches, "branches of the page")
        ends = set()
        for line in branch_lines:
            ends.update(int(v) for v in line.split()[:2])
        for lines in section(parts, "TLINES:"):
            records = lines[1:]
            self.assertTrue(records, "an empty TLINES: section")
            while records:
                self.assertEqual(records[0].strip(), "NIVLO Line Constants")
                nc = int(records[1].split()[0])
                for terminal in records[2:4]:
                    v = [int(x) for x in terminal.split()]
                    self.assertEqual(v[0], 1, "the page's subsystem")
                    self.assertEqual(len(v), 1 + nc)
                    ends.update(v[1:])
                self.assertTrue(records[4].startswith("TLINE-INPUT-DATA"))
                self.assertTrue(records[5].startswith("TLINE-OUTPUT-DATA"))
                self.assertTrue(os.path.exists(os.path.join(folder, records[5][18:].strip())))
                records = records[6:]
        self.assertEqual(ends - {0}, set(range(1, nodes + 1)), "page nodes at the ends of branches and lines")

        # The module's own claims.
        with open(os.path.join(folder, "main_page.cpp")) as f:
            code = f.read()
        claims = re.search(r"kMain\{([^}]*)\}", code).group(1)
        self.assertIn(".page_nodes = %d," % nodes, claims)
        self.assertIn(".branches = %d" % branches, claims)

    def test_energisation_cases(self):
        for case, (nodes, branches) in sorted(FOOTPRINTS.items()):
            with self.subTest(case=case):
                self.check(case, nodes, branches)


if __name__ == "__main__":
    CASES = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
