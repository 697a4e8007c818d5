"""End-to-end checks of runs without menus: `zaravevezo [OPTIONS] DATAFILE`.

A table of option sets is run twice, by the command line and by the scripted
dialogue that sets the same values: the results files are the same bytes, and the
command line's standard output is the dialogue's from the line after the data-file
prompt on. Then usage errors, --help and --version, the trace of every sample, an
interrupted run, and the results file of a refused run."""
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from dialogue import RESULTS_NOTICE, Dialogue, closing_lines, useless_settings_warnings
from harness import BINARY, EXAMPLE_FILE, run_program
from test_results import mean_and_sd, migration_means

# The section names of the command line, with the menu's flag for each, in menu order.
SECTIONS = [("settings", "settings"), ("genotypes", "pdata"), ("allele-frequencies", "allelepost"),
            ("inbreeding", "Fpost"), ("assignments", "assign"), ("missing-genotypes", "mdatapost"),
            ("population-assignments", "popassign"), ("migration-rates", "migpost"), ("changes", "nchanges"),
            ("frequency-bins", "Fafinal")]
FLAG_NUMBER = {flag: number for number, (_, flag) in enumerate(SECTIONS, 1)}
ALL_OFF = {flag: 0 for _, flag in SECTIONS}

# Menu option of each run parameter of the dialogue.
RUN_OPTION = {"seed": "1", "numits": "2", "sampfreq": "3", "burnin": "4", "deltap": "5", "deltam": "6",
              "deltaF": "7", "ofile": "8"}

ONE_POP = "x1 only L1 1 2\nx2 only L1 2 2\n"
INTERRUPTED = re.compile(r"The run was interrupted at iteration (\d+) after (\d+) samples\.\n\Z")


def example_names():
    """Populations, loci and each locus's alleles of the example file, in order of first appearance."""
    pops, loci = {}, {}
    for line in EXAMPLE_FILE.read_text().splitlines():
        if not line.strip() or line.startswith("%"):
            continue
        _, pop, locus, a1, a2 = line.split()[:5]
        pops.setdefault(pop, None)
        alleles = loci.setdefault(locus, [])
        for allele in (a1, a2):
            if allele not in ("0", "00", "000") and allele not in alleles:
                alleles.append(allele)
    return list(pops), loci


def dialogue_for(params, flags):
    """The dialogue that sets the given run parameters and output flags, then names example.txt."""
    d = Dialogue()
    for name, value in params.items():
        d.run_turn(RUN_OPTION[name], value=str(value), **{name: value})
    d.run_turn("11")
    for name, value in flags.items():
        d.output_turn(str(FLAG_NUMBER[name]), value=str(value), **{name: value})
    d.output_turn("11")
    d.data_file("example.txt")
    return d


def samples_taken(numits, sampfreq, burnin):
    return [t for t in range(max(numits, 0)) if t > burnin and t % sampfreq == 0]


def read_trace(text):
    """(header cells, rows of cells) of a trace file."""
    lines = text.splitlines()
    return lines[0].split("\t"), [line.split("\t") for line in lines[1:]]


def interrupt_once_shown(args, folder, marker, watch_stderr=False, replies=None):
    """Starts the program in `folder`, reads its standard output (or error) until `marker`
    shows that the chain runs, then sends SIGINT. Returns (status, stdout, stderr) as bytes."""
    proc = subprocess.Popen([BINARY, *args], cwd=folder, stdin=replies, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    watched = proc.stderr if watch_stderr else proc.stdout
    shown = b""
    while marker not in shown:
        block = watched.read1(65536)
        if not block:
            break
        shown += block
    proc.send_signal(signal.SIGINT)
    stdout, stderr = proc.communicate(timeout=120)
    if watch_stderr:
        return proc.returncode, stdout, shown + stderr
    return proc.returncode, shown + stdout, stderr


QUICK = ["--iterations", "3000", "--sampling-interval", "100", "--burnin", "1000"]
QUICK_PARAMS = {"numits": 3000, "sampfreq": 100, "burnin": 1000}

# (what the case shows, arguments before the data file, run parameters and output
# flags that the dialogue sets to the same effect).
OPTION_SETS = [
    ("chain lengths only", QUICK, QUICK_PARAMS, {}),
    ("seed and the three step sizes",
     ["--seed", "7", "--iterations", "4000", "--sampling-interval", "200", "--burnin", "999",
      "--step-allele-freq", "30", "--step-migration", "5", "--step-inbreeding", "22"],
     {"seed": 7, "numits": 4000, "sampfreq": 200, "burnin": 999, "deltap": 30, "deltam": 5, "deltaF": 22}, {}),
    ("negative seed and another results file",
     ["--seed=-3", "--iterations=2000", "--sampling-interval=50", "--burnin=100", "--output", "res.txt"],
     {"seed": -3, "numits": 2000, "sampfreq": 50, "burnin": 100, "ofile": "res.txt"}, {}),
    ("a section list, then --with",
     ["--sections", "migration-rates,changes,frequency-bins", "--with-settings"] + QUICK, QUICK_PARAMS,
     {**ALL_OFF, "settings": 1, "migpost": 1, "nchanges": 1, "Fafinal": 1}),
    ("--with and --without on the defaults",
     ["--without-genotypes", "--with-population-assignments", "--without-missing-genotypes",
      "--with-frequency-bins"] + QUICK, QUICK_PARAMS,
     {"pdata": 0, "popassign": 1, "mdatapost": 0, "Fafinal": 1}),
    ("every section off, no iteration (warned)", ["--sections", "", "--iterations", "0"], {"numits": 0}, ALL_OFF),
    ("burn-in as long as the run and a huge step (warned)",
     ["--iterations", "500", "--burnin", "500", "--step-migration", "150", "--sampling-interval", "7"],
     {"numits": 500, "burnin": 500, "deltam": 150, "sampfreq": 7}, {}),
    ("negative sampling interval and burn-in",
     ["--iterations", "1500", "--sampling-interval", "-300", "--burnin", "-1"],
     {"numits": 1500, "sampfreq": -300, "burnin": -1}, {}),
]


class CommandLineCase(unittest.TestCase):
    maxDiff = None

    def run_cli(self, args, files=None, results_name="output.txt"):
        """Runs the program with these arguments, in a folder with the example file (or `files`)."""
        return run_program("", {"example.txt": EXAMPLE_FILE} if files is None else files,
                           results_name=results_name, args=args)


class SameRunAsTheDialogue(CommandLineCase):
    def test_each_option_set_gives_the_dialogues_results_and_terminal_output(self):
        for what, args, params, flags in OPTION_SETS:
            with self.subTest(what):
                d = dialogue_for(params, flags)
                ofile = params.get("ofile", "output.txt")
                by_menus = run_program(d.stdin, {"example.txt": EXAMPLE_FILE}, results_name=ofile)
                by_options = self.run_cli([*args, "--no-progress", "example.txt"], results_name=ofile)
                self.assertEqual(by_menus.status, 0, by_menus.stderr)
                self.assertEqual(by_options.status, 0, by_options.stderr)
                self.assertTrue(by_menus.stdout.startswith(d.stdout))
                self.assertTrue(by_menus.stdout.endswith(closing_lines(ofile)))
                self.assertEqual(by_options.stdout, by_menus.stdout[len(d.stdout):])
                self.assertIsNotNone(by_options.results)
                self.assertEqual(by_options.results, by_menus.results)
                self.assertEqual(by_options.stderr, d.warnings())
                self.assertEqual(by_menus.stderr, d.warnings())
                self.assertEqual(sorted(by_options.files), sorted(by_menus.files))

    def test_the_table_covers_every_warning(self):
        warned = "".join(useless_settings_warnings(dialogue_for(p, f).params) for _, _, p, f in OPTION_SETS)
        for kind in ("number of iterations is 0", "burn-in (500) is at least as long", "step size for migration"):
            self.assertIn(kind, warned)


class UsageErrors(CommandLineCase):
    def test_an_unusable_value_names_the_option_shows_the_usage_and_exits_with_2(self):
        cases = [
            (["--iterations", "lots", "example.txt"], "--iterations"),
            (["--seed", "12abc", "example.txt"], "--seed"),
            (["--burnin", "99999999999999999999", "example.txt"], "--burnin"),
            (["--step-allele-freq", "2147483648", "example.txt"], "--step-allele-freq"),
            (["--sampling-interval", "0", "example.txt"], "--sampling-interval"),
            (["--sections", "settings,everything", "example.txt"], "everything"),
            (["--with-everything", "example.txt"], "--with-everything"),
            (["--iteration", "5", "example.txt"], "--iteration"),
            (["--output"], "--output"),
            (["--seed", "5"], "DATAFILE"),
            (["example.txt", "other.txt"], "other.txt"),
        ]
        for args, named in cases:
            with self.subTest(args=args):
                run = self.run_cli(args)
                self.assertEqual(run.status, 2)
                self.assertEqual(run.stdout, "")
                first_line, _, rest = run.stderr.partition("\n")
                self.assertTrue(first_line.startswith("Error: "), run.stderr)
                self.assertIn(named, first_line)
                self.assertIn("Usage: zaravevezo [OPTIONS] DATAFILE\n", rest)
                self.assertEqual(sorted(run.files), ["example.txt"])  # nothing is written

    def test_help_lists_every_option_and_version_prints_the_version(self):
        run = self.run_cli(["--help"], files={})
        self.assertEqual((run.status, run.stderr), (0, ""))
        self.assertTrue(run.stdout.startswith("Usage: zaravevezo [OPTIONS] DATAFILE\n"))
        for option in ["--seed", "--iterations", "--sampling-interval", "--burnin", "--step-allele-freq",
                       "--step-migration", "--step-inbreeding", "--output", "--sections", "--with-NAME",
                       "--without-NAME", "--trace", "--trace-alleles", "--progress", "--no-progress", "--help",
                       "--version"] + [name for name, _ in SECTIONS]:
            self.assertIn(option, run.stdout)
        run = self.run_cli(["--version"], files={})
        self.assertEqual((run.status, run.stderr), (0, ""))
        self.assertRegex(run.stdout, r"\Azaravevezo \d+\.\d+\.\d+\n\Z")


class Trace(CommandLineCase):
    ARGS = ["--iterations", "20000", "--sampling-interval", "500", "--burnin", "4999", "--seed", "3"]

    @classmethod
    def setUpClass(cls):
        cls.plain = run_program("", {"example.txt": EXAMPLE_FILE}, args=[*cls.ARGS, "example.txt"])
        cls.traced = run_program("", {"example.txt": EXAMPLE_FILE},
                                 args=[*cls.ARGS, "--trace", "run.tsv", "--trace-alleles", "example.txt"])
        cls.header, cls.rows = read_trace(cls.traced.files["run.tsv"].decode())

    def test_trace_changes_neither_results_nor_terminal(self):
        self.assertEqual(self.traced.status, 0, self.traced.stderr)
        self.assertEqual(self.traced.results, self.plain.results)
        self.assertEqual(self.traced.stdout, self.plain.stdout)
        self.assertEqual(self.traced.stderr, self.plain.stderr)

    def test_header_names_every_column_in_order(self):
        pops, loci = example_names()
        expected = ["state", "logL_ancestry", "logL_genotypes", "logL_total"]
        expected += [f"m[{source}->{receiving}]" for receiving in pops for source in pops]
        expected += [f"F[{pop}]" for pop in pops]
        expected += [f"p[{pop}][{locus}][{allele}]" for pop in pops for locus, alleles in loci.items()
                     for allele in alleles]
        self.assertEqual(self.header, expected)

    def test_one_row_per_sample_with_the_chains_values(self):
        self.assertEqual([int(row[0]) for row in self.rows], samples_taken(20000, 500, 4999))
        pops, loci = example_names()
        column = {name: k for k, name in enumerate(self.header)}
        for row in self.rows:
            self.assertEqual(len(row), len(self.header))
            values = [float(cell) for cell in row[1:]]
            self.assertEqual(values[2], values[0] + values[1])  # logL_total is their sum, to the bit
            for receiving in pops:  # each migration column sums to one
                total = sum(float(row[column[f"m[{source}->{receiving}]"]]) for source in pops)
                self.assertAlmostEqual(total, 1.0, places=9)
            for pop in pops:
                for locus, alleles in loci.items():
                    total = sum(float(row[column[f"p[{pop}][{locus}][{a}]"]]) for a in alleles)
                    self.assertAlmostEqual(total, 1.0, places=9)

    def test_means_of_the_rows_are_the_results_files_means(self):
        lines = self.traced.results.decode().split("\n")
        column = {name: k for k, name in enumerate(self.header)}
        for (receiving, source), mean in migration_means(lines).items():
            cells = [float(row[column[f"m[{source}->{receiving}]"]]) for row in self.rows]
            self.assertAlmostEqual(sum(cells) / len(cells), mean, delta=1e-5 + 1e-5 * abs(mean))
        pops, _ = example_names()
        f_means = [mean_and_sd(line)[0] for line in lines if line.startswith("F mean value for population ")]
        self.assertEqual(len(f_means), len(pops))
        for pop, mean in zip(pops, f_means):
            cells = [float(row[column[f"F[{pop}]"]]) for row in self.rows]
            self.assertAlmostEqual(sum(cells) / len(cells), mean, delta=1e-5 + 1e-5 * abs(mean))

    def test_trace_without_alleles_stops_after_the_f_columns(self):
        run = run_program("", {"example.txt": EXAMPLE_FILE},
                          args=["--iterations", "2000", "--sampling-interval", "100", "--burnin", "999",
                                "--trace", "short.tsv", "example.txt"])
        header, rows = read_trace(run.files["short.tsv"].decode())
        pops, _ = example_names()
        self.assertEqual(len(header), 4 + len(pops) ** 2 + len(pops))
        self.assertEqual(header[-1], f"F[{pops[-1]}]")
        self.assertEqual(header, self.header[:len(header)])
        self.assertEqual(len(rows), len(samples_taken(2000, 100, 999)))

    def test_trace_that_cannot_be_created_or_written_stops_the_run_keeping_the_earlier_results(self):
        cases = [("no/such/folder/t.tsv", r"can't create trace file named no/such/folder/t\.tsv: .+")]
        if os.path.exists("/dev/full"):  # every write fails there, as on a full disk
            cases.append(("/dev/full", r"can't write trace file named /dev/full: .+"))
        for name, error in cases:
            with self.subTest(trace=name):
                run = run_program("", {"example.txt": EXAMPLE_FILE, "output.txt": b"earlier results\n"},
                                  args=["--iterations", "100", "--burnin", "10", "--trace", name, "example.txt"])
                self.assertEqual(run.status, 1)
                self.assertRegex(run.stderr, r"\AError: " + error + r"\n\Z")
                self.assertEqual(run.results, b"earlier results\n")
                self.assertNotIn("All done now!!", run.stdout)


class Interrupt(CommandLineCase):
    """A long run stopped by a signal once the trace shows its first samples."""

    def interrupt_after_samples(self, sig, extra_args, wanted_rows=2):
        with tempfile.TemporaryDirectory(prefix="zaravevezo-e2e-") as work:
            folder = Path(work)
            (folder / "example.txt").write_bytes(EXAMPLE_FILE.read_bytes())
            (folder / "output.txt").write_bytes(b"earlier results\n")
            args = [BINARY, "--iterations", "2000000000", "--sampling-interval", "1000", "--burnin", "0",
                    "--trace", "run.tsv", *extra_args, "example.txt"]
            proc = subprocess.Popen(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            trace = folder / "run.tsv"
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and proc.poll() is None:
                if trace.exists() and trace.read_text().count("\n") > wanted_rows:
                    break
                time.sleep(0.02)
            # While the run goes on, the earlier results are untouched.
            self.assertEqual((folder / "output.txt").read_bytes(), b"earlier results\n")
            proc.send_signal(sig)
            stdout, stderr = proc.communicate(timeout=120)
            files = {p.name: p.read_bytes() for p in folder.iterdir()}
        return proc.returncode, stdout.decode(), stderr.decode(), files

    def test_signal_stops_at_the_end_of_an_iteration_and_keeps_the_samples(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                status, stdout, stderr, files = self.interrupt_after_samples(sig, ["--no-progress"])
                self.assertEqual(status, 130, stderr)
                results = files["output.txt"].decode()
                found = INTERRUPTED.search(results)
                self.assertIsNotNone(found, results[-300:])
                iteration, samples = int(found.group(1)), int(found.group(2))
                self.assertEqual(samples, iteration // 1000)  # samples at 1000, 2000, ... up to the iteration
                _, rows = read_trace(files["run.tsv"].decode())
                self.assertEqual([int(row[0]) for row in rows], [1000 * k for k in range(1, samples + 1)])
                self.assertEqual(stderr, f"Interrupted at iteration {iteration} after {samples} samples; "
                                         "results so far are in output.txt\n")
                self.assertTrue(results.startswith(RESULTS_NOTICE))
                self.assertIn("************** MIGRATION RATES **************", results)
                self.assertNotIn("All done now!!", stdout)
                self.assertIn(f"This is iteration #{1000 * samples}\n", stdout)
                self.assertEqual(sorted(files), ["example.txt", "output.txt", "run.tsv"])

    def test_a_run_through_the_menus_is_interrupted_the_same_way(self):
        # A sample at every iteration after the first: the samples tell the last completed iteration.
        d = dialogue_for({"numits": 2000000000, "sampfreq": 1, "burnin": 0}, {})
        with tempfile.TemporaryDirectory(prefix="zaravevezo-e2e-") as work, tempfile.TemporaryFile() as replies:
            folder = Path(work)
            (folder / "example.txt").write_bytes(EXAMPLE_FILE.read_bytes())
            replies.write(d.stdin.encode())
            replies.seek(0)
            # Standard output is a pipe and comes in blocks: the first block with a
            # progress line shows that the chain runs.
            status, stdout, stderr = interrupt_once_shown([], folder, b"This is iteration #", replies=replies)
            results = (folder / "output.txt").read_text()
            files = sorted(p.name for p in folder.iterdir())
        self.assertEqual(status, 130, stderr)
        self.assertTrue(stdout.decode().startswith(d.stdout))
        found = INTERRUPTED.search(results)
        self.assertIsNotNone(found, results[-300:])
        iteration, samples = int(found.group(1)), int(found.group(2))
        self.assertEqual(samples, iteration)
        self.assertEqual(stderr.decode(), f"Interrupted at iteration {iteration} after {samples} samples; "
                                          "results so far are in output.txt\n")
        self.assertEqual(files, ["example.txt", "output.txt"])

    def test_run_with_every_default_writes_the_default_settings(self):
        # Three million iterations: interrupted as soon as the progress line shows the chain runs.
        with tempfile.TemporaryDirectory(prefix="zaravevezo-e2e-") as work:
            folder = Path(work)
            (folder / "example.txt").write_bytes(EXAMPLE_FILE.read_bytes())
            status, _, _ = interrupt_once_shown(["--progress", "example.txt"], folder, b"% done", watch_stderr=True)
            results = (folder / "output.txt").read_text()
        self.assertEqual(status, 130)
        self.assertTrue(results.startswith(Dialogue().results_preamble()), results[:1000])
        self.assertIn("number of iterations is 3000000, of which 999999 are burnin, and the sampling frequency "
                      "is 2000\n", results)
        self.assertIsNotNone(INTERRUPTED.search(results))

    def test_progress_line_is_redrawn_in_place_on_standard_error(self):
        status, stdout, stderr, _ = self.interrupt_after_samples(signal.SIGINT, ["--progress"], wanted_rows=400)
        self.assertEqual(status, 130)
        progress, _, message = stderr.partition("\n")  # the line is ended once the chain stops
        before, *draws = progress.split("\r")
        self.assertEqual(before, "")
        self.assertGreaterEqual(len(draws), 2, stderr)  # at the start and where the chain stopped
        for draw in draws:
            self.assertRegex(draw.rstrip(" "), r"\A *\d+\.\d% done(, \d+ iterations/s, (\d+h )?(\d+m )?\d+s left)?\Z")
        self.assertRegex(message, r"\AInterrupted at iteration \d+ after \d+ samples; results so far are in "
                                  r"output\.txt\n\Z")
        self.assertNotIn("\r", stdout)


class ResultsFileOfARefusedRun(CommandLineCase):
    def test_earlier_results_kept_when_refused_and_replaced_when_the_run_succeeds(self):
        earlier = {"output.txt": b"earlier results\n", "run.tsv": b"earlier trace\n"}
        refused = run_program("", {"one.txt": ONE_POP, **earlier},
                              args=["--iterations", "0", "--trace", "run.tsv", "one.txt"])
        self.assertEqual(refused.status, 1)
        self.assertTrue(refused.stderr.endswith(
            "Error: at least two populations are needed; the data file has 1\n"), refused.stderr)
        self.assertEqual(refused.files, {"one.txt": ONE_POP.encode(), **earlier})

        done = run_program("", {"example.txt": EXAMPLE_FILE, **earlier}, args=[*QUICK, "example.txt"])
        self.assertEqual(done.status, 0, done.stderr)
        self.assertTrue(done.results.startswith(RESULTS_NOTICE.encode()))
        self.assertEqual(sorted(done.files), ["example.txt", "output.txt", "run.tsv"])
        self.assertEqual(done.files["run.tsv"], b"earlier trace\n")  # no --trace: left alone

    def test_missing_data_file_and_uncreatable_results_file_stop_before_the_chain(self):
        run = run_program("", {}, args=["nosuch.txt"])
        self.assertEqual(run.status, 1)
        self.assertRegex(run.stderr, r"\AError: .*nosuch\.txt.*\n\Z")
        self.assertEqual((run.stdout, run.files), ("", {}))
        run = self.run_cli(["--output", "no/such/folder.txt", "example.txt"])
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stderr, "Error: can't create results file named no/such/folder.txt\n")
        self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()
