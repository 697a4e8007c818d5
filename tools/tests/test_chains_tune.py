"""zaravevezo-chains tune: the search of each step size on acceptance curves of known shape,
and a short tuning run of the real program on the example data."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import chains_fixtures  # noqa: F401  (puts tools/ on the import path)
from zaravevezo_chains.tune import DEFAULT_MAX_PILOTS, DEFAULT_WINDOW, StepSearch

ROOT = os.environ.get("ZARAVEVEZO_ROOT", os.path.dirname(chains_fixtures.TOOLS))
BIN = os.environ.get("ZARAVEVEZO_BIN", os.path.join(ROOT, "build", "zaravevezo"))
TOOL = os.path.join(ROOT, "tools", "zaravevezo-chains")
EXAMPLE = os.path.join(ROOT, "examples", "example.txt")


def search(curve, start, window=DEFAULT_WINDOW, most=20, largest=300):
    """Runs one step search against rate = curve(step); returns the search and the pilots used."""
    steps = StepSearch(start, window, largest)
    pilots = 0
    while not steps.done and pilots < most:
        pilots += 1
        steps.record(curve(steps.step))
    return steps, pilots


class StepSearchTest(unittest.TestCase):
    CURVES = {
        # acceptance falling with the step as 1 / (1 + (s / c)^a), of various scales and steepness
        "gentle, centred at 20": lambda s: 1 / (1 + (s / 20) ** 1.0),
        "steep, centred at 8": lambda s: 1 / (1 + (s / 8) ** 2.5),
        "centred at 150": lambda s: 1 / (1 + (s / 150) ** 1.5),
        "a narrow band: 3 to 4": lambda s: 1 / (1 + (s / 3.5) ** 6),
        "flat, then a cliff at 40": lambda s: 0.9 if s < 40 else 0.05,
    }

    def test_every_curve_ends_in_the_window_from_1_and_from_300(self):
        for name, curve in self.CURVES.items():
            if name.startswith("flat"):
                continue
            for start in (1, 300):
                with self.subTest(name, start=start):
                    steps, pilots = search(curve, start)
                    self.assertIsNone(steps.stuck)
                    step, rate = steps.best()          # the step chosen is one a pilot measured
                    self.assertEqual(rate, curve(step))
                    self.assertTrue(0.2 <= rate <= 0.6, (step, rate))
                    self.assertLessEqual(pilots, DEFAULT_MAX_PILOTS)

    def test_a_window_no_step_reaches_is_said(self):
        cases = [(lambda s: 0.95, 1, "accepts 95.0% even at the largest step size 300"),
                 (lambda s: 0.01, 300, "accepts 1.0% even at the smallest step size 1"),
                 (lambda s: 0.95, 300, "accepts 95.0% even at the largest step size 33", 33),
                 (self.CURVES["flat, then a cliff at 40"], 1, "no whole step size lies between 39 (accepts "
                                                              "90.0%) and 40 (accepts 5.0%)")]
        for curve, start, words, *largest in cases:
            with self.subTest(words):
                steps, pilots = search(curve, start, largest=(largest or [300])[0])
                self.assertTrue(steps.done)
                self.assertIn(words, steps.stuck)
                self.assertLessEqual(pilots, 12)


class TuneRunTest(unittest.TestCase):
    def run_tune(self, folder, *options):
        return subprocess.run([sys.executable, TOOL, "tune", EXAMPLE, "-o", folder, "--program", BIN,
                               "--pilot-iterations", "3000", *options], capture_output=True, text=True, timeout=120)

    def test_from_large_steps_into_the_window_repeatably(self):
        self.assertTrue(os.access(BIN, os.X_OK), f"the program {BIN} is not built")
        with tempfile.TemporaryDirectory() as tmp:
            first = self.run_tune(os.path.join(tmp, "a"), "--deltap", "300", "--deltam", "300", "--deltaF", "300")
            self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
            self.assertIn("Every acceptance rate lies in 20%-60%.", first.stdout)
            self.assertIn("The migration rate step starts from 33, the largest whose proposals stay in range "
                          "(300 asked)", first.stdout)
            chosen = re.search(r"^Step sizes: --step-allele-freq (\d+) --step-migration (\d+) "
                               r"--step-inbreeding (\d+)$", first.stdout, re.M)
            self.assertIsNotNone(chosen, first.stdout)
            self.assertRegex(first.stdout, r"(?m)^Main run: zaravevezo --seed 1 --step-allele-freq \d+ ")
            pilots = sorted(os.listdir(os.path.join(tmp, "a")))
            self.assertEqual(sorted(os.listdir(os.path.join(tmp, "a", pilots[0]))), ["full", "warm-up"])
            self.assertTrue(os.path.isfile(os.path.join(tmp, "a", pilots[0], "full", "command.sh")))
            again = self.run_tune(os.path.join(tmp, "b"), "--deltap", "300", "--deltam", "300", "--deltaF", "300")

            def table(text):   # the pilots' steps and rates, without their times
                return [line.rsplit("  ", 1)[0] for line in text.split("\n") if re.match(r"\d+  ", line)]
            self.assertEqual(table(again.stdout), table(first.stdout))
            self.assertTrue(os.path.exists(os.path.join(tmp, "a")))
            refused = self.run_tune(os.path.join(tmp, "a"))
            self.assertEqual(refused.returncode, 1)
            self.assertIn("already exists", refused.stderr)


if __name__ == "__main__":
    unittest.main()
