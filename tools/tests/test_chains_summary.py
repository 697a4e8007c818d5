"""R-hat, sample counts, results-file reading, the convergence report and the progress
line of zaravevezo-chains."""

import io
import json
import math
import os
import tempfile
import unittest

import chains_fixtures as fx
from zaravevezo_chains.convergence import Range, isolated_chains, rhat, sampled_range
from zaravevezo_chains.report import ChainResult, LeftOut, build_report, report_text, report_tsv, verdict
from zaravevezo_chains.runfolder import load_chain
from zaravevezo_chains.runner import Progress
from zaravevezo_tools.errors import ConvergenceError, InputError, ParameterError
from zaravevezo_tools.runsettings import RunParameters, sample_count

parse_results = fx.parse_results


class RhatTest(unittest.TestCase):
    def test_hand_computed_values(self):
        # means, sds, n, R-hat worked out by hand from W, B and V
        cases = [
            # W = 0.01, B = 5 * 0.02 = 0.1, V = 0.8 * 0.01 + 0.1 / 5 = 0.028
            ([0.1, 0.3], [0.1, 0.1], 5, math.sqrt(2.8)),
            # W = 1, B = 2/2 * 2 = 2, V = 0.5 + 1 = 1.5
            ([1.0, 2.0, 3.0], [1.0, 1.0, 1.0], 2, math.sqrt(1.5)),
            # W = 0.05, B = 10 * 0.02 = 0.2, V = 0.9 * 0.05 + 0.02 = 0.065
            ([0.2, 0.4], [0.1, 0.3], 10, math.sqrt(1.3)),
            # equal means: B = 0 and R-hat = sqrt((n - 1)/n), below 1
            ([0.5, 0.5, 0.5], [0.2, 0.2, 0.2], 101, math.sqrt(100 / 101)),
        ]
        for means, sds, n, expected in cases:
            with self.subTest(means=means, sds=sds, n=n):
                self.assertAlmostEqual(rhat(means, sds, n), expected, places=12)

    def test_summaries_that_cannot_tell(self):
        cases = [
            ([0.4], [0.1], 100, None),                 # one chain
            ([0.4, 0.6], [0.0, 0.0], 1, None),         # one sample each
            ([0.4, 0.6], [0.1, 0.1], 0, None),         # no sample
            ([0.25, 0.25], [0.0, 0.0], 50, None),      # constant everywhere
            ([0.25, 0.75], [0.0, 0.0], 50, math.inf),  # each chain stuck at its own value
        ]
        for means, sds, n, expected in cases:
            with self.subTest(means=means, sds=sds, n=n):
                self.assertEqual(rhat(means, sds, n), expected)


class SampleCountTest(unittest.TestCase):
    def test_iterations_above_burnin_that_are_multiples_of_sampfreq(self):
        cases = [
            ((3000000, 2000, 999999), 1000),  # the program's defaults
            ((100, 10, 50), 4),               # 60, 70, 80, 90: the burn-in iteration is not sampled
            ((101, 10, 49), 6),               # 50 ... 100
            ((100, -10, 50), 4),              # a negative interval acts as its absolute value
            ((10, 3, -5), 4),                 # 0, 3, 6, 9
            ((100, 10, 99), 0),               # burn-in at numits - 1
            ((0, 10, -1), 0),                 # no iteration
            ((-5, 10, -1), 0),
            ((1, 1, -1), 1),                  # iteration 0 alone
            ((50, 100, -1), 1),               # interval above numits: iteration 0 alone
        ]
        for (numits, sampfreq, burnin), expected in cases:
            with self.subTest(numits=numits, sampfreq=sampfreq, burnin=burnin):
                self.assertEqual(sample_count(numits, sampfreq, burnin), expected)

    def test_interval_of_zero_is_refused(self):
        with self.assertRaises(ParameterError):
            sample_count(100, 0, 10)


class RunParametersTest(unittest.TestCase):
    def test_values_the_dialogue_cannot_carry_are_refused(self):
        cases = {
            "seed 0": dict(seed=0),
            "negative seed": dict(seed=-3),
            "seed beyond 32 bits": dict(seed=2**31),
            "sampling interval 0": dict(sampfreq=0),
            "numits beyond 32 bits": dict(numits=2**31),
            "results name in another folder": dict(results_name="../output.txt"),
            "empty results name": dict(results_name=""),
            "unknown results section": dict(sections=["verbose"]),
        }
        for what, values in cases.items():
            with self.subTest(what):
                with self.assertRaises(ParameterError):
                    RunParameters(**values).check()

    def test_defaults_are_accepted(self):
        RunParameters().check()
        # the command line carries names of any length, blanks included
        RunParameters(seed=2**31 - 1, sampfreq=-5, results_name="my results " + "r" * 300).check()


class ResultsFileTest(unittest.TestCase):
    def parsed(self, **changes):
        alleles, f_values, migration = fx.agreeing_means()
        return parse_results(fx.results_text(alleles, f_values, migration, **changes))

    def test_means_and_sds_of_every_parameter(self):
        summary = self.parsed()
        expected = {
            ("p", "north", "L1", "142"): (0.6, 0.1), ("p", "north", "L1", "150"): (0.4, 0.1),
            ("p", "south", "L1", "142"): (0.3, 0.05), ("p", "south", "L1", "150"): (0.7, 0.05),
            ("F", "north"): (0.1, 0.05), ("F", "south"): (0.2, 0.05),
            # source first, receiving second
            ("m", "north", "north"): (0.9, 0.02), ("m", "south", "north"): (0.1, 0.02),
            ("m", "north", "south"): (0.05, 0.02), ("m", "south", "south"): (0.95, 0.02),
        }
        self.assertEqual({k: (float(e.mean), float(e.sd)) for k, e in summary.estimates().items()}, expected)
        self.assertEqual(summary.estimates()[("m", "north", "south")].mean, "0.05")

    def test_histogram_lines_do_not_change_the_estimates(self):
        def means(summary):
            return {k: (e.mean, e.sd) for k, e in summary.estimates().items()}
        self.assertEqual(means(self.parsed(histogram_lines=True)), means(self.parsed()))

    def test_likelihood_bins_changes_and_settings(self):
        summary = self.parsed(mt_range=(-60.0, -40.0))
        (_, mt_bins), (_, geno_bins) = summary.likelihoods
        self.assertEqual((len(mt_bins), len(geno_bins)), (20, 20))
        self.assertEqual((mt_bins[0].lower, mt_bins[0].upper, mt_bins[0].count), ("-60", "-59", 5))
        self.assertEqual((mt_bins[19].lower, mt_bins[19].upper, mt_bins[19].count), ("-41", "-40", 5))
        self.assertEqual(summary.change_counts(), {"P": 120, "F": 80, "m": 95})
        self.assertEqual([summary.settings[k] for k in ("iterations", "burnin", "sampling", "seed")],
                         [5000, 999, 50, 7])
        self.assertIsNone(summary.interrupted)

    def test_file_cut_before_the_likelihood_section_is_refused(self):
        alleles, f_values, migration = fx.agreeing_means()
        text = fx.results_text(alleles, f_values, migration)
        for cut in ("******************** LIKELIHOOD FREQUENCIES", "Log likelihood of (X|S;M,t,F,p)",
                    "Occurred between -881"):
            with self.subTest(cut=cut):
                with self.assertRaises(InputError):
                    parse_results(text[:text.index(cut)])

    def test_special_values_are_read(self):
        text = fx.results_text(*fx.agreeing_means()).replace(
            "F mean value for population 1 is 0.1 and the sd is 0.05",
            "F mean value for population 1 is -nan and the sd is inf")
        estimate = parse_results(text).estimates()[("F", "north")]
        self.assertTrue(math.isnan(float(estimate.mean)))
        self.assertEqual(float(estimate.sd), math.inf)


class LikelihoodRangeTest(unittest.TestCase):
    def test_range_spans_the_bins_that_count_samples(self):
        bins = [(-10.0 + b, -9.0 + b, count) for b, count in enumerate([0, 3, 0, 2, 0])]
        self.assertEqual(sampled_range(bins), Range(-9.0, -6.0))
        self.assertIsNone(sampled_range([(0.0, 5e-06, 0)] * 20))

    def test_chains_whose_range_overlaps_no_other(self):
        cases = [
            ([Range(0, 2), Range(1, 3), Range(2.5, 4)], []),   # a chain of overlaps
            ([Range(0, 2), Range(1, 3), Range(10, 12)], [2]),
            ([Range(0, 1), Range(5, 6)], [0, 1]),               # two chains apart: both flagged
            ([Range(0, 1), Range(1, 2)], []),                   # touching counts as overlap
            ([Range(0, 1), None, Range(5, 6)], [0, 2]),         # a chain without samples is passed over
            ([Range(0, 1), None], []),
        ]
        for ranges, expected in cases:
            with self.subTest(ranges=ranges):
                self.assertEqual(isolated_chains(ranges), expected)


def chain(name, shift=0.0, mt_range=(-60.0, -40.0), settings=(5000, 999, 50, 7)):
    alleles, f_values, migration = fx.agreeing_means(shift)
    summary = parse_results(fx.results_text(alleles, f_values, migration, mt_range=mt_range))
    numits, burnin, sampfreq, seed = settings
    return ChainResult(name, RunParameters(seed=seed, numits=numits, burnin=burnin, sampfreq=sampfreq),
                       summary)


class ReportTest(unittest.TestCase):
    def test_agreeing_chains(self):
        report = build_report([chain("chain-1"), chain("chain-2"), chain("chain-3")], data_name="x.txt")
        self.assertEqual(report.samples, 80)
        # identical summaries: R-hat = sqrt(79/80) for every parameter
        for row in report.rows:
            self.assertAlmostEqual(row.rhat, math.sqrt(79 / 80), places=12)
            self.assertEqual(row.spread, 0.0)
        self.assertEqual(verdict(report), "Verdict: the chains agree: every R-hat is below 1.1 "
                                          "and the log-likelihood ranges overlap.")

    def test_worst_parameters_come_first(self):
        report = build_report([chain("chain-1"), chain("chain-2", shift=0.1)])
        labels = [row.key for row in report.rows[:2]]
        self.assertEqual(set(labels), {("p", "north", "L1", "142"), ("p", "north", "L1", "150")})
        # means 0.6 and 0.7, sds 0.1, n 80: W = 0.01, B = 80 * 0.005 = 0.4, V = 79/80 * 0.01 + 0.005
        self.assertAlmostEqual(report.rows[0].rhat, math.sqrt((79 / 80 * 0.01 + 0.005) / 0.01), places=12)
        self.assertAlmostEqual(report.rows[0].spread, 0.1, places=12)
        self.assertTrue(verdict(report).startswith(
            "Verdict: the chains do not agree: 2 of 10 parameters have an R-hat of 1.1 or more "
            "(worst p[north,L1,"))

    def test_chain_stuck_elsewhere_is_flagged(self):
        report = build_report([chain("chain-1"), chain("chain-2"), chain("chain-3", mt_range=(-200.0, -180.0))])
        self.assertEqual(report.isolated, [[2], []])
        text = report_text(report)
        self.assertIn("chain-3: its (M,t|m) range overlaps no other chain's", text)
        self.assertIn("the log-likelihood range of chain-3 overlaps no other chain's", verdict(report))

    def test_too_little_to_judge(self):
        one = build_report([chain("chain-1")], [LeftOut("chain-2", "exit status 1")])
        self.assertEqual(verdict(one), "Verdict: cannot judge convergence: fewer than two chains finished.")
        self.assertIn("Left out: chain-2 (exit status 1)", report_text(one))
        none = build_report([], [LeftOut("chain-1", "exit status 1")])
        self.assertIn("(no parameters)", report_text(none))
        unsampled = build_report([chain(n, settings=(100, 99, 10, 1)) for n in ("chain-1", "chain-2")])
        self.assertEqual(verdict(unsampled),
                         "Verdict: cannot judge convergence: each chain took fewer than two samples.")

    def test_chains_of_different_analyses_are_refused(self):
        with self.assertRaises(ConvergenceError) as caught:
            build_report([chain("chain-1"), chain("chain-2", settings=(9000, 999, 50, 8))])
        self.assertIn("(chain-1 80, chain-2 160)", str(caught.exception))

    def test_terminal_form_shows_the_worst_rows(self):
        report = build_report([chain("chain-1"), chain("chain-2", shift=0.1)])
        short = report_text(report, most=3).split("\n")
        self.assertIn("(7 more parameters in report.txt and report.tsv)", short)
        self.assertEqual(sum(line.startswith(("p[", "F[", "m[")) for line in short), 3)

    def test_tsv_has_one_row_per_parameter(self):
        report = build_report([chain("chain-1"), chain("chain-2", shift=0.1)])
        lines = report_tsv(report).rstrip("\n").split("\n")
        self.assertEqual(lines[0].split("\t"), ["parameter", "kind", "population or source",
                                                "locus or receiving", "allele", "mean chain-1",
                                                "mean chain-2", "sd chain-1", "sd chain-2",
                                                "spread", "R-hat"])
        rows = {line.split("\t")[0]: line.split("\t") for line in lines[1:]}
        self.assertEqual(len(rows), 10)
        self.assertEqual(rows["m[south->north]"][1:], ["m", "south", "north", "", "0.1", "0.1",
                                                       "0.02", "0.02", "0", "0.9937"])


class ChainFolderTest(unittest.TestCase):
    def folder(self, state="finished", run_settings=(5000, 999, 50, 7), cut=None):
        folder = os.path.join(self.tmp.name, f"chain-{len(os.listdir(self.tmp.name))}")
        os.makedirs(folder)
        numits, burnin, sampfreq, seed = run_settings
        params = RunParameters(seed=seed, numits=numits, burnin=burnin, sampfreq=sampfreq, trace=False).to_dict()
        with open(os.path.join(folder, "run.json"), "w") as stream:
            json.dump({"params": params, "data": "/data/x.txt", "state": state,
                       "reason": "exit status 1" if state == "failed" else ""}, stream)
        text = fx.results_text(*fx.agreeing_means())
        with open(os.path.join(folder, "output.txt"), "w") as stream:
            stream.write(text[:text.index(cut)] if cut else text)
        return folder

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_only_finished_chains_with_complete_matching_results_are_compared(self):
        cases = [
            ({}, None),
            (dict(state="failed"), "exit status 1"),
            (dict(state="interrupted"), "interrupted"),
            (dict(run_settings=(5000, 999, 50, 8)), "its results file was written with numits, burnin, "
                                                    "sampfreq, seed (5000, 999, 50, 7), not (5000, 999, 50, 8)"),
            (dict(cut="Log likelihood of (X"), "results file output.txt: the file ends where"),
        ]
        for changes, reason in cases:
            with self.subTest(**changes):
                loaded, record = load_chain(self.folder(**changes))
                self.assertEqual(record["data"], "/data/x.txt")
                if reason is None:
                    self.assertIsInstance(loaded, ChainResult)
                else:
                    self.assertIsInstance(loaded, LeftOut)
                    self.assertTrue(loaded.reason.startswith(reason), loaded.reason)

    def test_folder_without_record(self):
        loaded, record = load_chain(self.tmp.name)
        self.assertIsInstance(loaded, LeftOut)
        self.assertIsNone(record)


class StubChain:
    def __init__(self, name, state, share=0.0):
        self.name, self.state, self._share = name, state, share

    def share(self):
        return self._share


class Terminal(io.StringIO):
    def isatty(self):
        return True


class ProgressTest(unittest.TestCase):
    def setUp(self):
        self.chains = [StubChain("chain-1", "running", 0.456), StubChain("chain-2", "finished"),
                       StubChain("chain-3", "failed"), StubChain("chain-4", "waiting")]

    def test_line_per_chain_or_counts_where_it_does_not_fit(self):
        self.assertEqual(Progress.line(self.chains),
                         "chain-1 45%  chain-2 done  chain-3 failed  chain-4 waiting")
        self.assertEqual(Progress.line(self.chains, width=40),
                         "1 running (on average 45%), 1 done, 1 failed, 1 waiting")

    def test_off_a_terminal_each_change_is_a_line_of_its_own(self):
        out = io.StringIO()
        progress = Progress(out)
        progress.update(self.chains[:2])
        progress.update(self.chains[:2])
        self.chains[0]._share = 0.5
        progress.update(self.chains[:2])
        progress.message(["chain-3 failed: exit status 1"])
        progress.end()
        self.assertEqual(out.getvalue(), "chain-1 45%  chain-2 done\nchain-1 50%  chain-2 done\n"
                                         "chain-3 failed: exit status 1\n")

    def test_on_a_terminal_the_line_is_redrawn_in_place(self):
        out = Terminal()
        progress = Progress(out)
        progress.update(self.chains[1:2])
        progress.message(["chain-3 failed: exit status 1"])
        progress.end()
        self.assertEqual(out.getvalue(), "\rchain-2 done\033[K"
                                         "\r\033[Kchain-3 failed: exit status 1\nchain-2 done\n")


if __name__ == "__main__":
    unittest.main()
