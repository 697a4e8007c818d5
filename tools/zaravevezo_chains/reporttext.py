"""The parts of the text report that come from the analysis: settings, chains,
diagnostics from the traces, the migration matrix, likely migrant descendants
and the warnings."""

from zaravevezo_tools.diagnostics import format_value

from .analysis import ACCEPTANCE_WINDOW, MOVES, estimate_text, label


def table(rows):
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    return ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip() for row in rows]


def percent(rate):
    return "-" if rate is None else f"{rate:.1%}"


def flagged(rate):
    low, high = ACCEPTANCE_WINDOW
    return percent(rate) + ("" if rate is None or low <= rate <= high else " !")


def settings_lines(analysis):
    if not analysis.chains:
        return []
    p = analysis.chains[0].params
    lines = ["", f"Settings: iterations {p.numits}, burn-in {p.burnin}, sampling interval {p.sampfreq}, "
                 f"step sizes (hundredths) allele frequency {p.deltap}, migration {p.deltam}, F {p.deltaF}; "
                 f"seeds {', '.join(str(c.params.seed) for c in analysis.chains)}"]
    if analysis.data is not None:
        sizes = analysis.population_sizes()
        lines.append(f"Data: {len(analysis.data.individuals)} individuals in {len(analysis.data.populations)} "
                     f"populations, {len(analysis.data.loci)} loci; individuals per population: "
                     + ", ".join(f"{pop} {sizes.get(pop, 0)}" for pop in analysis.data.populations))
    return lines


def chain_lines(analysis):
    deviance = dict(analysis.deviance)
    low, high = ACCEPTANCE_WINDOW
    header = ["chain", "deviance D"] + [f"accepted: {what}" for _, what in MOVES]
    rows = [header]
    ranked = [name for name, _ in analysis.deviance] or [name for name, _ in analysis.acceptance]
    rates = dict(analysis.acceptance)
    for name in ranked:
        rows.append([name, format_value(deviance.get(name), 2)] + [flagged(rates[name].get(m)) for m, _ in MOVES])
    lines = ["", f"Chains (lowest Bayesian deviance first, D = -2 x mean total log-likelihood; "
                 f"acceptance rates outside {low:.0%}-{high:.0%} marked !):"]
    return lines + table(rows)


def diagnostic_lines(analysis, most):
    if not analysis.summaries:
        return []
    shown = analysis.summaries if most is None else analysis.summaries[:most]
    rows = [["parameter", "mean", "median", "2.5%", "97.5%", "R-hat", "bulk ESS", "tail ESS", "MCSE", ""]]
    for key, s in shown:
        rows.append([label(key)] + [estimate_text(key, v) for v in (s.mean, s.median, s.lower, s.upper)] + [
                     format_value(s.rhat, 3), format_value(s.bulk_ess, 0), format_value(s.tail_ess, 0),
                     f"{s.mcse:.2g}" if s.mcse is not None else "-", ", ".join(s.problems())])
    lines = ["", f"Diagnostics from the traces ({analysis.samples} samples per chain), worst first:"]
    lines += table(rows)
    if len(shown) < len(analysis.summaries):
        lines.append(f"({len(analysis.summaries) - len(shown)} more in report.txt and the diagnostics table)")
    return lines


def matrix_lines(analysis):
    if not analysis.migration or not analysis.populations:
        return []
    pops = analysis.populations
    rows = [["from \\ into"] + pops]
    for source in pops:
        row = [source]
        for receiving in pops:
            p = analysis.migration.get((source, receiving))
            if p is None:
                row.append("-")
            elif p.lower is None:
                row.append(f"{p.mean:.3f}")
            else:
                row.append(f"{p.mean:.3f} [{p.lower:.3f},{p.upper:.3f}]")
        rows.append(row)
    note = "mean [95% interval]" if any(p.lower is not None for p in analysis.migration.values()) else "mean"
    return ["", f"Migration rates, pooled over the chains ({note}); rows: source, columns: receiving "
                "population; the diagonal is the share of non-migrants:"] + table(rows)


def migrant_lines(analysis):
    if not analysis.individuals:
        return []
    found = analysis.migrants()
    lines = ["", f"Likely migrant descendants (posterior probability at least {analysis.threshold:g}): "
                 f"{len(found)} of {len(analysis.individuals)} individuals"]
    if found:
        rows = [["individual", "sampled in", "P(migrant descendant)", "likeliest source", "P(that source)"]]
        for i in found:
            source, probability = i.likeliest_source()
            rows.append([i.name, i.population, f"{i.migrant:.3f}", source, f"{probability:.3f}"])
        lines += table(rows)
    return lines


def warning_lines(analysis):
    if not analysis.warnings:
        return ["", "Warnings: none."]
    return ["", "Warnings:"] + ["- " + w for w in analysis.warnings]


def analysis_lines(analysis, most=None):
    lines = settings_lines(analysis)
    if analysis.chains:
        lines += chain_lines(analysis)
    lines += diagnostic_lines(analysis, most) + matrix_lines(analysis) + migrant_lines(analysis)
    return lines + warning_lines(analysis)
