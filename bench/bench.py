#!/usr/bin/env python3
"""Benchmark harness of zaravevezo.

Modes (see bench/README.md):
  table    build the program (Release) and print one row per data set:
           iterations, wall seconds, iterations per second, peak resident memory
  smoke    the smallest data set with a few iterations, as a quick check
  compare  build two commits side by side, run both on the same inputs in
           alternation, check that their standard output and results files are
           identical and print the ratio of their median times

Every run goes through the program's real dialogue on standard input, in a
folder of its own (the program writes its results file into its working
folder), under /usr/bin/time -v for the peak resident memory.
"""

import argparse
import contextlib
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA_DIR = ROOT / "bench" / "data"
GENERATOR = ROOT / "examples" / "generate_data.py"
DEFAULT_SHARED_DATA = ROOT.parent / "shared" / "data"
TIME = "/usr/bin/time"
RESULTS_FILE = "output.txt"  # the program's default results-file name
CLOSING_LINE = b"All done now!!"


class Shape:
    """One benchmark data set: a file that exists, or one the generator writes."""

    def __init__(self, name, iterations, path=None, shared=None, generate=None):
        self.name = name
        self.iterations = iterations  # default iteration count of the table
        self.path = path              # a file in the repository
        self.shared = shared          # a file name in the shared data folder
        self.generate = generate      # arguments of examples/generate_data.py


def snp_shape(loci, iterations):
    """1000 individuals in 10 populations typed at biallelic loci."""
    return Shape("snp-1000x%dx10" % loci, iterations,
                 generate=["--seed", "1000", "--individuals", "1000", "--loci", str(loci),
                           "--populations", "10", "--alleles", "2", "2",
                           "--missing", "0.02", "--migrants", "0.03"])


SHAPES = [
    Shape("example", 2000000, path=ROOT / "examples" / "example.txt"),
    Shape("nancycats", 1000000, shared="nancycats.txt"),
    Shape("700x30x15", 300000,
          generate=["--seed", "700", "--individuals", "700", "--loci", "30",
                    "--populations", "15", "--alleles", "8", "22",
                    "--missing", "0.02", "--migrants", "0.03"]),
    Shape("5999x39x19", 30000,
          generate=["--seed", "5999", "--individuals", "5999", "--loci", "39",
                    "--populations", "19", "--alleles", "20", "40",
                    "--missing", "0.02", "--migrants", "0.03"]),
    snp_shape(5000, 400),
    snp_shape(1000, 2000),
    snp_shape(20000, 100),
    Shape("3000x20x60", 60000,
          generate=["--seed", "3000", "--individuals", "3000", "--loci", "20",
                    "--populations", "60", "--alleles", "5", "15",
                    "--missing", "0.02", "--migrants", "0.03"]),
]
SMOKE_SHAPE = "example"
SMOKE_ITERATIONS = 200


def fail(message):
    sys.stderr.write("Error: %s\n" % message)
    sys.exit(1)


def note(message):
    sys.stderr.write(message + "\n")
    sys.stderr.flush()


def run_checked(command, cwd=None, what=None):
    """Runs a command quietly; on failure shows its output and stops."""
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.stderr.write(done.stdout.decode(errors="replace")[-4000:])
        fail("%s failed (exit status %d)" % (what or " ".join(map(str, command)), done.returncode))
    return done.stdout.decode(errors="replace")


# ---------------------------------------------------------------- building

def build_program(source_dir, build_dir):
    """Release build of the program from source_dir; returns the binary's path."""
    note("building %s in %s" % (source_dir, build_dir))
    run_checked(["cmake", "-S", str(source_dir), "-B", str(build_dir),
                 "-DCMAKE_BUILD_TYPE=Release", "-DZARAVEVEZO_TESTS=OFF"], what="cmake configure")
    run_checked(["cmake", "--build", str(build_dir), "-j8", "--target", "zaravevezo"],
                what="cmake build")
    binary = Path(build_dir) / "zaravevezo"
    if not binary.is_file():
        fail("the build did not produce %s" % binary)
    return binary


def ensure_time_tool():
    if not os.access(TIME, os.X_OK):
        run_checked([str(ROOT / "scripts" / "ensure-packages.sh"), "time"],
                    what="installing the Debian package time")


# ---------------------------------------------------------------- inputs

def select_shapes(names):
    if not names:
        return list(SHAPES)
    by_name = {shape.name: shape for shape in SHAPES}
    chosen = []
    for name in names.split(","):
        if name not in by_name:
            fail("unknown data set %s; known: %s" % (name, ", ".join(by_name)))
        chosen.append(by_name[name])
    return chosen


def input_file(shape, shared_data):
    """Path of the shape's data file, generating it into bench/data/ when needed;
    None when a shared file is not there."""
    if shape.path is not None:
        return shape.path
    if shape.shared is not None:
        path = Path(shared_data) / shape.shared
        return path if path.is_file() else None
    DATA_DIR.mkdir(parents=True, exist_ok=True)
    path = DATA_DIR / (shape.name + ".txt")
    # Written under a name of its own, then moved, so that two benchmarks started
    # at once never read a half-written file.
    partial = DATA_DIR / ("%s.txt.%d" % (shape.name, os.getpid()))
    run_checked([sys.executable, str(GENERATOR)] + shape.generate + ["-o", str(partial)],
                what="generating %s" % path)
    os.replace(partial, path)
    return path


def prepare_inputs(shapes, shared_data):
    """(shape, data file) pairs; shapes whose file is missing are left out with a note."""
    inputs = []
    for shape in shapes:
        path = input_file(shape, shared_data)
        if path is None:
            note("skipping %s: %s not found in %s" % (shape.name, shape.shared, shared_data))
            continue
        inputs.append((shape, path))
    return inputs


# ---------------------------------------------------------------- running

def dialogue(seed, iterations, data_name, sampling=None):
    """Standard input of one run: seed, iterations, sampling interval (iterations / 1500, at least 1,
    unless given) and burn-in in the run-parameter menu, 11, 11 in the output-options menu, the data file."""
    sampfreq = sampling if sampling else max(1, iterations // 1500)
    burnin = iterations // 3
    replies = ["1", str(seed), "2", str(iterations), "3", str(sampfreq), "4", str(burnin),
               "11", "11", data_name]
    return ("\n".join(replies) + "\n").encode()


class Run:
    def __init__(self, wall, peak_kib, stdout, results):
        self.wall = wall
        self.peak_kib = peak_kib
        self.stdout = stdout
        self.results = results


def peak_resident_kib(report):
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
    return int(match.group(1)) if match else 0


def run_program(binary, data_file, iterations, seed, sampling=None):
    """One run in a fresh folder that holds a link to the data file."""
    with tempfile.TemporaryDirectory(prefix="zaravevezo-run-") as folder:
        folder = Path(folder)
        data_name = Path(data_file).name
        os.symlink(Path(data_file).resolve(), folder / data_name)
        time_report = folder / "time-report"
        started = time.perf_counter()
        done = subprocess.run([TIME, "-v", "-o", str(time_report), str(Path(binary).resolve())],
                              cwd=folder, input=dialogue(seed, iterations, data_name, sampling),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wall = time.perf_counter() - started
        if done.returncode != 0:
            sys.stderr.write(done.stderr.decode(errors="replace")[-2000:])
            fail("%s on %s exited with status %d" % (binary, data_file, done.returncode))
        if CLOSING_LINE not in done.stdout:
            sys.stderr.write(done.stdout.decode(errors="replace")[-2000:])
            fail("%s on %s did not print %s" % (binary, data_file, CLOSING_LINE.decode()))
        results_path = folder / RESULTS_FILE
        results = results_path.read_bytes() if results_path.is_file() else b""
        return Run(wall, peak_resident_kib(time_report.read_text()), done.stdout, results)


# ---------------------------------------------------------------- table and smoke

def machine_line():
    cpu = ""
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return "%s UTC, %d cores (%s)" % (
        datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M"), os.cpu_count(), cpu)


def mib(kib):
    return "%.1f" % (kib / 1024.0)


def print_row(cells):
    print("| " + " | ".join(cells) + " |", flush=True)


def rate(count, seconds):
    return "%.0f" % (count / seconds) if seconds > 0 else "-"


def table(inputs, binary, seed, iterations, sampling=None):
    """One row per data set.  A second run with 0 iterations gives the fixed cost
    (reading the data, setting up the chain, writing the results), so that the
    chain's own rate can be told apart from it."""
    print_row(["data set", "iterations", "wall s", "iterations/s", "peak RSS MiB",
               "fixed s (0 iterations)", "chain iterations/s"])
    print_row(["---"] * 7)
    for shape, path in inputs:
        count = iterations or shape.iterations
        run = run_program(binary, path, count, seed, sampling)
        fixed = run_program(binary, path, 0, seed, sampling)
        print_row([shape.name, str(count), "%.3f" % run.wall, rate(count, run.wall),
                   mib(run.peak_kib), "%.3f" % fixed.wall, rate(count, run.wall - fixed.wall)])


def mode_table(args):
    ensure_time_tool()
    shapes = select_shapes(args.shapes)
    if args.bin:
        inputs = prepare_inputs(shapes, args.shared_data)
        print("%s; %s" % (args.bin, machine_line()), flush=True)
        table(inputs, Path(args.bin), args.seed, args.iterations, args.sampling_interval)
        return
    with built([args.rev]) as binaries:
        inputs = prepare_inputs(shapes, args.shared_data)
        print("%s; %s" % (describe(args.rev), machine_line()), flush=True)
        table(inputs, binaries[0], args.seed, args.iterations, args.sampling_interval)


def mode_smoke(args):
    ensure_time_tool()
    inputs = prepare_inputs(select_shapes(SMOKE_SHAPE), args.shared_data)
    count = args.iterations or SMOKE_ITERATIONS
    if args.bin:
        table(inputs, Path(args.bin), args.seed, count)
        return
    with built([WORKTREE]) as binaries:
        table(inputs, binaries[0], args.seed, count)


# ---------------------------------------------------------------- comparison

WORKTREE = "WORKTREE"  # stands for the working tree as it is, uncommitted changes included


def resolve_commit(rev):
    done = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--verify", "--quiet",
                           rev + "^{commit}"], stdout=subprocess.PIPE)
    if done.returncode != 0:
        fail("%s is not a commit of this repository" % rev)
    return done.stdout.decode().strip()


def describe(rev):
    if rev == WORKTREE:
        return "the working tree"
    return "commit %s (%s)" % (rev, resolve_commit(rev)[:7])


def checkout(rev, folder):
    """Source folder of rev: a detached git worktree in folder, or the working tree."""
    if rev == WORKTREE:
        return ROOT
    commit = resolve_commit(rev)
    run_checked(["git", "-C", str(ROOT), "worktree", "add", "--detach", "--quiet",
                 str(folder), commit], what="git worktree add %s" % rev)
    return Path(folder)


def remove_worktree(folder):
    if (Path(folder) / ".git").exists():
        subprocess.run(["git", "-C", str(ROOT), "worktree", "remove", "--force", str(folder)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["git", "-C", str(ROOT), "worktree", "prune"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@contextlib.contextmanager
def built(revs):
    """Release binaries of the given revisions, each built in a worktree of its own
    in a temporary folder (the working tree itself builds in build-bench/); the
    worktrees are removed afterwards."""
    workspace = Path(tempfile.mkdtemp(prefix="zaravevezo-bench-"))
    folders = [workspace / ("tree%d" % n) for n in range(len(revs))]
    try:
        sources = [checkout(rev, folder) for rev, folder in zip(revs, folders)]
        yield [build_program(source, source / "build-bench") for source in sources]
    finally:
        for folder in folders:
            remove_worktree(folder)
        shutil.rmtree(workspace, ignore_errors=True)


def first_difference(a, b):
    """Line number (from 1) of the first line where two outputs differ."""
    lines_a, lines_b = a.split(b"\n"), b.split(b"\n")
    for number, (x, y) in enumerate(zip(lines_a, lines_b), start=1):
        if x != y:
            return number
    return min(len(lines_a), len(lines_b)) + 1


def differences(reference, run, label):
    found = []
    for what in ("stdout", "results"):
        a, b = getattr(reference, what), getattr(run, what)
        if a != b:
            found.append("%s %s differs from line %d" % (label, what, first_difference(a, b)))
    return found


def alternate_runs(path, binaries, count, seed, reps, sampling=None):
    """Runs both builds reps times in alternation (the order swaps every round);
    returns the runs of each build and the differences found among all of them."""
    runs = ([], [])
    for rep in range(reps):
        order = (0, 1) if rep % 2 == 0 else (1, 0)
        for side in order:
            runs[side].append(run_program(binaries[side], path, count, seed, sampling))
    reference = runs[0][0]
    found = []
    for side, label in ((0, "base"), (1, "new")):
        for number, run in enumerate(runs[side], start=1):
            found += differences(reference, run, "%d iterations, %s run %d:" % (count, label, number))
    return runs, found


def median_wall(runs):
    return statistics.median(run.wall for run in runs)


def ratio(base, new):
    return "%.2f" % (base / new) if new > 0 else "-"


def compare_shape(shape, path, binaries, count, seed, reps, sampling=None):
    """One row: median times of both builds, their ratio over the whole run and
    over the chain alone (the medians of 0-iteration runs taken off), memory."""
    runs, found = alternate_runs(path, binaries, count, seed, reps, sampling)
    fixed, fixed_found = alternate_runs(path, binaries, 0, seed, reps, sampling)
    medians = [median_wall(side) for side in runs]
    chain = [median_wall(runs[side]) - median_wall(fixed[side]) for side in (0, 1)]
    peaks = [max(run.peak_kib for run in side) for side in runs]
    found += fixed_found
    print_row([shape.name, str(count), "%.3f" % medians[0], "%.3f" % medians[1],
               ratio(medians[0], medians[1]), ratio(chain[0], chain[1]),
               mib(peaks[0]), mib(peaks[1]), "no" if found else "yes"])
    for line in found:
        note("  " + line)
    return not found


def mode_compare(args):
    ensure_time_tool()
    inputs = prepare_inputs(select_shapes(args.shapes), args.shared_data)
    with built([args.base, args.new]) as binaries:
        print("base %s, new %s; %s" % (describe(args.base), describe(args.new), machine_line()),
              flush=True)
        print_row(["data set", "iterations", "base median s", "new median s",
                   "speed-up base/new", "chain speed-up", "base RSS MiB", "new RSS MiB",
                   "identical"])
        print_row(["---"] * 9)
        all_same = True
        for shape, path in inputs:
            count = args.iterations or shape.iterations
            all_same = compare_shape(shape, path, binaries, count, args.seed, args.reps,
                                     args.sampling_interval) and all_same
    if not all_same:
        fail("the two builds' outputs differ")


# ---------------------------------------------------------------- command line

class Parser(argparse.ArgumentParser):
    def error(self, message):
        fail(message)


def parse_arguments(argv):
    parser = Parser(description="Benchmark harness of zaravevezo.")
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--iterations", type=int,
                        help="iterations of every run (default: each data set's own count)")
    common.add_argument("--seed", type=int, default=10, help="seed of every run (default 10)")
    common.add_argument("--sampling-interval", type=int,
                        help="sampling interval of every run (default: iterations / 1500, at least 1)")
    common.add_argument("--shared-data", default=str(DEFAULT_SHARED_DATA),
                        help="folder that holds nancycats.txt (default %(default)s)")
    modes = parser.add_subparsers(dest="mode", metavar="MODE")
    modes.required = True
    names = ", ".join(shape.name for shape in SHAPES)

    table_parser = modes.add_parser("table", parents=[common],
                                    help="one row per data set for the built program")
    table_parser.add_argument("--shapes", help="comma-separated data sets (of %s)" % names)
    table_parser.add_argument("--rev", default=WORKTREE,
                              help="build this commit in a worktree of its own (default: the "
                                   "working tree as it is, in build-bench/)")
    table_parser.add_argument("--bin", help="run this binary instead of building one")

    smoke_parser = modes.add_parser("smoke", parents=[common],
                                    help="the example data with %d iterations" % SMOKE_ITERATIONS)
    smoke_parser.add_argument("--bin", help="run this binary instead of building one")

    compare_parser = modes.add_parser("compare", parents=[common],
                                      help="two commits side by side")
    compare_parser.add_argument("base", help="the commit to compare with (the reference)")
    compare_parser.add_argument("new", nargs="?", default="HEAD",
                                help="the commit measured against it (default HEAD; %s for "
                                     "the working tree with its uncommitted changes)" % WORKTREE)
    compare_parser.add_argument("--shapes", help="comma-separated data sets (of %s)" % names)
    compare_parser.add_argument("--reps", type=int, default=3,
                                help="runs of each build per data set (default 3)")
    args = parser.parse_args(argv)
    if args.iterations is not None and args.iterations < 1:
        fail("--iterations must be at least 1")
    if getattr(args, "reps", 1) < 1:
        fail("--reps must be at least 1")
    return args


def main(argv):
    args = parse_arguments(argv)
    {"table": mode_table, "smoke": mode_smoke, "compare": mode_compare}[args.mode](args)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
