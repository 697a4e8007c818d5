"""zaravevezo-tables: the results files of real runs as tab-separated tables and plots."""
import csv
import importlib.util
import os
import re
import shutil
import tempfile
import unittest

from tooltest import ROOT, SHARED_DATA, needs_program, run_program, run_tool

EXAMPLE = os.path.join(ROOT, "examples", "example.txt")

ALL_TABLES = {"migration_rates", "migration_rate_histograms", "allele_frequencies", "allele_frequency_histograms",
              "inbreeding", "inbreeding_histograms", "individual_assignments", "missing_genotypes",
              "population_assignments", "log_likelihood_histograms", "change_counts"}
DEFAULT_TABLES = ALL_TABLES - {"migration_rate_histograms", "allele_frequency_histograms",
                               "inbreeding_histograms", "population_assignments"}

HAVE_MATPLOTLIB = importlib.util.find_spec("matplotlib") is not None


class Run:
    """One real run of the program on the example data, and the tables made from its results file."""

    def __init__(self, root, name, samples, **parameters):
        self.dir = os.path.join(root, name)
        os.makedirs(self.dir)
        self.screen = run_program(self.dir, EXAMPLE, **parameters)
        self.results = os.path.join(self.dir, "output.txt")
        self.samples = samples

    def tables(self, *options, out="tables"):
        out = os.path.join(self.dir, out)
        done = run_tool("zaravevezo-tables", self.results, "--out", out, *options)
        if done.returncode != 0:
            raise AssertionError(done.stderr)
        return {name[:-4]: read_table(os.path.join(out, name)) for name in os.listdir(out) if name.endswith(".tsv")}


def read_table(path):
    with open(path, newline="") as handle:
        return list(csv.DictReader(handle, delimiter="\t"))


def row(table, **fields):
    """The one row of table whose fields have the given values."""
    found = [r for r in table if all(r[k] == v for k, v in fields.items())]
    if len(found) != 1:
        raise AssertionError("%d rows with %s" % (len(found), fields))
    return found[0]


@needs_program
class RealRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        # Samples are taken at the multiples of the sampling interval above the burn-in:
        # 210, 220, ..., 1990 and 1000, 1020, ..., 2980.
        cls.every_flag = Run(cls.scratch, "every-flag", 179, seed=3, iterations=2000, sampling=10, burnin=200,
                             flags={7: 1, 10: 1})
        cls.defaults = Run(cls.scratch, "defaults", 100, iterations=3000, sampling=20, burnin=999)
        cls.all_tables = cls.every_flag.tables()
        cls.default_tables = cls.defaults.tables()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_tables_hold_the_values_of_the_results_files(self):
        t = self.all_tables
        self.assertEqual(row(t["migration_rates"], into="pop01", **{"from": "pop04"}),
                         {"into": "pop01", "from": "pop04", "mean": "0.143037", "sd": "0.0628953"})
        self.assertEqual(row(t["allele_frequencies"], population="pop01", locus="loc01", allele="168"),
                         {"population": "pop01", "locus": "loc01", "allele": "168",
                          "mean": "0.0589619", "sd": "0.0290344"})
        self.assertEqual(row(t["inbreeding"], population="pop01"),
                         {"population": "pop01", "mean": "0.163687", "sd": "0.0710821"})
        self.assertEqual(t["individual_assignments"][:2], [
            {"individual": "ind0001", "sampled_population": "pop01", "ancestry_population": "pop02",
             "generation": "2", "count": "60", "share": "0.335196"},
            {"individual": "ind0001", "sampled_population": "pop01", "ancestry_population": "pop03",
             "generation": "2", "count": "119", "share": "0.664804"}])
        self.assertEqual([(r["allele"], r["count"]) for r in t["missing_genotypes"][:6]],
                         [("168", "43"), ("176", "47"), ("172", "121"), ("178", "62"), ("174", "33"), ("170", "52")])
        self.assertEqual({r["individual"] + " " + r["locus"] for r in t["missing_genotypes"][:6]}, {"ind0003 loc01"})
        self.assertEqual(t["population_assignments"][:2], [
            {"sampled_population": "pop01", "ancestry_population": "pop01", "generation": "0",
             "count": "1123", "share": "0.209125"},
            {"sampled_population": "pop01", "ancestry_population": "pop01", "generation": "1",
             "count": "0", "share": "0"}])
        self.assertEqual(t["log_likelihood_histograms"][0], {"log_likelihood": "(M,t|m)", "bin": "1",
                                                             "lower": "-36.7033", "upper": "-35.672", "count": "5"})
        self.assertEqual([(r["parameter"], r["accepted"]) for r in t["change_counts"]],
                         [("P", "997"), ("F", "1166"), ("m", "664")])
        self.assertEqual([r["count"] for r in t["allele_frequency_histograms"][:5]], ["30", "144", "0", "0", "5"])
        self.assertEqual(row(t["inbreeding_histograms"], population="pop01", lower="0.15", upper="0.2")["count"], "50")
        self.assertEqual(row(t["migration_rate_histograms"], into="pop01", lower="0", upper="0.05",
                             **{"from": "pop01"})["count"], "0")

        d = self.default_tables
        self.assertEqual([(r["from"], r["mean"], r["sd"]) for r in d["migration_rates"] if r["into"] == "pop03"],
                         [("pop01", "0.0268393", "0.0259417"), ("pop02", "0.0589218", "0.0376433"),
                          ("pop03", "0.802623", "0.0750943"), ("pop04", "0.111616", "0.0349313")])
        self.assertEqual(d["allele_frequencies"][-1], {"population": "pop04", "locus": "loc08", "allele": "184",
                                                       "mean": "0.0574049", "sd": "0.0108616"})
        self.assertEqual(row(d["inbreeding"], population="pop04"),
                         {"population": "pop04", "mean": "0.176428", "sd": "0.0831429"})
        self.assertEqual([(r["ancestry_population"], r["generation"], r["count"], r["share"])
                          for r in d["individual_assignments"] if r["individual"] == "ind0120"],
                         [("pop01", "2", "66", "0.66"), ("pop04", "0", "34", "0.34")])
        self.assertEqual(row(d["missing_genotypes"], individual="ind0093", locus="loc01", allele="172")["count"], "96")
        self.assertEqual(d["log_likelihood_histograms"][-1], {"log_likelihood": "(X|S;M,t,F,p)", "bin": "20",
                                                              "lower": "-3086.36", "upper": "-3068.31", "count": "4"})
        self.assertEqual([r["accepted"] for r in d["change_counts"]], ["1452", "1628", "1045"])

    def test_flags_decide_which_tables_are_written(self):
        self.assertEqual(set(self.all_tables), ALL_TABLES)
        self.assertEqual(set(self.default_tables), DEFAULT_TABLES)

    def test_tables_written_again_say_what_they_replace(self):
        out = os.path.join(self.defaults.dir, "again")
        first = run_tool("zaravevezo-tables", self.defaults.results, "--out", out)
        second = run_tool("zaravevezo-tables", self.defaults.results, "--out", out)
        self.assertNotIn("replacing", first.stderr)
        self.assertIn("warning: %s: replacing %d files written before: " % (out, len(DEFAULT_TABLES)), second.stderr)

    def test_every_migration_column_of_means_sums_to_one(self):
        for run, tables in ((self.every_flag, self.all_tables), (self.defaults, self.default_tables)):
            columns = {}
            for r in tables["migration_rates"]:
                columns.setdefault(r["into"], []).append(float(r["mean"]))
            self.assertEqual(sorted(columns), ["pop01", "pop02", "pop03", "pop04"])
            for into, means in columns.items():
                with self.subTest(run=os.path.basename(run.dir), into=into):
                    self.assertEqual(len(means), 4)
                    self.assertAlmostEqual(sum(means), 1.0, delta=1e-4)

    def test_allele_frequency_means_of_each_population_and_locus_sum_to_one(self):
        for run, tables in ((self.every_flag, self.all_tables), (self.defaults, self.default_tables)):
            sums = {}
            for r in tables["allele_frequencies"]:
                key = (r["population"], r["locus"])
                sums[key] = sums.get(key, 0.0) + float(r["mean"])
            self.assertEqual(len(sums), 4 * 8)
            for key, total in sums.items():
                with self.subTest(run=os.path.basename(run.dir), key=key):
                    self.assertAlmostEqual(total, 1.0, delta=1e-4)

    def test_counts_add_up_to_the_number_of_samples(self):
        for run, tables in ((self.every_flag, self.all_tables), (self.defaults, self.default_tables)):
            with self.subTest(run=os.path.basename(run.dir)):
                per_individual, imputed = {}, {}
                for r in tables["individual_assignments"]:
                    per_individual[r["individual"]] = per_individual.get(r["individual"], 0) + int(r["count"])
                self.assertEqual(len(per_individual), 120)
                self.assertEqual(set(per_individual.values()), {run.samples})
                for r in tables["missing_genotypes"]:
                    key = (r["individual"], r["locus"])
                    imputed[key] = imputed.get(key, 0) + int(r["count"])
                self.assertEqual(set(imputed.values()), {2 * run.samples})
                for label in ("(M,t|m)", "(X|S;M,t,F,p)"):
                    bins = [r for r in tables["log_likelihood_histograms"] if r["log_likelihood"] == label]
                    self.assertEqual([int(r["bin"]) for r in bins], list(range(1, 21)))
                    self.assertEqual(sum(int(r["count"]) for r in bins), run.samples)
        for r in self.all_tables["population_assignments"]:
            self.assertLessEqual(float(r["share"]), 1.0)

    def test_allele_rows_follow_the_alleles_the_program_found(self):
        summary = re.findall(r"(?m)^locus \d+, which is \S+ has (\d+) alleles\.$", self.every_flag.screen)
        counts = [int(n) for n in summary]
        self.assertEqual(len(counts), 8)
        table = self.all_tables["allele_frequencies"]
        self.assertEqual(len(table), 4 * sum(counts))
        histograms = self.all_tables["allele_frequency_histograms"]
        self.assertEqual(len(histograms), 20 * len(table))
        self.assertEqual(len(self.all_tables["inbreeding_histograms"]), 4 * 40)
        self.assertEqual(self.all_tables["inbreeding_histograms"][0]["lower"], "-1")

    def test_sampled_populations_come_from_the_listing_or_the_data_file(self):
        listed = self.all_tables["individual_assignments"]
        sampled = {r["individual"]: r["sampled_population"] for r in listed}
        self.assertEqual(sampled["ind0001"], "pop01")
        self.assertEqual(sampled["ind0120"], "pop04")
        without_listing = Run(self.scratch, "no-listing", 179, seed=3, iterations=2000, sampling=10, burnin=200,
                              flags={2: 0, 7: 1, 10: 1})
        done = run_tool("zaravevezo-tables", without_listing.results, "--out", os.path.join(self.scratch, "x"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("give the data file with --data", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.scratch, "x")))
        self.assertEqual(without_listing.tables("--data", EXAMPLE)["individual_assignments"], listed)

    def test_a_data_file_of_other_populations_is_refused(self):
        cats = os.path.join(SHARED_DATA, "nancycats.txt")
        done = run_tool("zaravevezo-tables", self.every_flag.results, "--data", cats,
                        "--out", os.path.join(self.scratch, "cats"))
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r"^Error: .*names the populations")

    @unittest.skipUnless(HAVE_MATPLOTLIB, "matplotlib is not installed")
    def test_plots_are_written_for_the_sections_present(self):
        out = os.path.join(self.every_flag.dir, "plots")
        done = run_tool("zaravevezo-tables", self.every_flag.results, "--out", out, "--plot")
        self.assertEqual(done.returncode, 0, done.stderr)
        pngs = sorted(name for name in os.listdir(out) if name.endswith(".png"))
        self.assertEqual(pngs, ["ancestry_shares.png", "log_likelihood_histograms.png", "migration_rates.png"])
        for name in pngs:
            with open(os.path.join(out, name), "rb") as handle:
                self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n", name)


@needs_program
class BrokenResultsFiles(unittest.TestCase):
    """A results file that does not follow the layout stops the command at the line that breaks it."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        run = Run(cls.scratch, "run", 16, seed=5, iterations=400, sampling=10, burnin=230, flags={7: 1, 10: 1})
        with open(run.results) as handle:
            cls.lines = handle.read().split("\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def first(self, prefix):
        return next(k for k, line in enumerate(self.lines) if line.startswith(prefix))

    def check(self, lines, line, words):
        path = os.path.join(self.scratch, "broken.txt")
        with open(path, "w") as handle:
            handle.write("\n".join(lines))
        out = os.path.join(self.scratch, "broken-tables")
        done = run_tool("zaravevezo-tables", path, "--out", out)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r"^Error: %s line %d: .*%s" % (re.escape(path), line, re.escape(words)))
        self.assertFalse(os.path.exists(out))

    def test_broken_lines_are_named_by_number(self):
        lines = self.lines
        mean = self.first("mean for distribution of allele")
        f_mean = self.first("F mean value for population 1 ")
        rate = self.first("mean for this distribution is")
        last_bin = self.first("Occurred between")
        assigned = self.first("# of times assigned to pop ")
        cases = [
            ("notice without its empty lines", lines[:1] + lines[4:], 2, "expected an empty line"),
            ("a mean that is no number", lines[:mean] + [re.sub(r" is \S+ and", " is x1 and", lines[mean])]
             + lines[mean + 1:], mean + 1, "'x1' is not a number"),
            ("bins of another allele", lines[:mean] + [lines[mean].replace("allele ", "allele zz", 1)]
             + lines[mean + 1:], mean + 1, "the 0.05-interval lines before it"),
            ("F line of the wrong population",
             lines[:f_mean] + [lines[f_mean].replace("population 1 ", "population 2 ")] + lines[f_mean + 1:],
             f_mean + 1, "gives number 2"),
            ("a migration mean line lost", lines[:rate] + lines[rate + 1:], rate + 1, "the migration rate's mean line"),
            ("a likelihood bin lost", lines[:last_bin] + lines[last_bin + 1:], last_bin + 20, "bin 20 of 20"),
            ("an ancestry population that is not there",
             lines[:assigned] + [re.sub(r"pop \d+ at", "pop 9 at", lines[assigned])] + lines[assigned + 1:],
             assigned + 1, "assigned to population 9 of 4"),
            ("cut short", lines[:rate - 3], rate - 2, "the file ends where"),
            ("a line after the last section", lines[:-1] + ["trailing words", ""], len(lines), "the end of the file"),
        ]
        for label, broken, line, words in cases:
            with self.subTest(label):
                self.check(broken, line, words)

    def test_range_diagnostics_are_passed_over_and_reported(self):
        heading = self.lines.index("************** ALLELE FREQUENCIES **************")
        diagnostic = ["migmat is not bound between 0 and 1.", "Values for the faulty migration rates:",
                      "Migration into 2"] + ["Rate from population %d is 0.5" % k for k in range(1, 5)]
        path = os.path.join(self.scratch, "diagnostics.txt")
        with open(path, "w") as handle:
            handle.write("\n".join(self.lines[:heading] + ["pmat is not bound between 0 and 1."] + diagnostic
                                   + self.lines[heading:]))
        done = run_tool("zaravevezo-tables", path, "--out", os.path.join(self.scratch, "diagnostics"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("2 range diagnostics", done.stderr)
        self.assertIn("line %d" % (heading + 1), done.stderr)


if __name__ == "__main__":
    unittest.main()
