"""The seeded data generator: the shipped example is reproducible and every missing form appears."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.environ.get("ZARAVEVEZO_ROOT", os.path.join(os.path.dirname(__file__), "..", ".."))
GENERATOR = os.path.join(ROOT, "examples", "generate_data.py")
EXAMPLE_ARGS = ["--seed", "2026", "--individuals", "120", "--populations", "4", "--loci", "8",
                "--alleles", "5", "15", "--missing", "0.02", "--migrants", "0.03"]


def generate(args):
    return subprocess.run([sys.executable, GENERATOR] + args, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


class Generator(unittest.TestCase):
    def test_the_shipped_example_is_regenerated_byte_for_byte(self):
        with open(os.path.join(ROOT, "examples", "example.txt"), "rb") as f:
            shipped = f.read()
        run = generate(EXAMPLE_ARGS)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, shipped)

    def test_every_missing_form_appears(self):
        run = generate(["--seed", "3", "--individuals", "40", "--populations", "2", "--loci", "5",
                        "--alleles", "3", "6", "--missing", "0.1"])
        pairs = {tuple(line.split()[3:5]) for line in run.stdout.decode().splitlines()
                 if not line.startswith("%")}
        for pair in [("0", "0"), ("00", "00"), ("000", "000")]:
            self.assertIn(pair, pairs)
        self.assertTrue(any(a == "0" and b not in ("0", "00", "000") for a, b in pairs))

    def test_shapes_beyond_the_old_capacities_are_written(self):
        run = generate(["--seed", "1", "--individuals", "30", "--populations", "25", "--loci", "45",
                        "--alleles", "41", "60"])
        self.assertEqual(run.returncode, 0, run.stderr)
        records = [line.split() for line in run.stdout.decode().splitlines() if not line.startswith("%")]
        self.assertEqual(len({r[1] for r in records}), 25)
        self.assertEqual(len({r[2] for r in records}), 45)

    def test_impossible_shapes_are_refused(self):
        for args in (["--individuals", "0", "--populations", "4", "--loci", "3"],
                     ["--individuals", "100", "--populations", "1", "--loci", "3"],
                     ["--individuals", "100", "--populations", "4", "--loci", "0"]):
            with self.subTest(args=args):
                run = generate(["--seed", "1", "--alleles", "2", "5"] + args)
                self.assertEqual(run.returncode, 1)
                self.assertTrue(run.stderr.startswith(b"Error: "), run.stderr)

if __name__ == "__main__":
    unittest.main()
