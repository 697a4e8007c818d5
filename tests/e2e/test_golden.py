"""Replays every golden run and compares standard output and results file byte for byte.

GOLDEN_SUBSET=quick restricts the replay to the cases whose case.conf says
"quick = yes" (used for the sanitizer build)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ.get("ZARAVEVEZO_ROOT", "../.."), "tests", "golden"))
import golden  # noqa: E402

BINARY = os.environ["ZARAVEVEZO_BIN"]


def selected_cases():
    names = golden.case_names()
    if os.environ.get("GOLDEN_SUBSET") == "quick":
        names = [n for n in names if golden.read_conf(n).get("quick") == "yes"]
    return names


class GoldenRuns(unittest.TestCase):
    def test_every_golden_run_is_reproduced_byte_for_byte(self):
        names = selected_cases()
        self.assertTrue(names, "no golden cases found")
        for name in names:
            with self.subTest(case=name):
                stdout, results, status = golden.run_case(BINARY, name)
                want_stdout, want_results, want_status = golden.expected(name)
                self.assertEqual(status, want_status)
                self.assertEqual(stdout, want_stdout, "standard output differs")
                self.assertEqual(results or b"", want_results, "results file differs")


if __name__ == "__main__":
    unittest.main()
