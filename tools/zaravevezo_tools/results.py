"""Reader of the program's results file.

The file is read line by line against its fixed layout: the notice, the
optional settings block and genotype listing, any range diagnostics written
during the chain, then the posterior sections in their fixed order (allele
frequencies, F, individual assignments, population assignments, migration
rates), the likelihood frequencies that are always there and the optional
change counts. A section that the output flags left out is None. Any line
that does not fit the layout stops the reading with its line number.

Numbers are kept as the text the program wrote (checked to be numbers), so
that tables repeat them digit for digit.

A run that was interrupted ends its results file with the line "The run was
interrupted at iteration N after K samples."; the reader keeps N and K, and a
file of such a run that does not fit the layout is reported as interrupted
rather than as broken.
"""
import math
import re

from .errors import InputError, InterruptedRunError
from .genotype_data import read_text_lines

NOTICE = ("NOTE: THIS PROGRAM ESTIMATES MIGRATION RATES BETWEEN POPULATIONS ONLY IN THE INSTANCE WHERE NO "
          "FIRST GENERATION MIGRANTS ARE SAMPLED.  IF FIRST GENERATION MIGRANTS EXIST IN YOUR SAMPLE, YOU "
          "SHOULD BE USING TARNWICK+")
SETTINGS_HEADING = "************** USER-DEFINED SETTINGS **************"
LISTING_HEADING = "Individual     sampled pop     allele11, allele12 etc."
ALLELE_HEADING = "************** ALLELE FREQUENCIES **************"
F_HEADING = "************** F FREQUENCIES **************"
INDIVIDUAL_HEADING = "************** INDIVIDUAL ASSIGNMENTS **************"
POPULATION_HEADING = "************** POPULATION ASSIGNMENT SUMMARIES **************"
MIGRATION_HEADING = "************** MIGRATION RATES **************"
LIKELIHOOD_HEADING = "******************** LIKELIHOOD FREQUENCIES *********************"
CHANGES_HEADING = "************** NUMBER OF CHANGES **************"
LIKELIHOOD_LABELS = ("(M,t|m)", "(X|S;M,t,F,p)")
LIKELIHOOD_BINS = 20

NAME = r"([^ \t]*)"
NUMBER = r"(\S+)"
COUNT = r"(-?\d+)"


def line_pattern(text):
    """A whole-line pattern; NAME, NUMBER and COUNT stand for their groups."""
    return re.compile(text.replace("NAME", NAME).replace("NUMBER", NUMBER).replace("COUNT", COUNT))


ITERATIONS = line_pattern(r"number of iterations is COUNT, of which COUNT are burnin, "
                          r"and the sampling frequency is COUNT")
STEP_SIZE = {name: line_pattern(r"%s \(%s\) is COUNT" % (name, what))
             for name, what in (("deltap", "allele freq"), ("deltam", "mig rate"), ("deltaF", "inbreeding"))}
SEED = line_pattern(r"initial value of idum is COUNT")
LISTED_INDIVIDUAL = re.compile(r"([^\t]*)\t([^\t]*)\t(.*)")
LISTED_GENOTYPE = re.compile(r"([^ \t]*), ([^ \t]*)      ")

# First line of each range diagnostic -> (the lines that must follow, a line that may repeat after them)
DIAGNOSTIC_STARTS = {
    "pmat is not bound between 0 and 1.": ([], None),
    "Fvalue is not bound between -1 and 1.": ([line_pattern(r"  population COUNT has an Fvalue of NUMBER")], None),
    "migmat is not bound between 0 and 1.": ([re.compile(r"Values for the faulty migration rates:"),
                                              line_pattern(r"Migration into COUNT")],
                                             line_pattern(r"Rate from population COUNT is NUMBER")),
}

FOR_POPULATION = line_pattern(r"for population NAME")
FOR_LOCUS = line_pattern(r"for locus NAME")
ALLELE_BIN = line_pattern(r"allele NAME occured between NUMBER and NUMBER, COUNT times")
ALLELE_MEAN = line_pattern(r"mean for distribution of allele NAME is NUMBER and the sd is NUMBER")
F_POPULATION = line_pattern(r"F values for population NAME: ")
F_BIN = line_pattern(r"F occurred between NUMBER and NUMBER, COUNT times")
F_MEAN = line_pattern(r"F mean value for population COUNT is NUMBER and the sd is NUMBER")
FOR_INDIVIDUAL = line_pattern(r"results for individual NAME")
ASSIGNED_BY_NUMBER = line_pattern(r"# of times assigned to pop COUNT at time COUNT is COUNT")
MISSING_AT = line_pattern(r"individual NAME has missing data at locus NAME")
IMPUTED = line_pattern(r"Allele NAME was chosen COUNT times\.")
FOR_SAMPLED_POPULATION = line_pattern(r"Results for populaton NAME:")
ASSIGNED_BY_NAME = line_pattern(r"# of times assigned to pop NAME at time COUNT is COUNT")
MIGRATION_INTO = line_pattern(r"The migration rates into population NAME")
MIGRATION_FROM = line_pattern(r"   From population NAME")
MIGRATION_BIN = line_pattern(r"This migration rate was between NUMBER and NUMBER, COUNT times")
MIGRATION_MEAN = line_pattern(r"mean for this distribution is NUMBER, with a standard deviation of NUMBER")
LIKELIHOOD_BIN = line_pattern(r"Occurred between NUMBER and NUMBER, COUNT times")
INTERRUPTED = line_pattern(r"The run was interrupted at iteration COUNT after COUNT samples\.")
CHANGED = {name: line_pattern(r"%s was changed COUNT times\." % name) for name in ("P", "F", "m")}


class Bin:
    def __init__(self, lower, upper, count):
        self.lower, self.upper, self.count = lower, upper, count


class Estimate:
    """A posterior mean and standard deviation, with the 0.05-interval bins when written."""

    def __init__(self, mean, sd, bins):
        self.mean, self.sd, self.bins = mean, sd, bins


class Results:
    def __init__(self, path):
        self.path = path
        self.settings = None            # dict of the run parameters, when written
        self.loci = None                # locus names of the genotype listing
        self.listing = None             # [[(individual, population), ...] for each population 1, 2, ...]
        self.diagnostics = []           # (line number, text) of each range diagnostic
        self.allele_frequencies = None  # [(population, locus, allele, Estimate)]
        self.inbreeding = None          # [(population, Estimate)]
        self.individuals = None         # [(individual, [(ancestry number, generation, count, line)],
                                        #   [(locus, [(allele, count)])], line)]
        self.population_assignments = None  # [(sampled, [(ancestry, generation, count)])]
        self.migration = None           # [(into, from, Estimate)]
        self.likelihoods = None         # [(label, [Bin])] for (M,t|m) and (X|S;M,t,F,p)
        self.changes = None             # [("P", count), ("F", count), ("m", count)]
        self.interrupted = None         # (last iteration, samples) of an interrupted run

    def estimates(self):
        """Every posterior mean and sd by parameter: keys ("p", population, locus, allele),
        ("F", population) and ("m", source, receiving)."""
        found = {}
        for population, locus, allele, estimate in self.allele_frequencies or ():
            found[("p", population, locus, allele)] = estimate
        for population, estimate in self.inbreeding or ():
            found[("F", population)] = estimate
        for into, source, estimate in self.migration or ():
            found[("m", source, into)] = estimate
        return found

    def change_counts(self):
        """Accepted proposals by move: {"P": n, "F": n, "m": n}, or None when not written."""
        return dict(self.changes) if self.changes is not None else None


class Lines:
    """A cursor over the lines of a file that knows where it is."""

    def __init__(self, path, lines):
        self.path, self.lines, self.index = path, lines, 0

    def peek(self, ahead=0):
        position = self.index + ahead
        return self.lines[position] if position < len(self.lines) else None

    def number(self):
        return self.index + 1

    def fail(self, expected):
        found = self.peek()
        if found is None:
            raise InputError(self.path, self.number(), "the file ends where %s should follow" % expected)
        raise InputError(self.path, self.number(), "expected %s, found %r" % (expected, found))

    def take(self, pattern):
        """The match of the current line against pattern (then moves on), or None."""
        line = self.peek()
        match = pattern.fullmatch(line) if line is not None else None
        if match:
            self.index += 1
        return match

    def expect(self, pattern, expected):
        match = self.take(pattern)
        if match is None:
            self.fail(expected)
        return match

    def take_text(self, text):
        if self.peek() == text:
            self.index += 1
            return True
        return False

    def expect_text(self, text, expected=None):
        if not self.take_text(text):
            self.fail(expected or ("an empty line" if text == "" else repr(text)))

    def number_at(self, text, line):
        """text checked to be a number written by the program; line is where it stands."""
        try:
            value = float(text)
        except ValueError:
            raise InputError(self.path, line, "%r is not a number" % text) from None
        if math.isnan(value):
            return "NaN"
        if math.isinf(value):
            return "Inf" if value > 0 else "-Inf"
        return text


def interruption(text_lines):
    """(N, K) of the line that marks an interrupted run, when the file holds it."""
    for line in reversed(text_lines):
        match = INTERRUPTED.fullmatch(line)
        if match:
            return int(match.group(1)), int(match.group(2))
        if line != "":
            break
    return None


def read_results(path):
    return results_from_lines(path, read_text_lines(path))


def results_from_lines(path, text_lines):
    """The results file of the given lines; path names it in errors."""
    stopped = interruption(text_lines)
    try:
        return read_layout(path, text_lines, stopped)
    except InputError as error:
        if stopped is None:
            raise
        raise InterruptedRunError(path, error.line, "the run was interrupted at iteration %d after %d samples, "
                                  "and its results file does not hold what is needed: %s"
                                  % (stopped + (error.message,))) from None


def read_layout(path, text_lines, stopped):
    lines = Lines(path, text_lines)
    results = Results(path)
    results.interrupted = stopped
    lines.expect_text(NOTICE, "the notice that begins a results file")
    for _ in range(3):
        lines.expect_text("")
    if lines.take_text(SETTINGS_HEADING):
        read_settings(lines, results)
    if lines.take_text("Loci are:"):
        read_listing(lines, results)
    read_diagnostics(lines, results)
    sections = ((ALLELE_HEADING, read_allele_frequencies), (F_HEADING, read_inbreeding),
                (INDIVIDUAL_HEADING, read_individuals), (POPULATION_HEADING, read_population_assignments),
                (MIGRATION_HEADING, read_migration))
    for heading, read in sections:
        if lines.take_text(heading):
            read(lines, results)
    read_likelihoods(lines, results)
    if lines.take_text(CHANGES_HEADING):
        results.changes = []
        for name, pattern in CHANGED.items():
            results.changes.append((name, int(lines.expect(pattern, "%r" % (name + " was changed N times.")).group(1))))
    if stopped is not None:
        while lines.take_text(""):
            pass
        lines.expect(INTERRUPTED, "the line that says the run was interrupted")
    if lines.peek() is not None:
        lines.fail("the end of the file")
    return results


def read_settings(lines, results):
    lines.expect_text("")
    lines.expect_text("")
    iterations, burnin, sampling = lines.expect(ITERATIONS, "the line with the number of iterations").groups()
    results.settings = {"iterations": int(iterations), "burnin": int(burnin), "sampling": int(sampling)}
    for name, pattern in STEP_SIZE.items():
        results.settings[name] = int(lines.expect(pattern, "the %s line" % name).group(1))
    results.settings["seed"] = int(lines.expect(SEED, "the line with the initial value of idum").group(1))
    lines.expect_text("")


def read_listing(lines, results):
    names = lines.peek()
    if names is None or (names and not names.endswith("\t")):
        lines.fail("the locus names, each followed by a tab")
    results.loci = names.split("\t")[:-1]
    lines.index += 1
    lines.expect_text("")
    lines.expect_text(LISTING_HEADING, "the heading of the genotype listing")
    results.listing = [[]]
    while True:
        line = lines.peek()
        if line == "" and lines.peek(1) != LIKELIHOOD_HEADING:
            results.listing.append([])  # the empty line that closes a population
            lines.index += 1
            continue
        match = lines.take(LISTED_INDIVIDUAL)
        if match is None:
            break
        individual, population, genotypes = match.groups()
        listed = LISTED_GENOTYPE.findall(genotypes)
        if LISTED_GENOTYPE.sub("", genotypes) != "" or len(listed) > len(results.loci):
            raise InputError(lines.path, lines.number() - 1,
                             "the genotypes of %s are not written as \"allele, allele\" each followed "
                             "by six blanks, one for each locus" % individual)
        results.listing[-1].append((individual, population))
    if results.listing.pop():  # the block opened after the last closing line
        lines.fail("the empty line that closes the population")


def read_diagnostics(lines, results):
    while lines.peek() in DIAGNOSTIC_STARTS:
        follow, repeated = DIAGNOSTIC_STARTS[lines.peek()]
        results.diagnostics.append((lines.number(), lines.peek()))
        lines.index += 1
        for pattern in follow:
            lines.expect(pattern, "the next line of the range diagnostic")
        while repeated is not None and lines.take(repeated):
            pass


def read_bins(lines, pattern):
    """The 0.05-interval lines of one value, with the name each one repeats (or None)."""
    bins, names = [], set()
    while True:
        line = lines.number()
        match = lines.take(pattern)
        if match is None:
            return bins, names
        groups = match.groups()
        if len(groups) == 4:
            names.add(groups[0])
            groups = groups[1:]
        lower, upper, count = groups
        bins.append(Bin(lines.number_at(lower, line), lines.number_at(upper, line), int(count)))


def read_estimate(lines, bin_pattern, mean_pattern, expected):
    """Optional bins, then the mean line; returns the Estimate and the mean line's other groups."""
    bins, bin_names = read_bins(lines, bin_pattern)
    line = lines.number()
    groups = lines.expect(mean_pattern, expected).groups()
    *names, mean, sd = groups
    if bin_names and bin_names != set(names):
        raise InputError(lines.path, line, "the mean line names %s, the 0.05-interval lines before it %s"
                         % (", ".join(names), ", ".join(sorted(bin_names))))
    return Estimate(lines.number_at(mean, line), lines.number_at(sd, line), bins), names


def read_allele_frequencies(lines, results):
    results.allele_frequencies = []
    while True:
        population = lines.take(FOR_POPULATION)
        if population is None:
            return
        while True:
            locus = lines.take(FOR_LOCUS)
            if locus is None:
                break
            while lines.peek() != "":
                estimate, (allele,) = read_estimate(lines, ALLELE_BIN, ALLELE_MEAN,
                                                    "an allele's mean line or an empty line")
                results.allele_frequencies.append((population.group(1), locus.group(1), allele, estimate))
            lines.expect_text("")
        lines.expect_text("", "\"for locus NAME\" or the empty line that closes the population")


def read_inbreeding(lines, results):
    results.inbreeding = []
    while True:
        population = lines.take(F_POPULATION)
        if population is None:
            return
        line = lines.number()
        estimate, (number,) = read_estimate(lines, F_BIN, F_MEAN, "the F mean line")
        if int(number) != len(results.inbreeding) + 1:
            raise InputError(lines.path, line + len(estimate.bins), "the F mean line of population %s "
                             "gives number %s; it is population %d" % (population.group(1), number,
                                                                      len(results.inbreeding) + 1))
        results.inbreeding.append((population.group(1), estimate))
        lines.expect_text("")


def read_individuals(lines, results):
    results.individuals = []
    while True:
        start = lines.number()
        individual = lines.take(FOR_INDIVIDUAL)
        if individual is None:
            return
        name = individual.group(1)
        assignments = []
        while True:
            line = lines.number()
            assigned = lines.take(ASSIGNED_BY_NUMBER)
            if assigned is None:
                break
            assignments.append(tuple(int(x) for x in assigned.groups()) + (line,))
        missing = []
        while True:
            line = lines.number()
            at = lines.take(MISSING_AT)
            if at is None:
                break
            if at.group(1) != name:
                raise InputError(lines.path, line, "missing data of individual %s among the results for "
                                 "individual %s" % (at.group(1), name))
            imputed = []
            while True:
                chosen = lines.take(IMPUTED)
                if chosen is None:
                    break
                imputed.append((chosen.group(1), int(chosen.group(2))))
            missing.append((at.group(2), imputed))
        lines.expect_text("", "an assignment line, a missing-data line or an empty line")
        results.individuals.append((name, assignments, missing, start))


def read_population_assignments(lines, results):
    results.population_assignments = []
    while True:
        sampled = lines.take(FOR_SAMPLED_POPULATION)
        if sampled is None:
            return
        counts = []
        while True:
            assigned = lines.take(ASSIGNED_BY_NAME)
            if assigned is None:
                break
            counts.append((assigned.group(1), int(assigned.group(2)), int(assigned.group(3))))
        lines.expect_text("", "an assignment line or an empty line")
        results.population_assignments.append((sampled.group(1), counts))


def read_migration(lines, results):
    results.migration = []
    while True:
        into = lines.take(MIGRATION_INTO)
        if into is None:
            return
        while True:
            source = lines.take(MIGRATION_FROM)
            if source is None:
                break
            estimate, _ = read_estimate(lines, MIGRATION_BIN, MIGRATION_MEAN, "the migration rate's mean line")
            results.migration.append((into.group(1), source.group(1), estimate))
        lines.expect_text("", "\"   From population NAME\" or an empty line")


def read_likelihoods(lines, results):
    lines.expect_text("", "a section heading or the empty line before the likelihood frequencies")
    lines.expect_text(LIKELIHOOD_HEADING, "the likelihood-frequency heading")
    results.likelihoods = []
    for label in LIKELIHOOD_LABELS:
        lines.expect_text("Log likelihood of " + label)
        bins, _ = read_bins(lines, LIKELIHOOD_BIN)
        if len(bins) != LIKELIHOOD_BINS:
            lines.fail("bin %d of %d of the log likelihood of %s" % (len(bins) + 1, LIKELIHOOD_BINS, label))
        lines.expect_text("")
        results.likelihoods.append((label, bins))
