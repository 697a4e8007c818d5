"""What the report says beyond the comparison of posterior means: diagnostics
from the traces, Bayesian deviance, acceptance rates, pooled tables, the
individuals' ancestry and the warnings.

Chains are pooled as they are: the samples of every chain that finished count
alike. Without traces only what the results files hold can be pooled (means
and sds); intervals, medians and ESS need the traces.
"""
import math
from dataclasses import dataclass, field

import numpy

from zaravevezo_tools import diagnostics
from zaravevezo_tools.errors import InputError, error_text
from zaravevezo_tools.genotype_data import read_data_file
from zaravevezo_tools.tables import Table, population_names, sampled_populations, write_table

DEFAULT_MIGRANT_THRESHOLD = 0.5
ACCEPTANCE_WINDOW = (0.20, 0.60)
MOVES = (("P", "allele frequency"), ("F", "F"), ("m", "migration rate"))
# Ranges a migration rate can take: the non-migrant share of a population lies in
# [2/3, 1], so the share of migrants from any one source lies in [0, 1/3].
RESIDENT_RANGE = (2 / 3, 1.0)
MIGRANT_RANGE = (0.0, 1 / 3)
RANGE_FILLED = 0.8   # an interval over this share of its range says the data tell little
PLOTTED_WORST = 4


def label(key):
    kind, *names = key
    if kind == "logL":
        return names[0]
    if kind == "m":
        return f"m[{names[0]}->{names[1]}]"
    return f"{kind}[{']['.join(names)}]"


@dataclass
class Pooled:
    """A parameter over every chain: from the traces, or (None fields) from the results files alone."""
    mean: float
    sd: float
    median: object = None
    lower: object = None
    upper: object = None
    bulk_ess: object = None
    tail_ess: object = None
    rhat: object = None
    mcse: object = None

    @classmethod
    def from_summary(cls, s):
        return cls(s.mean, s.sd, s.median, s.lower, s.upper, s.bulk_ess, s.tail_ess, s.rhat, s.mcse)

    @classmethod
    def from_estimates(cls, estimates):
        """Mean of the chains' means; sd by the law of total variance."""
        means = [float(e.mean) for e in estimates]
        sds = [float(e.sd) for e in estimates]
        mean = sum(means) / len(means)
        variance = sum(s * s for s in sds) / len(sds) + sum((m - mean) ** 2 for m in means) / len(means)
        return cls(mean, math.sqrt(variance))

    def reaches_zero(self):
        """The interval reaches down to (nearly) no migration: its lower end below a tenth of its upper end."""
        return self.lower is not None and self.lower < 0.1 * self.upper


@dataclass
class Individual:
    name: str
    population: str
    samples: int
    resident: float                      # posterior probability of being a resident
    sources: dict                        # source population -> probability of descending from a migrant of it

    @property
    def migrant(self):
        return 1.0 - self.resident if self.samples else 0.0

    def likeliest_source(self):
        if not self.sources:
            return None
        return max(self.sources.items(), key=lambda item: item[1])


@dataclass
class Analysis:
    chains: list
    traced: bool
    threshold: float
    populations: list = field(default_factory=list)
    summaries: list = field(default_factory=list)      # (key, diagnostics.Summary), worst first
    failing: list = field(default_factory=list)        # (key, [problems])
    deviance: list = field(default_factory=list)       # (chain name, D), lowest first
    acceptance: list = field(default_factory=list)     # (chain name, {move: rate or None})
    migration: dict = field(default_factory=dict)      # (source, receiving) -> Pooled
    inbreeding: dict = field(default_factory=dict)     # population -> Pooled
    alleles: list = field(default_factory=list)        # ((population, locus, allele), Pooled)
    individuals: list = field(default_factory=list)
    data: object = None                                # DataFileSummary, when it could be read
    warnings: list = field(default_factory=list)
    verdict: str = ""
    samples: int = 0
    plots: list = field(default_factory=list)   # (caption, path) of each plot drawn

    def migrants(self):
        """The likely migrant descendants, most likely first."""
        found = [i for i in self.individuals if i.samples and i.migrant >= self.threshold]
        return sorted(found, key=lambda i: (-i.migrant, i.name))

    def worst_keys(self, count=PLOTTED_WORST):
        keys = [key for key, _ in self.failing] or [key for key, s in self.summaries if s.rhat is not None]
        return [key for key in keys if key[0] != "logL"][:count]

    def population_sizes(self):
        if self.data is None:
            return {}
        sizes = {}
        for individual, population in self.data.sampled.items():
            sizes[population] = sizes.get(population, 0) + 1
        return sizes

    def write_tables(self, folder, plots=True):
        for table in self.tables():
            write_table(table, folder)
        if self.chains and plots:
            from .reportplots import draw_plots
            self.plots = draw_plots(self, folder)

    def tables(self):
        columns = ["mean", "sd", "median", "lower_2.5%", "upper_97.5%", "bulk_ess", "tail_ess", "rhat", "mcse"]

        def cells(p):
            return [number(v) for v in (p.mean, p.sd, p.median, p.lower, p.upper, p.bulk_ess, p.tail_ess,
                                        p.rhat, p.mcse)]
        tables = [Table("pooled_migration_rates", ["into", "from"] + columns,
                        [[r, s] + cells(p) for (s, r), p in self.migration.items()]),
                  Table("pooled_inbreeding", ["population"] + columns,
                        [[pop] + cells(p) for pop, p in self.inbreeding.items()]),
                  Table("pooled_allele_frequencies", ["population", "locus", "allele"] + columns,
                        [list(key) + cells(p) for key, p in self.alleles])]
        if self.summaries:
            tables.append(Table("diagnostics", ["parameter", "mean", "median", "lower_2.5%", "upper_97.5%",
                                                "rhat", "bulk_ess", "tail_ess", "mcse", "problems"],
                                [[label(key), number(s.mean), number(s.median), number(s.lower),
                                  number(s.upper), number(s.rhat), number(s.bulk_ess), number(s.tail_ess),
                                  number(s.mcse), "; ".join(s.problems())] for key, s in self.summaries]))
        if self.individuals:
            sources = self.populations
            tables.append(Table("individuals", ["individual", "sampled_population", "samples", "resident",
                                                "migrant_descendant"] + ["from_" + s for s in sources],
                                [[i.name, i.population, i.samples, number(i.resident), number(i.migrant)]
                                 + [number(i.sources.get(s, 0.0)) for s in sources] for i in self.individuals]))
            tables.append(Table("likely_migrant_descendants", ["individual", "sampled_population",
                                                               "migrant_descendant", "likeliest_source",
                                                               "probability_of_that_source"],
                                [[i.name, i.population, number(i.migrant)] + migrant_source_cells(i)
                                 for i in self.migrants()]))
        tables.append(Table("chains", ["chain", "deviance", "acceptance_P", "acceptance_F", "acceptance_m"],
                            [[name, number(dict(self.deviance).get(name))]
                             + [number(rates.get(move)) for move, _ in MOVES]
                             for name, rates in self.acceptance]))
        return tables


def estimate_text(key, value):
    """A mean, median or quantile as the report writes it: log-likelihoods to one decimal,
    frequencies, F and rates to four (a rate of 1e-12 reads 0.0000)."""
    return ("%.1f" if key[0] == "logL" else "%.4f") % value


def migrant_source_cells(individual):
    best = individual.likeliest_source()
    return [best[0], number(best[1])] if best else ["", ""]


def number(value):
    if value is None:
        return ""
    if isinstance(value, float) and math.isinf(value):
        return "inf" if value > 0 else "-inf"
    if isinstance(value, (float, numpy.floating)):
        return "%.6g" % value
    return str(value)


def acceptance_rates(chain):
    """Accepted proposals over iterations for each move; None where the count is not written."""
    counts = chain.summary.change_counts() or {}
    iterations = chain.params.numits
    if chain.summary.interrupted:
        iterations = chain.summary.interrupted[0] + 1
    return {move: (counts[move] / iterations if move in counts and iterations > 0 else None) for move, _ in MOVES}


def deviance(trace):
    """Bayesian deviance of one chain: -2 times the mean total log-likelihood of its samples."""
    if len(trace) == 0:
        return None
    return -2.0 * float(trace.column(("logL", "logL_total")).mean())


def _severity(item):
    """Sort key, worst first: parameters that fail, then by R-hat (largest first), then by the
    smaller of their ESS (smallest first); constants last."""
    _, summary = item
    rhat = summary.rhat if summary.rhat is not None and not math.isnan(summary.rhat) else 0.0
    least_ess = min([e for e in (summary.bulk_ess, summary.tail_ess) if e is not None], default=math.inf)
    return (not summary.problems(), -rhat, least_ess)


def analyse(report, data_path, threshold):
    chains = report.chains
    analysis = Analysis(chains, traced=bool(chains) and all(c.trace is not None for c in chains),
                        threshold=threshold)
    if data_path:
        try:
            analysis.data = read_data_file(data_path)
        except (OSError, InputError) as error:
            analysis.warnings.append("the data file could not be read for the individuals' populations: "
                                     + error_text(error))
    analysis.acceptance = [(c.name, acceptance_rates(c)) for c in chains]
    if chains:
        analysis.populations = _populations(chains[0], analysis.data)
    if analysis.traced:
        _trace_diagnostics(analysis, chains)
    _pooled_from_results(analysis, chains)
    _individuals(analysis, chains)
    _warnings(analysis, report)
    return analysis


def _populations(chain, data):
    if chain.trace is not None:
        return list(chain.trace.populations)
    try:
        names = population_names(chain.summary, data)
    except InputError:
        names = None
    return list(names or [])


def _trace_diagnostics(analysis, chains):
    lengths = {c.name: len(c.trace) for c in chains}
    if len(set(lengths.values())) > 1:
        listed = ", ".join(f"{name} {count}" for name, count in lengths.items())
        analysis.warnings.append(f"the traces hold different numbers of samples ({listed}); "
                                 "the diagnostics use the first samples of each, as many as the shortest holds")
    samples = min(lengths.values())
    analysis.samples = samples
    keys = chains[0].trace.keys
    for chain in chains[1:]:
        if chain.trace.keys != keys:
            analysis.warnings.append(f"the trace of {chain.name} has other columns than that of {chains[0].name}; "
                                     "no diagnostics from the traces")
            analysis.traced = False
            return
    if samples == 0:
        analysis.verdict = "Verdict: cannot judge convergence: the chains took no sample."
        return
    values = numpy.stack([c.trace.values[:samples] for c in chains])     # (chains, samples, columns)
    summaries = []
    for index, key in enumerate(keys):
        if key[0] == "logL" and key[1] != "logL_total":
            continue
        summaries.append((key, diagnostics.summarise(values[:, :, index])))
    analysis.summaries = sorted(summaries, key=_severity)
    analysis.failing = [(key, s.problems()) for key, s in analysis.summaries if s.problems()]
    for key, summary in summaries:
        if key[0] == "m":
            analysis.migration[(key[1], key[2])] = Pooled.from_summary(summary)
        elif key[0] == "F":
            analysis.inbreeding[key[1]] = Pooled.from_summary(summary)
        elif key[0] == "p":
            analysis.alleles.append((key[1:], Pooled.from_summary(summary)))
    analysis.deviance = sorted(((c.name, deviance(c.trace)) for c in chains), key=lambda item: item[1])
    analysis.verdict = _trace_verdict(analysis, len(chains))


def _trace_verdict(analysis, count):
    judged = [s for _, s in analysis.summaries if s.rhat is not None]
    limits = (f"R-hat below {diagnostics.RHAT_LIMIT:g} and bulk and tail ESS of at least "
              f"{diagnostics.ESS_PER_CHAIN} per chain")
    if count < 2:
        return f"Verdict: cannot judge convergence from one chain (the rule: {limits})."
    if analysis.samples < 4:
        return "Verdict: cannot judge convergence: fewer than four samples per chain."
    if not analysis.failing:
        return (f"Verdict: converged: all {len(judged)} parameters that vary have {limits}.")
    key, problems = analysis.failing[0]
    return (f"Verdict: not converged: {len(analysis.failing)} of {len(analysis.summaries)} "
            f"parameters do not have {limits}; worst {label(key)}: {', '.join(problems)}.")


def _pooled_from_results(analysis, chains):
    """Means and sds pooled from the results files, for what the traces did not hold."""
    if not chains:
        return
    estimates = [c.summary.estimates() for c in chains]
    common = [key for key in estimates[0] if all(key in e for e in estimates[1:])]
    traced_alleles = {key for key, _ in analysis.alleles}
    for key in common:
        pooled = Pooled.from_estimates([e[key] for e in estimates])
        if key[0] == "m" and (key[1], key[2]) not in analysis.migration:
            analysis.migration[(key[1], key[2])] = pooled
        elif key[0] == "F" and key[1] not in analysis.inbreeding:
            analysis.inbreeding[key[1]] = pooled
        elif key[0] == "p" and key[1:] not in traced_alleles:
            analysis.alleles.append((key[1:], pooled))


def _individuals(analysis, chains):
    """Each individual's ancestry counts summed over the chains."""
    if not chains or any(c.summary.individuals is None for c in chains):
        return
    first = chains[0].summary
    try:
        names = population_names(first, analysis.data)
        sampled = sampled_populations(first, analysis.data)
    except InputError as error:
        analysis.warnings.append(f"no individuals table: {error}")
        return
    if names is None or sampled is None:
        analysis.warnings.append("no individuals table: the results files list no genotypes and the data file "
                                 "could not be read for the individuals' populations")
        return
    totals = {}
    order = []
    for chain in chains:
        for name, assignments, _, _ in chain.summary.individuals:
            if name not in totals:
                totals[name] = {}
                order.append(name)
            for number_, generation, count, _ in assignments:
                cell = (names[number_ - 1] if 1 <= number_ <= len(names) else str(number_), generation)
                totals[name][cell] = totals[name].get(cell, 0) + count
    for name in order:
        home = sampled.get(name, "")
        counts = totals[name]
        total = sum(counts.values())
        resident = sum(n for (pop, generation), n in counts.items() if pop == home and generation == 0)
        sources = {}
        for (pop, generation), n in counts.items():
            if pop != home and total:
                sources[pop] = sources.get(pop, 0.0) + n / total
        analysis.individuals.append(Individual(name, home, total, resident / total if total else 0.0, sources))


def _warnings(analysis, report):
    for chain in report.left_out:
        if chain.interrupted:
            analysis.warnings.append(f"{chain.name} was interrupted ({chain.reason}); it is left out")
        else:
            analysis.warnings.append(f"{chain.name} is left out: {chain.reason}")
    if analysis.traced and analysis.failing:
        rhat = [k for k, problems in analysis.failing if any(p.startswith("R-hat") for p in problems)]
        ess = [k for k, problems in analysis.failing if any("ESS" in p for p in problems)]
        if rhat:
            analysis.warnings.append(f"not converged: {len(rhat)} parameters have an R-hat of "
                                     f"{diagnostics.RHAT_LIMIT:g} or more (worst {label(rhat[0])}); "
                                     "run longer chains or tune the step sizes")
        if ess:
            analysis.warnings.append(f"low ESS: {len(ess)} parameters have a bulk or tail ESS below "
                                     f"{diagnostics.ESS_PER_CHAIN} per chain (worst {label(ess[0])}); "
                                     "more samples are needed for their intervals")
    elif not analysis.traced and report.chains:
        analysis.warnings.append("the chains wrote no trace: the verdict rests on the means and sds of the "
                                 "results files only, and no interval, median or ESS can be given")
    low, high = ACCEPTANCE_WINDOW
    for move, what in MOVES:
        outside = [(name, rates[move]) for name, rates in analysis.acceptance
                   if rates.get(move) is not None and not low <= rates[move] <= high]
        if outside:
            listed = ", ".join(f"{rate:.2%} in {name}" for name, rate in outside)
            analysis.warnings.append(f"acceptance of the {what} move outside {low:.0%}-{high:.0%}: {listed}; "
                                     "zaravevezo-chains tune finds step sizes")
    for (source, receiving), pooled in analysis.migration.items():
        if pooled.lower is None:
            continue
        low_end, high_end = RESIDENT_RANGE if source == receiving else MIGRANT_RANGE
        if pooled.upper - pooled.lower >= RANGE_FILLED * (high_end - low_end):
            analysis.warnings.append(f"m[{source}->{receiving}]: its 95% interval {pooled.lower:.3f}-"
                                     f"{pooled.upper:.3f} fills most of the range a rate can take "
                                     f"({low_end:.3f}-{high_end:.3f}): the data say little about it")
