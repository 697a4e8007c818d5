"""Reads the parts of a results file that the convergence report compares.

Only the posterior summaries are read: the mean and standard deviation of
every allele frequency, F value and migration rate, the two log-likelihood
histograms and the numbers of accepted changes. The genotype listing and the
range diagnostics are passed over.
"""

import re
from dataclasses import dataclass, field

ALLELE_HEADING = "************** ALLELE FREQUENCIES **************"
F_HEADING = "************** F FREQUENCIES **************"
ASSIGNMENT_HEADING = "************** INDIVIDUAL ASSIGNMENTS **************"
POPULATION_HEADING = "************** POPULATION ASSIGNMENT SUMMARIES **************"
MIGRATION_HEADING = "************** MIGRATION RATES **************"
LIKELIHOOD_HEADING = "******************** LIKELIHOOD FREQUENCIES *********************"
CHANGES_HEADING = "************** NUMBER OF CHANGES **************"
SETTINGS_HEADING = "************** USER-DEFINED SETTINGS **************"

# The two log-likelihoods of the likelihood-frequency section, in file order.
LIKELIHOOD_LABELS = ("Log likelihood of (M,t|m)", "Log likelihood of (X|S;M,t,F,p)")

NAME = r"([^ \t]*)"   # names are runs of characters without blanks or tabs
NUMBER = r"(\S+)"

PATTERNS = {
    "population": re.compile(rf"for population {NAME}$"),
    "locus": re.compile(rf"for locus {NAME}$"),
    "allele": re.compile(rf"mean for distribution of allele {NAME} is {NUMBER} and the sd is {NUMBER}$"),
    "F population": re.compile(rf"F values for population {NAME}: $"),
    "F mean": re.compile(rf"F mean value for population \d+ is {NUMBER} and the sd is {NUMBER}$"),
    "receiving": re.compile(rf"The migration rates into population {NAME}$"),
    "source": re.compile(rf"   From population {NAME}$"),
    "migration": re.compile(rf"mean for this distribution is {NUMBER}, with a standard deviation of {NUMBER}$"),
    "bin": re.compile(rf"Occurred between {NUMBER} and {NUMBER}, (-?\d+) times$"),
    "changes": re.compile(r"(P|F|m) was changed (-?\d+) times\.$"),
    "settings": re.compile(r"number of iterations is (-?\d+), of which (-?\d+) are burnin, "
                           r"and the sampling frequency is (-?\d+)$"),
    "seed": re.compile(r"initial value of idum is (-?\d+)$"),
}

HEADINGS = {ALLELE_HEADING: "alleles", F_HEADING: "F", ASSIGNMENT_HEADING: "other",
            POPULATION_HEADING: "other", MIGRATION_HEADING: "migration",
            LIKELIHOOD_HEADING: "likelihood", CHANGES_HEADING: "changes",
            SETTINGS_HEADING: "settings"}


class ResultsFileError(ValueError):
    """A results file that lacks what the report needs."""


@dataclass
class Estimate:
    mean: float
    sd: float
    mean_text: str   # the mean and sd as the results file writes them
    sd_text: str


@dataclass
class ResultsSummary:
    # key -> Estimate; keys are ("p", population, locus, allele),
    # ("F", population) and ("m", source, receiving).
    estimates: dict = field(default_factory=dict)
    # one list per log-likelihood of (lower bound, upper bound, count) bins
    likelihood_bins: list = field(default_factory=list)
    changes: dict = field(default_factory=dict)
    # (numits, burnin, sampfreq, seed) from the settings block, when written
    settings: tuple = None


def parse_results(text):
    """Parses the text of a results file into a ResultsSummary."""
    summary = ResultsSummary()
    section = None
    names = {}
    seen_likelihood = False
    settings = []
    for line in text.split("\n"):
        if line in HEADINGS:
            section = HEADINGS[line]
            seen_likelihood |= section == "likelihood"
            continue
        if section in ESTIMATE_LINES:
            _estimate_line(section, line, names, summary)
        elif section == "likelihood":
            _likelihood_line(line, summary)
        elif section == "changes":
            match = PATTERNS["changes"].match(line)
            if match:
                summary.changes[match.group(1)] = int(match.group(2))
        elif section == "settings":
            for name in ("settings", "seed"):
                match = PATTERNS[name].match(line)
                if match:
                    settings += [int(value) for value in match.groups()]
    if not seen_likelihood or [len(bins) for bins in summary.likelihood_bins] != [20, 20]:
        raise ResultsFileError("the likelihood-frequency section is missing or incomplete "
                               "(the chain did not write its results to the end)")
    if len(settings) == 4:
        summary.settings = tuple(settings)
    return summary


# Per section: the lines that name what the following means belong to, the
# line of a mean and its sd, and the key of that estimate.
ESTIMATE_LINES = {
    "alleles": (("population", "locus"), "allele",
                lambda names, match: ("p", names.get("population"), names.get("locus"), match.group(1))),
    "F": (("F population",), "F mean", lambda names, match: ("F", names.get("F population"))),
    "migration": (("receiving", "source"), "migration",
                  lambda names, match: ("m", names.get("source"), names.get("receiving"))),
}


def _estimate_line(section, line, names, summary):
    naming, estimate, key_of = ESTIMATE_LINES[section]
    for kind in naming:
        match = PATTERNS[kind].match(line)
        if match:
            names[kind] = match.group(1)
            return
    match = PATTERNS[estimate].match(line)
    if match:
        mean_text, sd_text = match.groups()[-2:]
        summary.estimates[key_of(names, match)] = Estimate(float(mean_text), float(sd_text),
                                                           mean_text, sd_text)


def _likelihood_line(line, summary):
    if line in LIKELIHOOD_LABELS:
        summary.likelihood_bins.append([])
        return
    match = PATTERNS["bin"].match(line)
    if match and summary.likelihood_bins:
        lower, upper, count = match.groups()
        summary.likelihood_bins[-1].append((float(lower), float(upper), int(count)))


def read_results(path):
    with open(path, "rb") as stream:
        return parse_results(stream.read().decode("utf-8", "surrogateescape"))
