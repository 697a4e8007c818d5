"""PNG plots of a results file: migration matrix, ancestry shares, log-likelihoods."""
import math

from .errors import UsageError, note

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot
    from matplotlib.colors import ListedColormap
    from matplotlib.patches import Patch
    from matplotlib.ticker import MaxNLocator
except ImportError:  # the tables work without matplotlib
    pyplot = None

DPI = 120


def prepare(results, data):
    """The plots that the results file has data for, as (file name, drawing function)."""
    if pyplot is None:
        raise UsageError("--plot needs matplotlib (Debian's package python3-matplotlib)")
    plots = []
    if results.migration:
        plots.append(("migration_rates.png", lambda path: migration_heat_map(results.migration, path)))
    else:
        note("no migration-rate section in %s: no migration_rates.png" % results.path)
    shares = ancestry_shares(results, data)
    if shares:
        plots.append(("ancestry_shares.png", lambda path: ancestry_bars(shares, path)))
    else:
        note("no assignment section in %s: no ancestry_shares.png" % results.path)
    plots.append(("log_likelihood_histograms.png", lambda path: likelihood_histograms(results.likelihoods, path)))
    return plots


def migration_matrix(migration):
    """Population names and the matrix of mean rates, rows = source, columns = receiving population."""
    names = list(dict.fromkeys(into for into, _, _ in migration))
    index = {name: k for k, name in enumerate(names)}
    matrix = [[math.nan] * len(names) for _ in names]
    for into, source, estimate in migration:
        matrix[index[source]][index[into]] = float(estimate.mean)
    return names, matrix


def migration_heat_map(migration, path):
    names, matrix = migration_matrix(migration)
    n = len(names)
    # The diagonal (non-migrants, near 1) would swamp the colour scale: it is drawn grey, apart.
    off = [[math.nan if q == j else matrix[q][j] for j in range(n)] for q in range(n)]
    top = max([v for row in off for v in row if not math.isnan(v)] + [1e-9])
    size = max(4.5, 0.55 * n + 2.5)
    figure, axes = pyplot.subplots(figsize=(size + 1.2, size))
    image = axes.imshow(off, cmap="YlOrRd", vmin=0, vmax=top)
    axes.imshow([[1.0 if q == j else math.nan for j in range(n)] for q in range(n)],
                cmap=ListedColormap(["#d9d9d9"]), vmin=0, vmax=1)
    font = 10 if n <= 8 else 8 if n <= 19 else 6
    for q in range(n):
        for j in range(n):
            value = matrix[q][j]
            if math.isnan(value):
                continue
            dark = q != j and value > 0.6 * top
            axes.text(j, q, "%.3f" % value, ha="center", va="center", fontsize=font,
                      color="white" if dark else "black", fontstyle="italic" if q == j else "normal")
    axes.set_xticks(range(n), names, rotation=90 if n > 6 else 0)
    axes.set_yticks(range(n), names)
    axes.set_xlabel("receiving population (into)")
    axes.set_ylabel("source population (from)")
    axes.set_title("Posterior mean migration rates\n(grey diagonal: share of non-migrants)")
    bar = figure.colorbar(image, ax=axes, fraction=0.046, pad=0.04)
    bar.set_label("migration rate (off the diagonal)")
    figure.tight_layout()
    figure.savefig(path, dpi=DPI)
    pyplot.close(figure)
    return path


def ancestry_shares(results, data):
    """For each sampled population, the share of samples in each ancestry population."""
    from .tables import population_names, sampled_populations
    counts = {}
    if results.population_assignments:
        for sampled, assigned in results.population_assignments:
            row = counts.setdefault(sampled, {})
            for ancestry, _, count in assigned:
                row[ancestry] = row.get(ancestry, 0) + count
    elif results.individuals:
        names = population_names(results, data)
        sampled = sampled_populations(results, data)
        if names is None or sampled is None:
            return None
        for pop in names:
            counts.setdefault(pop, {})
        for individual, assignments, _, _ in results.individuals:
            row = counts.setdefault(sampled[individual], {})
            for number, _, count, _ in assignments:
                row[names[number - 1]] = row.get(names[number - 1], 0) + count
    else:
        return None
    populations = list(counts)
    shares = {}
    for pop in populations:
        total = sum(counts[pop].values())
        shares[pop] = [counts[pop].get(a, 0) / total if total else 0.0 for a in populations]
    return populations, shares


def ancestry_bars(shares, path):
    populations, share = shares
    n = len(populations)
    colours = pyplot.get_cmap("tab20" if n > 10 else "tab10")
    figure, axes = pyplot.subplots(figsize=(max(6.0, 0.6 * n + 3.5), 4.8))
    bottom = [0.0] * n
    for a, ancestry in enumerate(populations):
        heights = [share[pop][a] for pop in populations]
        bars = axes.bar(range(n), heights, bottom=bottom, color=colours(a % colours.N), edgecolor="white",
                        linewidth=0.5)
        bars[a].set_hatch("///")  # ancestry in the sampled population itself: the residents
        bottom = [b + h for b, h in zip(bottom, heights)]
    if not any(bottom):
        axes.text(0.5, 0.5, "no samples were taken", transform=axes.transAxes, ha="center", va="center")
    axes.set_xticks(range(n), populations, rotation=90 if n > 8 else 0)
    axes.set_xlim(-0.6, n - 0.4)
    axes.set_ylim(0, 1)
    axes.set_xlabel("sampled population")
    axes.set_ylabel("share of samples")
    axes.set_title("Ancestry of the sampled individuals")
    legend = [Patch(facecolor=colours(a % colours.N), label=ancestry) for a, ancestry in enumerate(populations)]
    legend.append(Patch(facecolor="white", edgecolor="black", hatch="///", label="residents"))
    axes.legend(handles=legend, title="ancestry population", bbox_to_anchor=(1.02, 1), loc="upper left",
                fontsize=8, ncol=1 if n <= 12 else 2)
    figure.tight_layout()
    figure.savefig(path, dpi=DPI)
    pyplot.close(figure)
    return path


def bin_positions(bins):
    """Left edges and width of equal bins spanning the first lower to the last upper bound.

    The bounds are written with 6 significant digits, so neighbouring bounds of
    a narrow range can read the same; the span of the whole histogram is what
    survives best. When even that reads as nothing, bins are placed by number.
    """
    low, high = float(bins[0].lower), float(bins[-1].upper)
    if high > low:
        width = (high - low) / len(bins)
        return [low + k * width for k in range(len(bins))], width, "edge", "log likelihood"
    return list(range(1, len(bins) + 1)), 1.0, "center", "bin (every bound reads %s)" % bins[0].lower


def likelihood_histograms(likelihoods, path):
    figure, panels = pyplot.subplots(1, len(likelihoods), figsize=(11, 4.2))
    for axes, (label, bins) in zip(panels, likelihoods):
        left, width, align, axis_label = bin_positions(bins)
        counts = [b.count for b in bins]
        axes.bar(left, counts, width=width, align=align, color="#4c72b0", edgecolor="white")
        axes.yaxis.set_major_locator(MaxNLocator(integer=True))
        if align == "center":
            axes.xaxis.set_major_locator(MaxNLocator(integer=True))
        if not any(counts):
            axes.text(0.5, 0.5, "no samples were taken", transform=axes.transAxes, ha="center", va="center")
            axes.set_ylim(0, 1)
            axes.set_yticks([])
        axes.set_title("log likelihood of %s" % label)
        axes.set_xlabel(axis_label)
        axes.set_ylabel("samples")
        axes.ticklabel_format(axis="x", useOffset=False, style="plain")
        axes.tick_params(axis="x", labelrotation=30)
    figure.suptitle("Log likelihoods of the sampled states")
    figure.tight_layout()
    figure.savefig(path, dpi=DPI)
    pyplot.close(figure)
    return path
