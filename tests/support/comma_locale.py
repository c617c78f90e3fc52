"""Builds the German locale (decimal comma) that the locale tests use, once,
into a folder given on the command line: LOCPATH=<folder> LC_ALL=de_DE.UTF-8
then selects it.  The locale is built in a scratch folder beside it and
moved into place in one step, so that runs started at the same time never
see half of it.  Exit status 0 when the locale is there.

Usage: comma_locale.py FOLDER
"""

import os
import shutil
import subprocess
import sys
import tempfile

NAME = "de_DE.UTF-8"


def build(folder):
    target = os.path.join(folder, NAME)
    if os.path.isfile(os.path.join(target, "LC_NUMERIC")):
        return True
    os.makedirs(folder, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix=".building_", dir=folder)
    try:
        p = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(scratch, NAME)],
                           capture_output=True, text=True)
        # localedef warns (status 1) about characters it leaves out; what
        # counts is the locale it leaves behind.
        if not os.path.isfile(os.path.join(scratch, NAME, "LC_NUMERIC")):
            sys.stderr.write("comma_locale: localedef failed (Debian: apt-get install locales)\n" + p.stderr)
            return False
        try:
            os.rename(os.path.join(scratch, NAME), target)
        except OSError:
            pass  # built meanwhile by another run
        return os.path.isfile(os.path.join(target, "LC_NUMERIC"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(0 if build(sys.argv[1]) else 1)
