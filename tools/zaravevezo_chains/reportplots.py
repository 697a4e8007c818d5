"""Plots of the report: traces and rank plots, the migration matrix with its
uncertainty, posterior densities of the migration rates, ancestry bars."""
import os

import numpy

from zaravevezo_tools.diagnostics import average_ranks
from zaravevezo_tools.plots import DPI, distinct_colours, migration_heat_map, pyplot
from zaravevezo_tools.plots import ancestry_bars as plain_ancestry_bars

from .analysis import label

DENSITIES_SHOWN = 12


def draw_plots(analysis, folder):
    """Writes the plots the analysis has data for; returns (title, path) of each."""
    if pyplot is None:
        return []
    plots = []

    def add(title, name, draw, *args):
        path = os.path.join(folder, name)
        draw(*args, path)
        plots.append((title, path))

    if analysis.traced and analysis.samples:
        keys = [("logL", "logL_total")] + analysis.worst_keys()
        add("Traces and rank plots: the total log-likelihood and the worst parameters", "traces.png",
            trace_and_rank_plot, analysis, keys)
    if analysis.migration and analysis.populations:
        add("Migration rates: pooled means; faint cells have an interval that reaches down to (nearly) 0",
            "migration_rates.png", heat_map, analysis)
    if analysis.traced and analysis.samples and analysis.migration:
        add("Posterior densities of the migration rates (the largest off the diagonal)",
            "migration_densities.png", densities, analysis)
    if analysis.individuals:
        add("Ancestry of the sampled individuals, by sampled population", "ancestry.png", ancestry_bars, analysis)
    return plots


def trace_and_rank_plot(analysis, keys, path):
    chains = analysis.chains
    figure, axes = pyplot.subplots(len(keys), 2, figsize=(11, 2.3 * len(keys) + 0.6), squeeze=False,
                                   gridspec_kw={"width_ratios": [2.2, 1]})
    colours = distinct_colours(len(chains))
    samples = analysis.samples
    for row, key in enumerate(keys):
        draws = numpy.stack([c.trace.column(key)[:samples] for c in chains])
        states = chains[0].trace.states[:samples]
        for k, chain in enumerate(chains):
            axes[row][0].plot(states, draws[k], color=colours[k], linewidth=0.7, label=chain.name)
        axes[row][0].set_ylabel(label(key), fontsize=8)
        ranks = average_ranks(draws.ravel()).reshape(draws.shape)
        bins = numpy.linspace(0.5, draws.size + 0.5, 21)
        for k in range(len(chains)):
            counts, _ = numpy.histogram(ranks[k], bins=bins)
            axes[row][1].step(numpy.arange(20), counts, where="mid", color=colours[k], linewidth=1)
        axes[row][1].axhline(samples / 20, color="black", linestyle=":", linewidth=0.8)
        axes[row][1].set_yticks([])
        axes[row][1].set_xticks([])
    axes[0][0].set_title("trace (iteration)", fontsize=9)
    axes[0][1].set_title("ranks of the pooled samples, per chain\n(flat and alike when the chains mix)", fontsize=9)
    axes[0][0].legend(fontsize=7, loc="upper right", ncol=min(len(chains), 4))
    for row in axes:
        row[0].ticklabel_format(axis="x", style="plain", useOffset=False)
    axes[-1][0].set_xlabel("iteration")
    figure.tight_layout()
    figure.savefig(path, dpi=DPI, bbox_inches="tight")
    pyplot.close(figure)


def heat_map(analysis, path):
    pops = analysis.populations
    means, lower, upper = [], [], []
    for source in pops:
        rows = [analysis.migration.get((source, receiving)) for receiving in pops]
        means.append([numpy.nan if p is None else p.mean for p in rows])
        lower.append([None if p is None else p.lower for p in rows])
        upper.append([None if p is None else p.upper for p in rows])
    intervals = None if all(v is None for row in lower for v in row) else (lower, upper)
    counts = analysis.population_sizes()
    names = [f"{p} (n={counts[p]})" if p in counts else p for p in pops]
    migration_heat_map(names, means, path, intervals)


def densities(analysis, path):
    off = [(p.mean, (s, r)) for (s, r), p in analysis.migration.items() if s != r]
    off.sort(reverse=True)
    shown = [key for _, key in off[:DENSITIES_SHOWN]]
    columns = 4
    rows = (len(shown) + columns - 1) // columns
    figure, axes = pyplot.subplots(rows, columns, figsize=(11, 2.2 * rows + 0.5), squeeze=False)
    samples = analysis.samples
    for k, (source, receiving) in enumerate(shown):
        ax = axes[k // columns][k % columns]
        values = numpy.concatenate([c.trace.column(("m", source, receiving))[:samples] for c in analysis.chains])
        ax.hist(values, bins=40, density=True, color="#4c72b0", alpha=0.8)
        pooled = analysis.migration[(source, receiving)]
        for bound in (pooled.lower, pooled.upper):
            ax.axvline(bound, color="black", linestyle=":", linewidth=0.8)
        ax.set_title(f"m[{source}->{receiving}]", fontsize=8)
        ax.tick_params(labelsize=7)
        ax.set_yticks([])
    for k in range(len(shown), rows * columns):
        axes[k // columns][k % columns].axis("off")
    figure.suptitle("Posterior densities, pooled over the chains (dotted: 95% interval)", fontsize=10)
    figure.tight_layout()
    figure.savefig(path, dpi=DPI, bbox_inches="tight")
    pyplot.close(figure)


def ancestry_bars(analysis, path):
    """Each sampled population's mean posterior probabilities of ancestry, residents hatched."""
    pops = analysis.populations or sorted({i.population for i in analysis.individuals})
    shares = {}
    for sampled in pops:
        members = [i for i in analysis.individuals if i.population == sampled]
        shares[sampled] = [(sum(i.resident if ancestry == sampled else i.sources.get(ancestry, 0.0)
                                for i in members) / len(members)) if members else 0.0 for ancestry in pops]
    sizes = {p: sum(i.population == p for i in analysis.individuals) for p in pops}
    plain_ancestry_bars((pops, shares), path, sizes)
