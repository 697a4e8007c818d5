"""End-to-end checks of the chain: a run is defined by its seed, parameters and data.

Short runs on the example data: the same seed twice gives the same bytes on the
terminal and in the results file; another seed gives another chain; the seeds 1, 0
and any negative seed give the same chain, so their runs differ only where the
seed itself is shown."""
import re
import unittest

from harness import EXAMPLE_FILE, replies, run_program

ITERATIONS = 2000
SAMPLING = 500
BURN_IN = 999


def run_with_seed(seed):
    stdin = replies("1", str(seed), "2", str(ITERATIONS), "3", str(SAMPLING), "4", str(BURN_IN), "11", "11",
                    "example.txt")
    return run_program(stdin, {"example.txt": EXAMPLE_FILE})


def without_seed(run):
    """The terminal transcript and the results file with the shown seed blanked out."""
    stdout = re.sub(r"^1\) Seed is -?\d+$", "1) Seed is #", run.stdout, flags=re.M)
    results = re.sub(rb"^initial value of idum is -?\d+$", b"initial value of idum is #", run.results, flags=re.M)
    return stdout, results


class SamplerRunCase(unittest.TestCase):
    maxDiff = None

    def run_finished(self, seed):
        run = run_with_seed(seed)
        self.assertEqual(run.stderr, "")
        self.assertEqual(run.status, 0)
        self.assertIsNotNone(run.results)
        return run

    def test_chain_prints_start_and_progress(self):
        run = self.run_finished(10)
        lines = run.stdout.splitlines()
        start = [i for i, line in enumerate(lines) if line.startswith("log-L(M,t): ")]
        self.assertEqual(len(start), 1)
        self.assertTrue(lines[start[0] + 1].startswith("log-L(X): "))
        progress = [line for line in lines if line.startswith("This is iteration #")]
        self.assertEqual(progress, ["This is iteration #%d" % i for i in range(0, ITERATIONS, SAMPLING)])
        self.assertEqual(lines[start[0] + 2], progress[0])

    def test_same_seed_gives_identical_runs(self):
        first = self.run_finished(10)
        second = self.run_finished(10)
        self.assertEqual(first.stdout, second.stdout)
        self.assertEqual(first.results, second.results)

    def test_different_seed_gives_a_different_chain(self):
        ten = without_seed(self.run_finished(10))
        eleven = without_seed(self.run_finished(11))
        self.assertNotEqual(ten[0], eleven[0])
        self.assertNotEqual(ten[1], eleven[1])

    def test_seeds_one_zero_and_negative_give_the_same_chain(self):
        one = without_seed(self.run_finished(1))
        for seed in (0, -7):
            with self.subTest(seed=seed):
                other = without_seed(self.run_finished(seed))
                self.assertEqual(other[0], one[0])
                self.assertEqual(other[1], one[1])


if __name__ == "__main__":
    unittest.main()
