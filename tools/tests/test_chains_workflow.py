"""The Snakemake workflow runs the same chains as zaravevezo-chains for the same seeds."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from test_chains_run import BIN, EXAMPLE, ROOT, SHORT, TOOL

SNAKEFILE = os.path.join(ROOT, "workflow", "Snakefile")
SEEDS = (3, 4)


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


class WorkflowTest(unittest.TestCase):
    def setUp(self):
        self.assertIsNotNone(shutil.which("snakemake"), "snakemake is not installed (apt-get install snakemake)")
        self.assertTrue(os.access(BIN, os.X_OK), f"the program {BIN} is not built")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_workflow_matches_the_runner(self):
        config = os.path.join(self.tmp.name, "analysis.yaml")
        with open(config, "w") as stream:
            stream.write(f"data: {EXAMPLE}\n"
                         f"seeds: [{', '.join(map(str, SEEDS))}]\n"
                         "numits: 600\nsampfreq: 10\nburnin: 99\n"
                         "outdir: workflow-run\n"
                         f"program: {BIN}\n")
        done = subprocess.run(["snakemake", "-s", SNAKEFILE, "--configfile", config, "--cores", "2",
                               "--directory", self.tmp.name], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)

        runner_dir = os.path.join(self.tmp.name, "runner-run")
        done = subprocess.run([sys.executable, TOOL, "run", EXAMPLE, "--seeds", ",".join(map(str, SEEDS)),
                               "-o", runner_dir, "--program", BIN, *SHORT],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)

        workflow_dir = os.path.join(self.tmp.name, "workflow-run")
        compared = [os.path.join(f"chain-{seed}", name) for seed in SEEDS for name in ("output.txt", "trace.tsv")]
        compared += ["report.txt", "report.tsv", os.path.join("report-files", "individuals.tsv"),
                     os.path.join("report-files", "diagnostics.tsv")]
        for name in compared:
            with self.subTest(name):
                self.assertEqual(read_bytes(os.path.join(workflow_dir, name)),
                                 read_bytes(os.path.join(runner_dir, name)))
        self.assertIn("2 chains (chain-3, chain-4)", read_bytes(os.path.join(workflow_dir, "report.txt")).decode())


if __name__ == "__main__":
    unittest.main()
