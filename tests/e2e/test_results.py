"""End-to-end checks of the posterior sections of the results file: which sections
appear under which output flags, their order and layout, and numbers that can be
checked by hand from the number of samples the chain took.

Each run types its replies into the two menus and the data-file prompt; the results
file is compared exactly up to the end of the genotype listing, and the rest is
read section by section."""
import unittest

from dialogue import Dialogue, genotype_listing
from harness import SHARED_DATA, run_program

# Two populations, two loci (three and two alleles); a2 has a missing genotype at L2.
DATA = (
    "% two populations, one missing genotype\n"
    "a1 north L1 152 148\n"
    "a1 north L2 10 12\n"
    "a2 north L1 152 152\n"
    "a2 north L2 0 0\n"
    "b1 south L1 148 150\n"
    "b1 south L2 12 12\n"
)
POPULATIONS = ["north", "south"]
LOCI = [("L1", ["152", "148", "150"]), ("L2", ["10", "12"])]
INDIVIDUALS = [("a1", 1), ("a2", 1), ("b1", 2)]  # name and number of the sampled population
MISSING = {"a2": "L2"}
LISTING = genotype_listing(["L1", "L2"], [
    ("north", [("a1", [("152", "148"), ("10", "12")]), ("a2", [("152", "152"), ("10", "10")])]),
    ("south", [("b1", [("148", "150"), ("12", "12")])]),
])

ALLELES = "************** ALLELE FREQUENCIES **************"
FVALUES = "************** F FREQUENCIES **************"
INDIVIDUAL = "************** INDIVIDUAL ASSIGNMENTS **************"
POPULATION = "************** POPULATION ASSIGNMENT SUMMARIES **************"
MIGRATION = "************** MIGRATION RATES **************"
LIKELIHOOD = "******************** LIKELIHOOD FREQUENCIES *********************"
CHANGES = "************** NUMBER OF CHANGES **************"
HEADINGS = [ALLELES, FVALUES, INDIVIDUAL, POPULATION, MIGRATION, LIKELIHOOD, CHANGES]

FLAG_NUMBERS = {"settings": 1, "pdata": 2, "allelepost": 3, "Fpost": 4, "assign": 5, "mdatapost": 6,
                "popassign": 7, "migpost": 8, "nchanges": 9, "Fafinal": 10}


def dialogue(numits, sampfreq=None, burnin=None, data_name="data.txt", **flags):
    """Replies that set the chain lengths and the given output flags."""
    d = Dialogue()
    d.run_turn("2", value=str(numits), numits=numits)
    if sampfreq is not None:
        d.run_turn("3", value=str(sampfreq), sampfreq=sampfreq)
    if burnin is not None:
        d.run_turn("4", value=str(burnin), burnin=burnin)
    d.run_turn("11")
    for name, value in flags.items():
        d.output_turn(str(FLAG_NUMBERS[name]), value=str(value), **{name: value})
    d.output_turn("11")
    d.data_file(data_name)
    return d


def samples_taken(numits, sampfreq, burnin):
    return sum(1 for i in range(numits) if i > burnin and i % sampfreq == 0)


def split_sections(lines):
    """The posterior part as [(heading, lines up to the next heading)]."""
    found = []
    for line in lines:
        if line in HEADINGS:
            found.append((line, []))
        elif found:
            found[-1][1].append(line)
    return found


def blocks(lines, bin_prefix, mean_prefix):
    """Each mean line with the histogram lines that stand right before it."""
    result, bins = [], []
    for line in lines:
        if line.startswith(bin_prefix):
            bins.append(line)
        elif line.startswith(mean_prefix):
            result.append((bins, line))
            bins = []
    return result


def bin_count(line):
    return int(line.rsplit(", ", 1)[1].removesuffix(" times"))


def bin_bounds(line):
    between = line.split(" between ", 1)[1].rsplit(", ", 1)[0]
    low, high = between.split(" and ")
    return float(low), float(high)


def mean_and_sd(line):
    """Mean and sd of "... is M and the sd is S" or "... is M, with a standard deviation of S"."""
    if ", with a standard deviation of " in line:
        head, sd = line.split(", with a standard deviation of ")
    else:
        head, sd = line.split(" and the sd is ")
    return float(head.rsplit(" is ", 1)[1]), float(sd)


def assignment_counts(lines):
    """{individual name: {(population number, generation): count}} from the individual section."""
    counts, name = {}, None
    for line in lines:
        if line.startswith("results for individual "):
            name = line.removeprefix("results for individual ")
            counts[name] = {}
        elif line.startswith("# of times assigned to pop "):
            rest = line.removeprefix("# of times assigned to pop ")
            pop, rest = rest.split(" at time ")
            time, count = rest.split(" is ")
            counts[name][(int(pop), int(time))] = int(count)
    return counts


def migration_means(lines):
    """{(receiving, source): mean} by population names."""
    means, receiving, source = {}, None, None
    for line in lines:
        if line.startswith("The migration rates into population "):
            receiving = line.removeprefix("The migration rates into population ")
        elif line.startswith("   From population "):
            source = line.removeprefix("   From population ")
        elif line.startswith("mean for this distribution is "):
            means[(receiving, source)] = mean_and_sd(line)[0]
    return means


class ResultsCase(unittest.TestCase):
    maxDiff = None

    def run_chain(self, d, files=None):
        """Runs the dialogue; returns the posterior part of the results file as lines."""
        run = run_program(d.stdin, files or {"data.txt": DATA})
        self.assertEqual(run.stderr, d.warnings())
        self.assertEqual(run.status, 0)
        text = run.results.decode()
        prefix = d.results_preamble() + (LISTING if files is None else "")
        self.assertTrue(text.startswith(prefix), "preamble and genotype listing differ")
        return text[len(prefix):]

    def assert_headings(self, posterior, expected):
        self.assertEqual([h for h, _ in split_sections(posterior.split("\n"))], expected)


def no_sample_posterior():
    """The complete posterior part of a run that took no sample, written out line by line."""
    out = [ALLELES]
    for pop in POPULATIONS:
        out.append("for population " + pop)
        for locus, alleles in LOCI:
            out.append("for locus " + locus)
            out += [f"mean for distribution of allele {a} is 0 and the sd is 0" for a in alleles]
            out.append("")
        out.append("")
    out.append(FVALUES)
    for number, pop in enumerate(POPULATIONS, 1):
        out += [f"F values for population {pop}: ", f"F mean value for population {number} is 0 and the sd is 0", ""]
    out.append(INDIVIDUAL)
    for name, _ in INDIVIDUALS:
        out.append("results for individual " + name)
        if name in MISSING:
            locus = MISSING[name]
            out.append(f"individual {name} has missing data at locus {locus}")
            out += [f"Allele {a} was chosen 0 times." for a in dict(LOCI)[locus]]
        out.append("")
    out.append(MIGRATION)
    for receiving in POPULATIONS:
        out.append("The migration rates into population " + receiving)
        for source in POPULATIONS:
            out += ["   From population " + source,
                    "mean for this distribution is 0, with a standard deviation of 0"]
        out.append("")
    bounds = ["0", "5e-06", "1e-05", "1.5e-05", "2e-05", "2.5e-05", "3e-05", "3.5e-05", "4e-05", "4.5e-05",
              "5e-05", "5.5e-05", "6e-05", "6.5e-05", "7e-05", "7.5e-05", "8e-05", "8.5e-05", "9e-05",
              "9.5e-05", "0.0001"]
    out += ["", LIKELIHOOD]
    for label in ("Log likelihood of (M,t|m)", "Log likelihood of (X|S;M,t,F,p)"):
        out.append(label)
        out += [f"Occurred between {bounds[b]} and {bounds[b + 1]}, 0 times" for b in range(20)]
        out.append("")
    out += [CHANGES, "P was changed 0 times.", "F was changed 0 times.", "m was changed 0 times."]
    return "\n".join(out) + "\n"


class NoSample(ResultsCase):
    def test_run_without_iterations_writes_zero_means_and_no_assignment_lines(self):
        posterior = self.run_chain(dialogue(0))
        self.assertEqual(posterior, no_sample_posterior())

    def test_burnin_reaching_the_last_iteration_takes_no_sample(self):
        posterior = self.run_chain(dialogue(40, sampfreq=1, burnin=39, Fafinal=1))
        self.assertNotIn("# of times assigned", posterior)
        lines = posterior.split("\n")
        for bins, mean in blocks(lines, "allele ", "mean for distribution"):
            self.assertEqual(mean_and_sd(mean), (0.0, 0.0))
            self.assertEqual(sum(map(bin_count, bins)), 0)
        self.assertIn("Occurred between 0 and 5e-06, 0 times\n", posterior)


class OneSample(ResultsCase):
    """Three iterations with burn-in 0 and sampling interval 2: only iteration 2 is sampled."""

    @classmethod
    def setUpClass(cls):
        case = cls()
        cls.posterior = case.run_chain(dialogue(3, sampfreq=2, burnin=0, Fafinal=1, popassign=1))
        cls.sections = dict(split_sections(cls.posterior.split("\n")))

    def assert_single_sample_blocks(self, found, bins_each):
        self.assertTrue(found)
        for bins, mean_line in found:
            self.assertEqual(len(bins), bins_each)
            counts = list(map(bin_count, bins))
            self.assertEqual(sorted(counts), [0] * (bins_each - 1) + [1], mean_line)
            mean, sd = mean_and_sd(mean_line)
            self.assertEqual(sd, 0.0)
            low, high = bin_bounds(bins[counts.index(1)])
            self.assertTrue(low <= mean <= high, (low, mean, high))

    def test_every_histogram_holds_the_one_sample_beside_its_mean(self):
        self.assert_single_sample_blocks(
            blocks(self.sections[ALLELES], "allele ", "mean for distribution of allele "), 20)
        self.assert_single_sample_blocks(blocks(self.sections[FVALUES], "F occurred ", "F mean value "), 40)
        self.assert_single_sample_blocks(
            blocks(self.sections[MIGRATION], "This migration rate was ", "mean for this distribution "), 20)

    def test_each_individual_is_assigned_once_and_each_imputed_genotype_counts_two_copies(self):
        counts = assignment_counts(self.sections[INDIVIDUAL])
        self.assertEqual(sorted(counts), sorted(name for name, _ in INDIVIDUALS))
        for name, own in INDIVIDUALS:
            with self.subTest(individual=name):
                [((pop, time), count)] = counts[name].items()
                self.assertEqual(count, 1)
                self.assertEqual(time, 0 if pop == own else 2)
        chosen = [int(line.split(" was chosen ")[1].removesuffix(" times."))
                  for line in self.sections[INDIVIDUAL] if " was chosen " in line]
        self.assertEqual(len(chosen), 2)
        self.assertEqual(sum(chosen), 2)

    def test_population_summaries_add_up_the_individual_assignments(self):
        counts = assignment_counts(self.sections[INDIVIDUAL])
        expected = []
        for s, sampled in enumerate(POPULATIONS, 1):
            expected.append(f"Results for populaton {sampled}:")
            for j, pop in enumerate(POPULATIONS, 1):
                for k in range(3):
                    total = sum(counts[name].get((j, k), 0) for name, own in INDIVIDUALS if own == s)
                    expected.append(f"# of times assigned to pop {pop} at time {k} is {total}")
            expected.append("")
        self.assertEqual(self.sections[POPULATION], expected)

    def test_likelihood_histograms_hold_the_sample_in_the_first_bin(self):
        lines = self.sections[LIKELIHOOD]
        self.assertEqual(lines[0], "Log likelihood of (M,t|m)")
        self.assertEqual(lines[22], "Log likelihood of (X|S;M,t,F,p)")
        for first in (1, 23):
            counts = [bin_count(line) for line in lines[first:first + 20]]
            self.assertEqual(counts, [1] + [0] * 19)
            self.assertEqual(lines[first + 20], "")

    def test_means_of_each_locus_and_each_migration_column_sum_to_one(self):
        means = [mean_and_sd(line)[0] for line in self.sections[ALLELES] if line.startswith("mean for")]
        sizes = [len(alleles) for _, alleles in LOCI] * len(POPULATIONS)
        at = 0
        for size in sizes:
            self.assertAlmostEqual(sum(means[at:at + size]), 1.0, delta=1e-4)
            at += size
        migration = migration_means(self.sections[MIGRATION])
        for receiving in POPULATIONS:
            self.assertAlmostEqual(sum(migration[(receiving, s)] for s in POPULATIONS), 1.0, delta=1e-4)


class Flags(ResultsCase):
    NUMITS, SAMPFREQ, BURNIN = 200, 10, 50

    def run_with(self, **flags):
        return self.run_chain(dialogue(self.NUMITS, sampfreq=self.SAMPFREQ, burnin=self.BURNIN, **flags))

    def test_default_flags_leave_out_population_summaries_and_histogram_lines(self):
        posterior = self.run_with()
        self.assert_headings(posterior, [ALLELES, FVALUES, INDIVIDUAL, MIGRATION, LIKELIHOOD, CHANGES])
        for histogram_line in (" occured between ", "F occurred between ", "This migration rate was between "):
            self.assertNotIn(histogram_line, posterior)
        self.assertIn("individual a2 has missing data at locus L2\nAllele 10 was chosen ", posterior)
        self.assertTrue(posterior.startswith(ALLELES + "\nfor population north\nfor locus L1\n"))
        self.assertIn("mean for distribution of allele 12 is ", posterior)
        self.assertRegex(posterior, r"\n\n\nfor population south\n")

    def test_every_flag_on_counts_each_sample_once_in_every_table(self):
        samples = samples_taken(self.NUMITS, self.SAMPFREQ, self.BURNIN)
        posterior = self.run_with(popassign=1, Fafinal=1)
        self.assert_headings(posterior, [ALLELES, FVALUES, INDIVIDUAL, POPULATION, MIGRATION, LIKELIHOOD, CHANGES])
        sections = dict(split_sections(posterior.split("\n")))
        bounds = r"between \S+ and \S+, \d+ times$"
        tables = [(ALLELES, "allele ", "mean for distribution of allele ",
                   r"^allele \S+ occured " + bounds, 20, 10),
                  (FVALUES, "F occurred ", "F mean value for population ", r"^F occurred " + bounds, 40, 2),
                  (MIGRATION, "This migration rate ", "mean for this distribution is ",
                   r"^This migration rate was " + bounds, 20, 4)]
        for heading, bin_prefix, mean_prefix, bin_form, bins_each, means in tables:
            with self.subTest(section=heading):
                found = blocks(sections[heading], bin_prefix, mean_prefix)
                self.assertEqual(len(found), means)
                for bins, _ in found:
                    self.assertEqual(len(bins), bins_each)
                    for line in bins:
                        self.assertRegex(line, bin_form)
                    self.assertEqual(sum(map(bin_count, bins)), samples)
        for name, counts in assignment_counts(sections[INDIVIDUAL]).items():
            self.assertEqual(sum(counts.values()), samples, name)
        population_counts = [int(line.rsplit(" is ", 1)[1]) for line in sections[POPULATION]
                             if line.startswith("# of times")]
        self.assertEqual(len(population_counts), 2 * 2 * 3)
        self.assertEqual(sum(population_counts), samples * len(INDIVIDUALS))
        chosen = [int(line.split(" was chosen ")[1].removesuffix(" times."))
                  for line in sections[INDIVIDUAL] if " was chosen " in line]
        self.assertEqual(sum(chosen), 2 * samples)
        likelihood = [bin_count(line) for line in sections[LIKELIHOOD] if line.startswith("Occurred")]
        self.assertEqual(len(likelihood), 40)
        self.assertEqual((sum(likelihood[:20]), sum(likelihood[20:])), (samples, samples))
        changes = sections[CHANGES]
        self.assertRegex("\n".join(changes), r"^P was changed \d+ times\.\nF was changed \d+ times\.\n"
                                             r"m was changed \d+ times\.\n$")

    def test_missing_data_lines_need_the_assignment_section(self):
        posterior = self.run_with(assign=0, mdatapost=1)
        self.assert_headings(posterior, [ALLELES, FVALUES, MIGRATION, LIKELIHOOD, CHANGES])
        self.assertNotIn("has missing data", posterior)
        self.assertNotIn("was chosen", posterior)

    def test_assignments_without_missing_data_lines(self):
        posterior = self.run_with(mdatapost=0)
        sections = dict(split_sections(posterior.split("\n")))
        self.assertEqual(len(assignment_counts(sections[INDIVIDUAL])), 3)
        self.assertNotIn("has missing data", posterior)

    def test_flags_off_leave_only_the_likelihood_section(self):
        posterior = self.run_with(allelepost=0, Fpost=2, assign=-1, popassign=2, migpost=0, nchanges=0,
                                  Fafinal=5)
        self.assert_headings(posterior, [LIKELIHOOD])
        self.assertTrue(posterior.startswith("\n" + LIKELIHOOD + "\nLog likelihood of (M,t|m)\n"))
        self.assertTrue(posterior.endswith(" times\n\n"))


class Nancycats(ResultsCase):
    def test_complete_run_has_every_section_and_migration_columns_summing_to_one(self):
        data = SHARED_DATA / "nancycats.txt"
        d = dialogue(4000, sampfreq=20, burnin=1000, data_name="nancycats.txt", pdata=0, popassign=1)
        posterior = self.run_chain(d, {"nancycats.txt": data})
        self.assert_headings(posterior, HEADINGS)
        sections = dict(split_sections(posterior.split("\n")))
        means = migration_means(sections[MIGRATION])
        receiving = sorted({r for r, _ in means})
        self.assertEqual(len(receiving), 17)
        self.assertEqual(len(means), 17 * 17)
        for r in receiving:
            with self.subTest(receiving=r):
                self.assertAlmostEqual(sum(v for (into, _), v in means.items() if into == r), 1.0, delta=1e-4)
        samples = samples_taken(4000, 20, 1000)
        for name, counts in assignment_counts(sections[INDIVIDUAL]).items():
            self.assertEqual(sum(counts.values()), samples, name)


if __name__ == "__main__":
    unittest.main()
