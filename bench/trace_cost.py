#!/usr/bin/env python3
"""The cost of the trace: the same run without a trace, with --trace and with
--trace --trace-alleles, repeated in alternation, each in a fresh folder.

    python3 bench/trace_cost.py --bin build/zaravevezo [--data FILE] [--iterations N]
                                [--sampling-interval N] [--reps N]

Checks that the three kinds of run write the same results file and the same
standard output (the trace draws nothing), then prints the median wall and CPU
seconds (user + system) of each and the trace's cost as a share of the run
without it, from the CPU seconds, which other work on a shared machine disturbs
less than the wall time; the fastest CPU seconds of each are given too, as the
least disturbed measure. The bar is 2% at the default sampling interval (2000).

On a busy machine the times of identical runs differ by several per cent; with
--instructions, each kind runs once under valgrind's callgrind instead (apt-get
install valgrind), which counts the instructions executed: a measure that other
work does not disturb. A tenth of the iterations keeps that to a minute or two."""
import argparse
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
KINDS = {"no trace": [], "trace": ["--trace", "run.tsv"],
         "trace with alleles": ["--trace", "run.tsv", "--trace-alleles"]}


def cpu_seconds_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(binary, data, arguments):
    """(wall seconds, CPU seconds, standard output, results file) of one run in a new folder."""
    with tempfile.TemporaryDirectory(prefix="zaravevezo-trace-cost-") as work:
        folder = Path(work)
        (folder / data.name).write_bytes(data.read_bytes())
        start, cpu_start = time.perf_counter(), cpu_seconds_of_children()
        proc = subprocess.run([str(binary), "--no-progress", *arguments, data.name], cwd=folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wall, cpu = time.perf_counter() - start, cpu_seconds_of_children() - cpu_start
        if proc.returncode != 0:
            sys.exit(f"Error: the run {' '.join(arguments)} exited with status {proc.returncode}: "
                     f"{proc.stderr.decode(errors='replace')}")
        return wall, cpu, proc.stdout, (folder / "output.txt").read_bytes()


def instructions_of(binary, data, arguments):
    """Instructions executed by one run, counted by callgrind."""
    with tempfile.TemporaryDirectory(prefix="zaravevezo-trace-cost-") as work:
        folder = Path(work)
        (folder / data.name).write_bytes(data.read_bytes())
        proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", str(binary),
                               "--no-progress", *arguments, data.name], cwd=folder, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        found = re.search(rb"Collected : (\d+)", proc.stderr)
        if proc.returncode != 0 or found is None:
            sys.exit(f"Error: callgrind could not count the run {' '.join(arguments)}")
        return int(found.group(1))


def instruction_table(args, common):
    if shutil.which("valgrind") is None:
        sys.exit("Error: --instructions needs valgrind (apt-get install valgrind)")
    counts = {kind: instructions_of(Path(args.bin), Path(args.data), common + KINDS[kind]) for kind in KINDS}
    base = counts["no trace"]
    print(f"{args.data}: {args.iterations} iterations, sampling interval {args.sampling_interval}, "
          "instructions counted by callgrind")
    print("| run | instructions | cost |")
    print("| --- | --- | --- |")
    for kind, count in counts.items():
        print(f"| {kind} | {count} | {100 * (count - base) / base:+.3f}% |")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=str(ROOT / "build" / "zaravevezo"), help="the program (build/zaravevezo)")
    parser.add_argument("--data", default=str(ROOT / "examples" / "example.txt"), help="data file (the example)")
    parser.add_argument("--iterations", type=int, default=3000000)
    parser.add_argument("--sampling-interval", type=int, default=2000)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--instructions", action="store_true", help="count instructions with callgrind instead")
    args = parser.parse_args(argv)

    common = ["--iterations", str(args.iterations), "--sampling-interval", str(args.sampling_interval),
              "--burnin", str(args.iterations // 3)]
    if args.instructions:
        instruction_table(args, common)
        return
    walls = {kind: [] for kind in KINDS}
    cpus = {kind: [] for kind in KINDS}
    reference = None
    for rep in range(args.reps):
        order = list(KINDS) if rep % 2 == 0 else list(reversed(KINDS))
        for kind in order:
            wall, cpu, stdout, results = run_once(Path(args.bin), Path(args.data), common + KINDS[kind])
            if reference is None:
                reference = (stdout, results)
            elif (stdout, results) != reference:
                sys.exit(f"Error: the run '{kind}' wrote other output than the first run")
            walls[kind].append(wall)
            cpus[kind].append(cpu)

    base = statistics.median(cpus["no trace"])
    print(f"{args.data}: {args.iterations} iterations, sampling interval {args.sampling_interval}, "
          f"{args.reps} runs of each")
    fastest = min(cpus["no trace"])
    print("| run | median wall s | median CPU s | cost (median CPU) | fastest CPU s | cost (fastest) |")
    print("| --- | --- | --- | --- | --- | --- |")
    for kind in KINDS:
        cpu, least = statistics.median(cpus[kind]), min(cpus[kind])
        print(f"| {kind} | {statistics.median(walls[kind]):.3f} | {cpu:.3f} | {100 * (cpu - base) / base:+.2f}% "
              f"| {least:.3f} | {100 * (least - fastest) / fastest:+.2f}% |")


if __name__ == "__main__":
    main(sys.argv[1:])
