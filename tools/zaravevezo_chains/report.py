"""The convergence report: posterior means side by side, R-hat, log-likelihood ranges."""

import math
from dataclasses import dataclass, field

from zaravevezo_tools.errors import ConvergenceError
from zaravevezo_tools.results import LIKELIHOOD_LABELS
from zaravevezo_tools.runsettings import sample_count

from .convergence import isolated_chains, rhat, sampled_range, spread

DEFAULT_RHAT_LIMIT = 1.1
TERMINAL_ROWS = 10
LIKELIHOOD_SHORT = LIKELIHOOD_LABELS


@dataclass
class ChainResult:
    name: str
    params: object       # RunParameters
    summary: object      # Results, from the shared reader of results files
    trace: object = None  # Trace, when the chain wrote one


@dataclass
class LeftOut:
    name: str
    reason: str
    interrupted: bool = False


@dataclass
class Row:
    key: tuple
    means: list
    mean_texts: list
    sd_texts: list
    sds: list
    spread: float
    rhat: object       # float, math.inf or None


@dataclass
class Report:
    chains: list
    left_out: list
    samples: int = 0
    rows: list = field(default_factory=list)
    # per log-likelihood: the chains' ranges (None where no sample) and the
    # indices of the chains whose range overlaps no other chain's
    ranges: list = field(default_factory=list)
    isolated: list = field(default_factory=list)
    limit: float = DEFAULT_RHAT_LIMIT
    data_name: str = ""
    analysis: object = None   # analysis.Analysis, when made


def label(key):
    kind, *names = key
    if kind == "m":
        return f"m[{names[0]}->{names[1]}]"
    return f"{kind}[{','.join(names)}]"


def _severity(row):
    """Sort key: infinite R-hat first, then the largest, then those without one."""
    if row.rhat is None:
        return (2, 0.0, -row.spread)
    if math.isinf(row.rhat):
        return (0, 0.0, -row.spread)
    return (1, -row.rhat, -row.spread)


def _common_samples(chains):
    counts = {c.name: sample_count(c.params.numits, c.params.sampfreq, c.params.burnin) for c in chains}
    if len(set(counts.values())) > 1:
        listed = ", ".join(f"{name} {count}" for name, count in counts.items())
        raise ConvergenceError(f"the chains took different numbers of samples ({listed}): their run "
                               "parameters differ; compare chains of one analysis")
    return next(iter(counts.values()), 0)


def _common_keys(chains):
    keys = list(chains[0].summary.estimates()) if chains else []
    for chain in chains[1:]:
        if set(chain.summary.estimates()) != set(keys):
            raise ConvergenceError(f"{chain.name} reports other parameters than {chains[0].name} "
                                   "(other data or other output flags)")
    return keys


def build_report(chains, left_out=(), limit=DEFAULT_RHAT_LIMIT, data_name=""):
    report = Report(list(chains), list(left_out), limit=limit, data_name=data_name)
    report.samples = _common_samples(chains)
    for key in _common_keys(chains):
        estimates = [c.summary.estimates()[key] for c in chains]
        means = [float(e.mean) for e in estimates]
        sds = [float(e.sd) for e in estimates]
        report.rows.append(Row(key, means, [e.mean for e in estimates],
                               [e.sd for e in estimates], sds,
                               spread(means), rhat(means, sds, report.samples)))
    report.rows.sort(key=_severity)
    for which in range(len(LIKELIHOOD_LABELS)):
        ranges = [sampled_range([(float(b.lower), float(b.upper), b.count)
                                 for b in c.summary.likelihoods[which][1]]) for c in chains]
        report.ranges.append(ranges)
        report.isolated.append(isolated_chains(ranges))
    return report


def is_poor(row, limit):
    return row.rhat is not None and row.rhat >= limit


def format_rhat(value):
    if value is None:
        return "-"
    return "inf" if math.isinf(value) else f"{value:.4f}"


def format_number(value):
    return f"{value:.6g}"


def verdict(report):
    """The verdict from the traces where every chain wrote one, else from the means and sds."""
    if report.analysis is not None and report.analysis.traced and report.analysis.verdict:
        return report.analysis.verdict
    return summary_verdict(report)


def summary_verdict(report):
    if len(report.chains) < 2:
        return "Verdict: cannot judge convergence: fewer than two chains finished."
    if report.samples < 2:
        return "Verdict: cannot judge convergence: each chain took fewer than two samples."
    poor = [row for row in report.rows if is_poor(row, report.limit)]
    stuck = sorted({i for isolated in report.isolated for i in isolated})
    problems = []
    if poor:
        worst = poor[0]
        problems.append(f"{len(poor)} of {len(report.rows)} parameters have an R-hat of "
                        f"{report.limit:g} or more (worst {label(worst.key)}: {format_rhat(worst.rhat)})")
    if stuck:
        names = ", ".join(report.chains[i].name for i in stuck)
        problems.append(f"the log-likelihood range of {names} overlaps no other chain's")
    if not problems:
        return (f"Verdict: the chains agree: every R-hat is below {report.limit:g} "
                "and the log-likelihood ranges overlap.")
    return "Verdict: the chains do not agree: " + "; ".join(problems) + "."


def _table(rows):
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    return ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip()
            for row in rows]


def _header(report):
    names = ", ".join(c.name for c in report.chains) or "none"
    count = len(report.chains)
    lines = [f"Convergence report on {report.data_name or 'the data file'}: "
             f"{count} chain{'' if count == 1 else 's'} ({names})"]
    if report.chains:
        p = report.chains[0].params
        lines.append(f"Samples per chain: {report.samples} (numits {p.numits}, "
                     f"burnin {p.burnin}, sampfreq {p.sampfreq})")
    for chain in report.left_out:
        lines.append(f"Left out: {chain.name} ({chain.reason})")
    return lines


def _parameter_lines(report, most):
    lines = ["", "Posterior means, worst R-hat first (R-hat from each chain's mean, sd and number of samples):"]
    if not report.rows:
        return lines + ["(no parameters)"]
    shown = report.rows if most is None else report.rows[:most]
    cells = [["parameter"] + [c.name for c in report.chains] + ["spread", "R-hat"]]
    for row in shown:
        cells.append([label(row.key)] + row.mean_texts + [format_number(row.spread), format_rhat(row.rhat)])
    lines += _table(cells)
    if len(shown) < len(report.rows):
        lines.append(f"({len(report.rows) - len(shown)} more parameters in report.txt and report.tsv)")
    return lines


def _likelihood_lines(report):
    lines = ["", "Log-likelihood ranges of the sampled states (likelihood-frequency sections):"]
    if not report.chains:
        return lines + ["(no chains)"]
    cells = [["log-likelihood"] + [c.name for c in report.chains]]
    for short, ranges in zip(LIKELIHOOD_SHORT, report.ranges):
        cells.append([short] + ["no samples" if r is None else
                                f"{format_number(r.low)} .. {format_number(r.high)}" for r in ranges])
    lines += _table(cells)
    for short, isolated in zip(LIKELIHOOD_SHORT, report.isolated):
        for i in isolated:
            lines.append(f"{report.chains[i].name}: its {short} range overlaps no other chain's "
                         "(a chain stuck elsewhere?)")
    return lines


def report_text(report, most=None):
    """The report as text; most limits the parameter rows (the terminal's short form)."""
    lines = _header(report)
    if report.analysis is not None:
        from .reporttext import analysis_lines
        lines += analysis_lines(report.analysis, most)
    lines += _parameter_lines(report, most) + _likelihood_lines(report)
    if report.analysis is not None and report.analysis.traced:
        lines += ["", "From the means and sds alone: " + summary_verdict(report)[len("Verdict: "):]]
    lines += ["", verdict(report)]
    return "\n".join(lines) + "\n"


TSV_KEY_COLUMNS = ("parameter", "kind", "population or source", "locus or receiving", "allele")


def report_tsv(report):
    names = [c.name for c in report.chains]
    header = list(TSV_KEY_COLUMNS) + [f"mean {n}" for n in names] + [f"sd {n}" for n in names]
    header += ["spread", "R-hat"]
    lines = ["\t".join(header)]
    for row in report.rows:
        kind, *names_of_key = row.key
        key_cells = [label(row.key), kind] + (names_of_key + ["", "", ""])[:3]
        rhat_cell = "" if row.rhat is None else format_rhat(row.rhat)
        cells = key_cells + row.mean_texts + row.sd_texts
        cells += [format_number(row.spread), rhat_cell]
        lines.append("\t".join(cells))
    return "\n".join(lines) + "\n"
