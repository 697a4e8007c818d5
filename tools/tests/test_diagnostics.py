"""Rank-normalised split R-hat, bulk and tail ESS and the MCSE on series whose answers are known."""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import numpy  # noqa: E402

from zaravevezo_tools import diagnostics as dg  # noqa: E402


def ar1(rng, rho, chains, samples):
    """Stationary AR(1) series x_t = rho x_t-1 + e_t of unit innovations."""
    noise = rng.standard_normal((chains, samples))
    series = numpy.empty((chains, samples))
    series[:, 0] = noise[:, 0] / math.sqrt(1 - rho * rho)
    for t in range(1, samples):
        series[:, t] = rho * series[:, t - 1] + noise[:, t]
    return series


class Building(unittest.TestCase):
    def test_split_leaves_out_the_middle_sample_of_an_odd_count(self):
        draws = numpy.array([[1.0, 2, 3, 4, 5], [6, 7, 8, 9, 10]])
        self.assertEqual(dg.split_chains(draws).tolist(), [[1, 2], [6, 7], [4, 5], [9, 10]])

    def test_ranks_of_ties_are_averaged_and_scored_by_the_papers_offsets(self):
        draws = numpy.array([[1.0, 2.0], [2.0, 3.0]])
        scores = dg.rank_normalise(draws)
        inverse = dg.NormalDist().inv_cdf
        expected = [[inverse((1 - 0.375) / 4.25), inverse((2.5 - 0.375) / 4.25)],
                    [inverse((2.5 - 0.375) / 4.25), inverse((4 - 0.375) / 4.25)]]
        numpy.testing.assert_allclose(scores, expected, rtol=0, atol=1e-15)

    def test_basic_rhat_by_hand(self):
        # chains [0, 2] and [2, 4]: W = 2, B/n = var(1, 3) = 2, var+ = 1/2 * 2 + 2 = 3
        self.assertAlmostEqual(dg.basic_rhat(numpy.array([[0.0, 2.0], [2.0, 4.0]])), math.sqrt(1.5), places=14)


class KnownAnswers(unittest.TestCase):
    def setUp(self):
        self.rng = numpy.random.default_rng(20210401)

    def test_independent_normal_draws_pass_with_ess_near_the_sample_count(self):
        draws = self.rng.standard_normal((4, 1000))
        summary = dg.summarise(draws)
        self.assertLess(summary.rhat, dg.RHAT_LIMIT)
        self.assertGreaterEqual(summary.rhat, 0.99)
        for size in (summary.bulk_ess, summary.tail_ess):
            self.assertGreater(size, 0.75 * 4000)
            self.assertLess(size, 1.3 * 4000)
        self.assertAlmostEqual(summary.mcse, 1 / math.sqrt(4000), delta=0.2 / math.sqrt(4000))
        self.assertEqual(summary.problems(), [])
        # the interval and median of a standard normal
        self.assertAlmostEqual(summary.lower, -1.96, delta=0.12)
        self.assertAlmostEqual(summary.upper, 1.96, delta=0.12)
        self.assertAlmostEqual(summary.median, 0.0, delta=0.06)

    def test_ar1_series_have_ess_near_n_times_1_minus_rho_over_1_plus_rho(self):
        for rho in (0.5, 0.8, 0.95):
            with self.subTest(rho=rho):
                draws = ar1(self.rng, rho, 4, 5000)
                expected = 20000 * (1 - rho) / (1 + rho)
                summary = dg.summarise(draws)
                self.assertAlmostEqual(summary.bulk_ess / expected, 1.0, delta=0.2)
                mean_ess = dg.effective_sample_size(dg.split_chains(draws))
                self.assertAlmostEqual(mean_ess / expected, 1.0, delta=0.2)
                # MCSE of the mean: the sd of the stationary series over sqrt(ESS)
                sd = 1 / math.sqrt(1 - rho * rho)
                self.assertAlmostEqual(summary.mcse / (sd / math.sqrt(expected)), 1.0, delta=0.15)

    def test_chains_that_disagree_fail(self):
        normal = self.rng.standard_normal
        shifted = normal((4, 1000))
        shifted[3] += 1.0
        wider = normal((4, 1000))
        wider[3] *= 3.0
        drifting = normal((4, 1000)) + numpy.linspace(0, 2, 1000)   # every chain drifts alike
        stuck = normal((4, 1000))
        stuck[2] = 0.0                                               # one chain never moves
        cases = {"one chain shifted by one sd": shifted, "one chain three times as wide": wider,
                 "chains drifting within their samples": drifting, "one chain constant": stuck}
        for what, draws in cases.items():
            with self.subTest(what):
                summary = dg.summarise(draws)
                self.assertGreaterEqual(summary.rhat, dg.RHAT_LIMIT)
                self.assertTrue(any(p.startswith("R-hat") for p in summary.problems()))
        # a different spread does not move the bulk R-hat: only the folded one catches it
        self.assertLess(dg.basic_rhat(dg.rank_normalise(dg.split_chains(wider))), dg.RHAT_LIMIT)

    def test_strongly_autocorrelated_chains_fail_on_ess(self):
        draws = ar1(self.rng, 0.99, 4, 2000)
        problems = dg.summarise(draws).problems()
        self.assertTrue(any(p.startswith("bulk ESS") for p in problems), problems)

    def test_constant_chains(self):
        same = dg.summarise(numpy.full((4, 100), 0.25))
        self.assertIsNone(same.rhat)
        self.assertIsNone(same.bulk_ess)
        self.assertEqual((same.mean, same.lower, same.upper, same.mcse), (0.25, 0.25, 0.25, 0.0))
        self.assertEqual(same.problems(), [])
        apart = dg.summarise(numpy.array([[0.25] * 100, [0.75] * 100]))
        self.assertEqual(apart.rhat, math.inf)
        self.assertIn("R-hat inf", apart.problems())

    def test_values_that_are_not_finite_are_named(self):
        draws = self.rng.standard_normal((2, 50))
        draws[1, 7] = -math.inf
        summary = dg.summarise(draws)
        self.assertEqual(summary.problems(), ["values that are not finite"])


if __name__ == "__main__":
    unittest.main()
