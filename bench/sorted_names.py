#!/usr/bin/env python3
"""Benchmark of the word table on sorted names (issue 15, item 5).

Writes a data file whose names come in sorted order, the worst case of the old
unbalanced word table (200,000 sorted individual names took 292 s), and times
the built program reading it through its real dialogue. By default the file
has one population, so the run stops right after the data summary with "at
least two populations are needed" (exit status 1, as expected): the time is that
of reading the file, numbering the names and writing the summary and the
genotype listing. --populations 2 runs on with 0 iterations instead.

  python3 bench/sorted_names.py                     # 200,000 sorted individual names
  python3 bench/sorted_names.py --alleles 100000    # and 100,000 sorted alleles at one locus
  python3 bench/sorted_names.py --bin build/zaravevezo --names 140000

Prints one Markdown row: what was read, wall seconds, peak resident memory, and
whether the bar of 2 s is met; exit status 1 when the run went wrong or the
bar is missed.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TIME = "/usr/bin/time"
BAR_SECONDS = 2.0


def write_data(path, names, alleles, populations):
    """`names` individuals named in sorted order, each with one record at L1; when
    `alleles` is given, a second locus L2 whose alleles come in sorted order too."""
    with open(path, "w") as f:
        for k in range(names):
            f.write(f"ind{k:07d} pop{k % populations} L1 {k % 3 + 1} {k % 2 + 1}\n")
        for k in range(alleles):
            f.write(f"ind{k % max(names, 1):07d} pop{k % max(names, 1) % populations} L2 a{k:07d} a{k:07d}\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=str(ROOT / "build" / "zaravevezo"), help="the program (default build/zaravevezo)")
    parser.add_argument("--names", type=int, default=200000, help="sorted individual names (default 200000)")
    parser.add_argument("--alleles", type=int, default=0, help="sorted alleles at a second locus (default 0)")
    parser.add_argument("--populations", type=int, default=1, help="1 stops after the summary (default); 2 runs on")
    args = parser.parse_args(argv)
    binary = Path(args.bin).resolve()
    if not binary.is_file():
        sys.exit(f"Error: no program at {binary} (build it, or give --bin)")

    with tempfile.TemporaryDirectory(prefix="zaravevezo-sorted-") as folder:
        folder = Path(folder)
        write_data(folder / "sorted.txt", args.names, args.alleles, args.populations)
        replies = "2\n0\n11\n11\nsorted.txt\n"  # 0 iterations, default flags, the data file
        command = [str(binary)]
        report = folder / "time-report"
        if os.access(TIME, os.X_OK):
            command = [TIME, "-v", "-o", str(report)] + command
        started = time.perf_counter()
        done = subprocess.run(command, cwd=folder, input=replies.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        wall = time.perf_counter() - started
        stdout = done.stdout.decode(errors="replace")
        stderr = done.stderr.decode(errors="replace")
        peak = ""
        if report.is_file():
            match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read_text())
            peak = f"{int(match.group(1)) / 1024:.1f} MiB" if match else ""

    expected = f"Analyses of data for {args.names} individuals and {2 if args.alleles else 1} loci."
    if expected not in stdout:
        sys.stderr.write(stderr[-2000:])
        sys.exit(f"Error: the run did not print '{expected}' (exit status {done.returncode})")
    if args.populations < 2:
        ok = done.returncode == 1 and "at least two populations are needed" in stderr
    else:
        ok = done.returncode == 0 and "All done now!!" in stdout
    if not ok:
        sys.stderr.write(stderr[-2000:])
        sys.exit(f"Error: unexpected end of the run (exit status {done.returncode})")
    what = f"{args.names} sorted names" + (f", {args.alleles} sorted alleles" if args.alleles else "")
    verdict = "met" if wall < BAR_SECONDS else "MISSED"
    print("| data | wall s | peak memory | bar 2 s |")
    print("| --- | --- | --- | --- |")
    print(f"| {what} | {wall:.2f} | {peak} | {verdict} |")
    return 0 if wall < BAR_SECONDS else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
