"""zaravevezo-chains driving the real program by its command line: short chains on the
example data, a chain repeated from its command.sh, a chain that fails, an interrupted run
and refused command lines."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import chains_fixtures  # noqa: F401  (puts tools/ on the import path)
from zaravevezo_tools.results import read_results

ROOT = os.environ.get("ZARAVEVEZO_ROOT", os.path.dirname(chains_fixtures.TOOLS))
BIN = os.environ.get("ZARAVEVEZO_BIN", os.path.join(ROOT, "build", "zaravevezo"))
TOOL = os.path.join(ROOT, "tools", "zaravevezo-chains")
EXAMPLE = os.path.join(ROOT, "examples", "example.txt")

# 600 iterations sampled every 10 after a burn-in of 99: iterations 100 ... 590, 50 samples.
SHORT = ["--numits", "600", "--sampfreq", "10", "--burnin", "99"]


def run_tool(command, *args, timeout=120):
    program = ["--program", BIN] if command in ("run", "chain") else []
    return subprocess.run([sys.executable, TOOL, command, *args, *program], capture_output=True,
                          text=True, timeout=timeout)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as stream:
        return stream.read()


def migration_means(path):
    """The migration-rate means of a results file, as written, by the tools' one reader."""
    return [estimate.mean for _, _, estimate in read_results(path).migration]


def tsv_rows(path):
    header, *rows = [line.split("\t") for line in read(path).rstrip("\n").split("\n")]
    return header, rows


class Workspace(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(BIN, os.X_OK), f"the program {BIN} is not built")
        self.assertTrue(os.path.isfile(EXAMPLE), f"the example data {EXAMPLE} is missing")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.run_dir = os.path.join(self.tmp.name, "run")

    def chain_file(self, seed, name):
        return os.path.join(self.run_dir, f"chain-{seed}", name)


class ThreeChainsTest(Workspace):
    def test_three_short_chains_end_to_end(self):
        done = run_tool("run", EXAMPLE, "-k", "3", "--seed", "5", "-j", "2", "-o", self.run_dir, *SHORT)
        self.assertEqual(done.returncode, 0, done.stderr)

        for seed in (5, 6, 7):
            with self.subTest(seed=seed):
                results = read(self.chain_file(seed, "output.txt"))
                self.assertIn("number of iterations is 600, of which 99 are burnin, "
                              "and the sampling frequency is 10\n", results)
                self.assertIn(f"\ninitial value of idum is {seed}\n", results)
                self.assertRegex(results, r"\nm was changed \d+ times\.\n$")
                stdout = read(self.chain_file(seed, "stdout.txt"))
                self.assertIn("This is iteration #590\n", stdout)
                self.assertNotIn("This is iteration #600", stdout)
                self.assertEqual(read(self.chain_file(seed, "stderr.txt")), "")
                record = json.loads(read(self.chain_file(seed, "run.json")))
                self.assertEqual((record["state"], record["exit_status"]), ("finished", 0))
                self.assertIn(f"chain-{seed}: finished in ", done.stdout)
        self.assertIn("chain-5 done  chain-6 done  chain-7 done\n", done.stdout)

        trace = read(self.chain_file(6, "trace.tsv")).rstrip("\n").split("\n")
        self.assertEqual(trace[0].split("\t")[:5], ["state", "logL_ancestry", "logL_genotypes", "logL_total",
                                                     "m[pop01->pop01]"])
        self.assertEqual([row.split("\t")[0] for row in trace[1:]], [str(i) for i in range(100, 600, 10)])

        text = read(os.path.join(self.run_dir, "report.txt"))
        self.assertIn("3 chains (chain-5, chain-6, chain-7)", text)
        self.assertIn("Samples per chain: 50 ", text)
        self.assertIn("Diagnostics from the traces (50 samples per chain), worst first:", text)
        verdict = text.rstrip("\n").split("\n")[-1]
        self.assertRegex(verdict, r"^Verdict: (converged|not converged): ")
        self.assertIn(verdict, done.stdout)
        self.assertTrue(os.path.isfile(os.path.join(self.run_dir, "report.html")))

        header, rows = tsv_rows(os.path.join(self.run_dir, "report.tsv"))
        kinds = [row[1] for row in rows]
        # the example data: 4 populations, so 4 F values and a 4 x 4 migration matrix
        self.assertEqual((kinds.count("F"), kinds.count("m")), (4, 16))
        column = header.index("mean chain-6")
        migration = [row[column] for row in rows if row[1] == "m"]
        self.assertCountEqual(migration, migration_means(self.chain_file(6, "output.txt")))
        rhats = [row[-1] for row in rows]
        self.assertTrue(all(re.fullmatch(r"\d+\.\d{4}|inf|", value) for value in rhats), rhats)


class RepeatedChainTest(Workspace):
    def test_command_sh_repeats_the_chain_byte_for_byte(self):
        done = run_tool("run", EXAMPLE, "-k", "1", "--seed", "9", "-o", self.run_dir, *SHORT)
        self.assertEqual(done.returncode, 0, done.stderr)
        script = self.chain_file(9, "command.sh")
        self.assertTrue(os.access(script, os.X_OK))
        words = read(script).rstrip("\n").split("\n")[-1].split(" ")
        self.assertEqual(words[:2], ["exec", BIN])
        self.assertEqual(words[words.index("--seed") + 1], "9")
        self.assertEqual(words[-1], EXAMPLE)
        again = os.path.join(self.tmp.name, "again")
        os.makedirs(again)
        shutil.copy(script, again)
        rerun = subprocess.run([os.path.join(again, "command.sh")], capture_output=True, text=True, timeout=120)
        self.assertEqual(rerun.returncode, 0, rerun.stderr)
        for name in ("output.txt", "trace.tsv"):
            with self.subTest(name):
                self.assertEqual(read(os.path.join(again, name)), read(self.chain_file(9, name)))
        self.assertEqual(rerun.stdout, read(self.chain_file(9, "stdout.txt")))


class ChosenParametersTest(Workspace):
    def test_step_sizes_results_name_and_output_flags_reach_every_chain(self):
        done = run_tool("run", EXAMPLE, "-k", "2", "-o", self.run_dir, *SHORT, "--deltap", "20",
                        "--deltam", "25", "--deltaF", "30", "--results-name", "chain.txt",
                        "--flag", "Fafinal=1", "--flag", "popassign=1", "--flag", "nchanges=0")
        self.assertEqual(done.returncode, 0, done.stderr)
        for seed in (1, 2):
            with self.subTest(seed=seed):
                self.assertFalse(os.path.exists(self.chain_file(seed, "output.txt")))
                results = read(self.chain_file(seed, "chain.txt"))
                self.assertIn("\ndeltap (allele freq) is 20\ndeltam (mig rate) is 25\n"
                              "deltaF (inbreeding) is 30\n", results)
                self.assertIn("\n************** POPULATION ASSIGNMENT SUMMARIES **************\n", results)
                self.assertIn("\nThis migration rate was between 0.95 and 1, ", results)
                self.assertNotIn("NUMBER OF CHANGES", results)
        self.assertIn("2 chains (chain-1, chain-2)", read(os.path.join(self.run_dir, "report.txt")))

    def test_a_long_data_path_with_blanks_and_no_trace(self):
        folder = os.path.join(self.tmp.name, "a folder with blanks", *["sub" + "d" * 60] * 4)
        os.makedirs(folder)
        data = os.path.join(folder, "the example.txt")
        shutil.copy(EXAMPLE, data)
        self.assertGreater(len(data.encode()), 255)
        done = run_tool("run", data, "-k", "2", "-o", self.run_dir, *SHORT, "--no-trace")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(self.chain_file(1, "trace.tsv")))
        text = read(os.path.join(self.run_dir, "report.txt"))
        self.assertIn("the chains wrote no trace", text)
        self.assertRegex(text.rstrip("\n").split("\n")[-1], r"^Verdict: the chains (agree|do not agree): ")


class FailingChainTest(Workspace):
    def program_failing_in(self, folder, data):
        """The real program, told for the chain in folder to read data instead."""
        wrapper = os.path.join(self.tmp.name, "zaravevezo-wrapper")
        with open(wrapper, "w") as stream:
            stream.write("#!/bin/bash\n"
                         f'if [ "$(basename "$PWD")" = {folder} ]; then\n'
                         f'  exec \'{BIN}\' "${{@:1:$#-1}}" \'{data}\'\n'
                         "else\n"
                         f'  exec \'{BIN}\' "$@"\n'
                         "fi\n")
        os.chmod(wrapper, 0o755)
        return wrapper

    def test_failing_chain_is_reported_and_the_others_go_on(self):
        rejected = os.path.join(self.tmp.name, "rejected.txt")
        with open(rejected, "w") as stream:
            stream.write("ind1 pop1 loc1 120 122\nind2 pop2 loc1\n")
        wrapper = self.program_failing_in("chain-2", rejected)
        done = subprocess.run([sys.executable, TOOL, "run", EXAMPLE, "-k", "3", "-o", self.run_dir,
                               "--program", wrapper, *SHORT], capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 1, done.stderr)

        stderr = read(self.chain_file(2, "stderr.txt"))
        self.assertRegex(stderr, r"^Error: [^\n]+\n$")
        self.assertIn("chain-2 failed: exit status 1\n", done.stdout)
        self.assertIn("    " + stderr.rstrip("\n").split("\n")[-1] + "\n", done.stdout)
        self.assertEqual(json.loads(read(self.chain_file(2, "run.json")))["state"], "failed")

        for seed in (1, 3):
            self.assertRegex(read(self.chain_file(seed, "output.txt")), r"\nm was changed \d+ times\.\n$")
        text = read(os.path.join(self.run_dir, "report.txt"))
        self.assertIn("2 chains (chain-1, chain-3)", text)
        self.assertIn("Left out: chain-2 (exit status 1)", text)
        header, _ = tsv_rows(os.path.join(self.run_dir, "report.tsv"))
        self.assertEqual([h for h in header if h.startswith("mean ")], ["mean chain-1", "mean chain-3"])


class InterruptTest(Workspace):
    def test_interrupt_stops_every_chain_and_keeps_their_folders(self):
        runner = subprocess.Popen([sys.executable, TOOL, "run", EXAMPLE, "-k", "2", "-o", self.run_dir,
                                   "--program", BIN, "--numits", "2000000000", "--sampfreq", "1000",
                                   "--burnin", "2000000000"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: runner.poll() is None and runner.kill())
        stdouts = [self.chain_file(seed, "stdout.txt") for seed in (1, 2)]
        deadline = time.monotonic() + 60
        while not all(os.path.exists(p) and "This is iteration #1000\n" in read(p) for p in stdouts):
            self.assertLess(time.monotonic(), deadline, "the chains did not start")
            time.sleep(0.1)
        runner.send_signal(signal.SIGINT)
        out, _ = runner.communicate(timeout=30)
        self.assertEqual(runner.returncode, 130)
        self.assertIn("Interrupted", out)

        for seed in (1, 2):
            record = json.loads(read(self.chain_file(seed, "run.json")))
            self.assertEqual(record["state"], "interrupted")
            with self.assertRaises(ProcessLookupError):
                os.kill(record["pid"], 0)
            self.assertIn("This is iteration #1000\n", read(self.chain_file(seed, "stdout.txt")))
            self.assertEqual(record["exit_status"], 130)
            self.assertRegex(read(self.chain_file(seed, "output.txt")),
                             r"\nThe run was interrupted at iteration \d+ after 0 samples\.\n$")
        self.assertFalse(os.path.exists(os.path.join(self.run_dir, "report.txt")))

        # the tables and a later report say "interrupted" of such a chain
        tables = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "zaravevezo-tables"),
                                 self.chain_file(1, "output.txt"), "--out", os.path.join(self.tmp.name, "t")],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(tables.returncode, 0, tables.stderr)
        self.assertRegex(tables.stderr, r"the run was interrupted at iteration \d+ after 0 samples")
        later = run_tool("report", "-o", self.run_dir)
        self.assertEqual(later.returncode, 0, later.stderr)
        self.assertRegex(read(os.path.join(self.run_dir, "report.txt")),
                         r"Left out: chain-1 \(interrupted at iteration \d+ after 0 samples\)")


class RefusedCommandTest(Workspace):
    def test_command_lines_that_cannot_run(self):
        os.makedirs(os.path.join(self.run_dir, "chain-1"))
        with open(os.path.join(self.run_dir, "chain-1", "run.json"), "w") as stream:
            stream.write("{}\n")
        cases = {
            "chain into a folder of an earlier chain": ["chain", EXAMPLE, "--seed", "1",
                                                        "--dir", os.path.join(self.run_dir, "chain-1")],
            "missing data file": ["run", os.path.join(self.tmp.name, "none.txt"), "-o", self.tmp.name],
            "seed 0": ["run", EXAMPLE, "--seed", "0", "-o", self.tmp.name],
            "sampling interval 0": ["run", EXAMPLE, "--sampfreq", "0", "-o", self.tmp.name],
            "seeds repeated": ["run", EXAMPLE, "--seeds", "3,3", "-o", self.tmp.name],
            "results file named like a chain file": ["run", EXAMPLE, "--results-name", "run.json",
                                                     "-o", self.tmp.name],
            "chain folder taken": ["run", EXAMPLE, "-o", self.run_dir],
            "report without chains": ["report", "-o", self.tmp.name],
        }
        for what, args in cases.items():
            with self.subTest(what):
                done = run_tool(*args)
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.startswith("Error: "), done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "chain-2")))
        usage = {"no data file": ["run"], "unknown option": ["run", EXAMPLE, "--colour"],
                 "unknown section": ["run", EXAMPLE, "--flag", "plots=1"]}
        for what, args in usage.items():
            with self.subTest(what):
                done = run_tool(*args)
                self.assertEqual(done.returncode, 2)
                self.assertRegex(done.stderr, r"(?s)^usage: zaravevezo-chains .*\nError: [^\n]+\n$")


if __name__ == "__main__":
    unittest.main()
