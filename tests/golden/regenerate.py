#!/usr/bin/env python3
"""Freezes the golden runs anew from the program as it is built now.

Regenerating is a deliberate act: it redefines what every later build must
reproduce byte for byte. Run it only when a change of the program's output is
intended, and read the diff of tests/golden/cases before committing.

  tests/golden/regenerate.py BUILT_PROGRAM [CASE ...]
"""
import os
import sys

import golden


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: regenerate.py BUILT_PROGRAM [CASE ...]")
    binary = os.path.abspath(argv[1])
    names = argv[2:] or golden.case_names()
    for name in names:
        stdout, results, status = golden.run_case(binary, name)
        folder = os.path.join(golden.CASES, name)
        with open(os.path.join(folder, "stdout.txt"), "wb") as f:
            f.write(stdout)
        with open(os.path.join(folder, "results.txt"), "wb") as f:
            f.write(results if results is not None else b"")
        with open(os.path.join(folder, "status.txt"), "w") as f:
            f.write("%d\n" % status)
        print("%-28s status %d, %d stdout bytes, %d results bytes"
              % (name, status, len(stdout), len(results or b"")))


if __name__ == "__main__":
    main(sys.argv)
