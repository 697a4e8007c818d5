"""The report of a run folder from synthetic chain folders (results files and traces the
tests write): the verdict from the traces, deviance, acceptance rates, pooled tables, the
individuals, the warnings, the report files, and the readers of traces and interrupted runs."""
import csv
import os
import re
import tempfile
import unittest

import numpy

import chains_fixtures as fx
from zaravevezo_chains.runfolder import load_chain, make_report
from zaravevezo_tools.errors import InputError, InterruptedRunError
from zaravevezo_tools.results import read_results
from zaravevezo_tools.trace import read_trace


def read_tsv(path):
    with open(path, newline="") as stream:
        return list(csv.DictReader(stream, delimiter="\t"))


class RunFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.rng = numpy.random.default_rng(11)
        self.folders = []

    def chain(self, seed, **options):
        folder = os.path.join(self.tmp.name, f"chain-{seed}")
        fx.write_chain_folder(folder, seed, rng=self.rng, **options)
        self.folders.append(folder)
        return folder

    def report(self, threshold=None, plots=False):
        report, stem = make_report(self.tmp.name, self.folders, 1.1, threshold, plots)
        return report, report.analysis, stem

    def text(self, name):
        with open(os.path.join(self.tmp.name, name), encoding="utf-8") as stream:
            return stream.read()


class VerdictTest(RunFolder):
    def test_agreeing_chains_converge(self):
        for seed in (1, 2, 3, 4):
            self.chain(seed, samples=400)
        report, analysis, _ = self.report()
        self.assertTrue(analysis.traced)
        self.assertEqual(analysis.failing, [])
        self.assertRegex(self.text("report.txt").rstrip("\n").split("\n")[-1],
                         r"^Verdict: converged: all 7 parameters that vary have R-hat below 1\.01 ")
        pooled = analysis.migration[("south", "north")]
        self.assertLess(pooled.lower, pooled.median)
        self.assertLess(pooled.median, pooled.upper)
        self.assertAlmostEqual(pooled.mean, 0.05, delta=0.003)

    def test_a_chain_elsewhere_fails_and_is_named(self):
        for seed in (1, 2, 3):
            self.chain(seed, samples=400)
        self.chain(4, samples=400, shift=0.03)
        _, analysis, _ = self.report()
        failing = [fx_key for fx_key, _ in analysis.failing]
        self.assertIn(("m", "south", "north"), failing)
        self.assertIn(("m", "north", "north"), failing)
        self.assertTrue(self.text("report.txt").rstrip("\n").split("\n")[-1].startswith("Verdict: not converged: "))
        self.assertTrue(any(w.startswith("not converged: ") for w in analysis.warnings), analysis.warnings)

    def test_without_traces_the_means_and_sds_decide(self):
        for seed in (1, 2):
            self.chain(seed, trace=False)
        report, analysis, _ = self.report()
        self.assertFalse(analysis.traced)
        self.assertTrue(self.text("report.txt").rstrip("\n").split("\n")[-1].startswith("Verdict: the chains agree"))
        self.assertTrue(any("no trace" in w for w in analysis.warnings))
        self.assertIsNone(analysis.migration[("south", "north")].lower)   # no interval without traces


class ChainsTest(RunFolder):
    def test_deviance_ranks_the_chains(self):
        for seed, loglik in ((1, -905.0), (2, -900.0), (3, -910.0)):
            self.chain(seed, loglik=loglik)
        _, analysis, _ = self.report()
        self.assertEqual([name for name, _ in analysis.deviance], ["chain-2", "chain-1", "chain-3"])
        trace = read_trace(os.path.join(self.tmp.name, "chain-2", "trace.tsv"))
        expected = -2 * trace.column(("logL", "logL_total")).mean()
        self.assertAlmostEqual(dict(analysis.deviance)["chain-2"], expected, places=9)
        rows = read_tsv(os.path.join(self.tmp.name, "report-files", "chains.tsv"))
        self.assertEqual([r["chain"] for r in rows], ["chain-1", "chain-2", "chain-3"])

    def test_acceptance_rates_outside_the_window_are_flagged(self):
        # 11000 iterations: 2200 accepted is 20% (inside), 6700 is 60.9%, 1000 is 9.1%
        self.chain(1, changes=(2200, 6700, 3000))
        self.chain(2, changes=(1000, 4000, 3000))
        _, analysis, _ = self.report()
        rates = dict(analysis.acceptance)
        self.assertAlmostEqual(rates["chain-1"]["P"], 0.2)
        flagged = [w for w in analysis.warnings if w.startswith("acceptance of the ")]
        self.assertEqual(flagged, [
            "acceptance of the allele frequency move outside 20%-60%: 9.09% in chain-2; "
            "zaravevezo-chains tune finds step sizes",
            "acceptance of the F move outside 20%-60%: 60.91% in chain-1; zaravevezo-chains tune finds step sizes"])

    def test_an_interval_over_the_whole_range_is_a_warning(self):
        for seed in (1, 2):
            self.chain(seed, wide=True)
        _, analysis, _ = self.report()
        self.assertTrue(any(w.startswith("m[north->south]: its 95% interval") and "fills most of the range" in w
                            for w in analysis.warnings), analysis.warnings)
        self.assertFalse(any(w.startswith("m[south->north]") for w in analysis.warnings))

    def test_interrupted_and_shorter_chains_are_named(self):
        self.chain(1)
        self.chain(2)
        shorter = self.chain(3)
        with open(os.path.join(shorter, "trace.tsv")) as stream:
            kept = stream.readlines()[:151]
        with open(os.path.join(shorter, "trace.tsv"), "w") as stream:
            stream.writelines(kept)
        self.chain(4, state="interrupted", interrupted=(5432, 89), samples=89)
        report, analysis, _ = self.report()
        self.assertEqual([(c.name, c.reason) for c in report.left_out],
                         [("chain-4", "interrupted at iteration 5432 after 89 samples")])
        self.assertIn("chain-4 was interrupted (interrupted at iteration 5432 after 89 samples); it is left out",
                      analysis.warnings)
        self.assertTrue(any("(chain-1 200, chain-2 200, chain-3 150)" in w for w in analysis.warnings))
        self.assertEqual(analysis.samples, 150)


class IndividualsTest(RunFolder):
    def test_ancestry_probabilities_summed_over_the_chains_and_the_likely_migrants(self):
        self.chain(1)
        self.chain(2, individuals=(("n1", "north", ((1, 0, 200),)), ("n2", "north", ((2, 2, 200),)),
                                   ("s1", "south", ((2, 0, 200),)), ("s2", "south", ((1, 2, 100), (2, 0, 100)))))
        _, analysis, _ = self.report()
        by_name = {i.name: i for i in analysis.individuals}
        self.assertAlmostEqual(by_name["n1"].resident, 380 / 400)
        self.assertAlmostEqual(by_name["n2"].migrant, 360 / 400)
        self.assertEqual(by_name["n2"].likeliest_source(), ("south", 360 / 400))
        self.assertEqual([i.name for i in analysis.migrants()], ["n2", "s2"])   # 0.9, then 0.5 on the threshold
        rows = read_tsv(os.path.join(self.tmp.name, "report-files", "likely_migrant_descendants.tsv"))
        self.assertEqual([(r["individual"], r["likeliest_source"]) for r in rows], [("n2", "south"), ("s2", "north")])
        table = {r["individual"]: r for r in read_tsv(os.path.join(self.tmp.name, "report-files", "individuals.tsv"))}
        self.assertEqual((table["s2"]["resident"], table["s2"]["from_north"], table["s2"]["from_south"]),
                         ("0.5", "0.5", "0"))

    def test_the_threshold_is_an_option(self):
        self.chain(1)
        _, analysis, _ = self.report(threshold=0.6)
        self.assertEqual([i.name for i in analysis.migrants()], ["n2"])


class ReportFilesTest(RunFolder):
    def test_a_second_report_takes_a_new_name_and_leaves_the_first(self):
        self.chain(1)
        self.chain(2)
        self.report()
        first = self.text("report.html")
        _, _, stem = self.report()
        self.assertEqual(stem, "report-2")
        self.assertEqual(self.text("report.html"), first)
        for name in ("report-2.txt", "report-2.tsv", "report-2.html"):
            self.assertTrue(os.path.isfile(os.path.join(self.tmp.name, name)), name)
        self.assertEqual(sorted(os.listdir(os.path.join(self.tmp.name, "report-files"))),
                         sorted(os.listdir(os.path.join(self.tmp.name, "report-2-files"))))

    def test_the_page_holds_everything_it_shows(self):
        self.chain(1)
        self.chain(2)
        self.report(plots=True)
        page = self.text("report.html")
        sources = re.findall(r'(?:src|href)="([^"]*)"', page)
        self.assertTrue(sources)
        self.assertTrue(all(s.startswith("data:image/png;base64,") for s in sources), sources)
        self.assertNotIn("<script", page)
        for heading in ("Warnings", "Data and settings", "Chains", "Migration rates", "Likely migrant descendants",
                        "Diagnostics, worst first"):
            self.assertIn(f"<h2>{heading}</h2>", page)
        self.assertEqual(len(re.findall(r"<img ", page)), 4)   # traces, heat map, densities, ancestry

    def test_files_follow_the_umask(self):
        self.chain(1)
        previous = os.umask(0o027)
        try:
            self.report(plots=True)
        finally:
            os.umask(previous)
        for name in ("report.txt", "report.html", os.path.join("report-files", "individuals.tsv"),
                     os.path.join("report-files", "traces.png")):
            self.assertEqual(os.stat(os.path.join(self.tmp.name, name)).st_mode & 0o777, 0o640, name)


class ReadersTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def write(self, name, text):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        return path

    def test_trace_columns_by_their_fixed_order(self):
        names = ("a->b", "c]d")
        header = ["state", "logL_ancestry", "logL_genotypes", "logL_total"]
        header += [f"m[{s}->{r}]" for r in names for s in names] + [f"F[{p}]" for p in names]
        header += ["p[a->b][L1][142]", "p[c]d][L][1][7]"]
        row = "\t".join(["1000"] + ["%.17g" % (k / 7) for k in range(len(header) - 1)])
        trace = read_trace(self.write("t.tsv", "\t".join(header) + "\n" + row + "\n" + row[:9]))
        self.assertEqual(trace.populations, list(names))
        self.assertEqual(trace.keys[3:7], [("m", "a->b", "a->b"), ("m", "c]d", "a->b"), ("m", "a->b", "c]d"),
                                           ("m", "c]d", "c]d")])
        self.assertEqual(trace.keys[-2:], [("p", "a->b", "L1", "142"), ("p", "c]d", "L][1", "7")])
        self.assertEqual(len(trace), 1)                       # the row cut short is left out
        self.assertEqual(trace.column(("F", "c]d"))[0], 8 / 7)

    def test_broken_traces_are_named_by_line(self):
        good = "state\tlogL_ancestry\tlogL_genotypes\tlogL_total\tm[x->x]\tF[x]\n"
        cases = [("state\tlogL_total\n", 1, "must begin with state, logL_ancestry"),
                 ("state\tlogL_ancestry\tlogL_genotypes\tlogL_total\tF[x]\tm[x->x]\n", 1, "m[SOURCE->RECEIVING]"),
                 (good + "1\t2\t3\t5\t1\n", 2, "5 columns where the header has 6"),
                 (good + "1\t2\t3\t5\t1\tx\n", 2, "not a number")]
        for text, line, words in cases:
            with self.subTest(words):
                with self.assertRaises(InputError) as caught:
                    read_trace(self.write("bad.tsv", text))
                self.assertEqual(caught.exception.line, line)
                self.assertIn(words, str(caught.exception))

    def test_interrupted_results_are_read_or_named_as_interrupted(self):
        text = fx.results_text(*fx.agreeing_means(), interrupted=(777, 12))
        self.assertEqual(read_results(self.write("whole.txt", text)).interrupted, (777, 12))
        cut = text[:text.index("************** MIGRATION RATES")] + \
            "The run was interrupted at iteration 777 after 12 samples.\n"
        with self.assertRaises(InterruptedRunError) as caught:
            read_results(self.write("cut.txt", cut))
        self.assertIn("the run was interrupted at iteration 777 after 12 samples", str(caught.exception))

    def test_a_finished_chain_whose_trace_is_missing_is_left_out(self):
        folder = os.path.join(self.tmp.name, "chain-1")
        fx.write_chain_folder(folder, 1)
        os.remove(os.path.join(folder, "trace.tsv"))
        loaded, _ = load_chain(folder)
        self.assertEqual(loaded.reason, "trace trace.tsv: No such file or directory")


if __name__ == "__main__":
    unittest.main()
