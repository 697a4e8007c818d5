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
INTERVALS_WRITTEN_UP_TO = 8   # populations up to which the heat map writes each interval under its mean


def prepare(results, data):
    """The plots that the results file has data for, as (file name, drawing function)."""
    if pyplot is None:
        raise UsageError("--plot needs matplotlib (Debian's package python3-matplotlib)")
    plots = []
    if results.migration:
        names, matrix, faint = migration_matrix(results.migration)
        plots.append(("migration_rates.png", lambda path: migration_heat_map(names, matrix, path, faint=faint)))
    else:
        note("no migration-rate section in %s: no migration_rates.png" % results.path)
    shares = ancestry_shares(results, data)
    if shares:
        plots.append(("ancestry_shares.png", lambda path: ancestry_bars(shares, path, population_sizes(results, data))))
    else:
        note("no assignment section in %s: no ancestry_shares.png" % results.path)
    plots.append(("log_likelihood_histograms.png", lambda path: likelihood_histograms(results.likelihoods, path)))
    return plots


def migration_matrix(migration):
    """Population names, the matrix of mean rates (rows = source, columns = receiving population)
    and which rates cannot be told from 0: their mean is within two sds of it."""
    names = list(dict.fromkeys(into for into, _, _ in migration))
    index = {name: k for k, name in enumerate(names)}
    matrix = [[math.nan] * len(names) for _ in names]
    faint = [[False] * len(names) for _ in names]
    for into, source, estimate in migration:
        mean, sd = float(estimate.mean), float(estimate.sd)
        matrix[index[source]][index[into]] = mean
        faint[index[source]][index[into]] = mean - 2 * sd <= 0
    return names, matrix, faint


def distinct_colours(count):
    """count colours that can be told apart: the tab10 or tab20 palettes, else hues spread evenly
    at alternating lightness."""
    if count <= 10:
        return [pyplot.get_cmap("tab10")(k) for k in range(count)]
    if count <= 20:
        palette = pyplot.get_cmap("tab20")
        return [palette((2 * k) % 20 + (2 * k) // 20) for k in range(count)]
    import colorsys
    return [colorsys.hls_to_rgb(k / count, 0.4 if k % 2 else 0.62, 0.75) for k in range(count)]


def migration_heat_map(names, matrix, path, intervals=None, faint=None):
    """The matrix of mean rates as an annotated heat map.

    The diagonal (non-migrants, near 1) would swamp the colour scale: it is drawn grey, apart.
    intervals, (lower, upper) matrices, are written under each mean; a rate whose interval
    reaches down to (nearly) 0 (its lower end below a tenth of its upper end), or one marked in
    faint, is drawn pale with its number in grey: it cannot be told from no migration."""
    n = len(names)
    written = intervals if n <= INTERVALS_WRITTEN_UP_TO else None   # beyond, they would not be legible
    if faint is None and intervals is not None:
        lower, upper = intervals
        faint = [[lower[q][j] is not None and lower[q][j] < 0.1 * upper[q][j] for j in range(n)] for q in range(n)]
    faint = faint or [[False] * n for _ in range(n)]
    off = [[math.nan if q == j else matrix[q][j] for j in range(n)] for q in range(n)]
    top = max([v for row in off for v in row if not math.isnan(v)] + [1e-9])
    size = max(4.5, 0.55 * n + 2.5) + (0.25 * n if written else 0)
    figure, axes = pyplot.subplots(figsize=(size + 1.2, size))
    image = axes.imshow([[math.nan if faint[q][j] else v for j, v in enumerate(row)] for q, row in enumerate(off)],
                        cmap="YlOrRd", vmin=0, vmax=top)
    axes.imshow([[v if faint[q][j] else math.nan for j, v in enumerate(row)] for q, row in enumerate(off)],
                cmap="YlOrRd", vmin=0, vmax=top, alpha=0.25)
    axes.imshow([[1.0 if q == j else math.nan for j in range(n)] for q in range(n)],
                cmap=ListedColormap(["#d9d9d9"]), vmin=0, vmax=1)
    font = 10 if n <= 8 else 8 if n <= 12 else 6 if n <= 19 else 5
    for q in range(n):
        for j in range(n):
            value = matrix[q][j]
            if math.isnan(value):
                continue
            pale = q != j and faint[q][j]
            dark = q != j and not pale and value > 0.6 * top
            colour = "#888888" if pale else "white" if dark else "black"
            text = "%.3f" % value
            if written and written[0][q][j] is not None:
                text += "\n[%.3f, %.3f]" % (written[0][q][j], written[1][q][j])
            axes.text(j, q, text, ha="center", va="center", fontsize=font if not written else font * 0.8,
                      color=colour, fontstyle="italic" if q == j else "normal")
    axes.set_xticks(range(n), names, rotation=90 if n > 6 else 0)
    axes.set_yticks(range(n), names)
    axes.set_xlabel("receiving population (into)")
    axes.set_ylabel("source population (from)")
    what = "95% interval under each mean; " if written else ""
    axes.set_title("Posterior mean migration rates\n(%sgrey diagonal: share of non-migrants;\n"
                   "pale: cannot be told from no migration)" % what, fontsize=9)
    bar = figure.colorbar(image, ax=axes, fraction=0.046, pad=0.04)
    bar.set_label("migration rate (off the diagonal)")
    figure.tight_layout()
    figure.savefig(path, dpi=DPI, bbox_inches="tight")
    pyplot.close(figure)
    return path


def population_sizes(results, data):
    """Individuals per sampled population, where the listing or the data file tells."""
    from .tables import sampled_populations
    sampled = sampled_populations(results, data)
    if not sampled:
        return None
    sizes = {}
    for population in sampled.values():
        sizes[population] = sizes.get(population, 0) + 1
    return sizes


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


def ancestry_bars(shares, path, sizes=None):
    """Stacked bars of each sampled population's ancestry shares; sizes, when known, maps a
    population to its number of individuals, written over its bar."""
    populations, share = shares
    n = len(populations)
    colours = distinct_colours(n)
    figure, axes = pyplot.subplots(figsize=(max(6.0, 0.6 * n + 3.5), 4.8))
    bottom = [0.0] * n
    for a, ancestry in enumerate(populations):
        heights = [share[pop][a] for pop in populations]
        bars = axes.bar(range(n), heights, bottom=bottom, color=colours[a], edgecolor="white",
                        linewidth=0.5)
        bars[a].set_hatch("///")  # ancestry in the sampled population itself: the residents
        bottom = [b + h for b, h in zip(bottom, heights)]
    if not any(bottom):
        axes.text(0.5, 0.5, "no samples were taken", transform=axes.transAxes, ha="center", va="center")
    for k, pop in enumerate(populations):
        if sizes and pop in sizes:
            axes.text(k, 1.01, "n=%d" % sizes[pop], ha="center", va="bottom", fontsize=7)
    axes.set_xticks(range(n), populations, rotation=90 if n > 8 else 0)
    axes.set_xlim(-0.6, n - 0.4)
    axes.set_ylim(0, 1.08 if sizes else 1)
    axes.set_xlabel("sampled population")
    axes.set_ylabel("share of samples")
    axes.set_title("Ancestry of the sampled individuals")
    legend = [Patch(facecolor=colours[a], label=ancestry) for a, ancestry in enumerate(populations)]
    legend.append(Patch(facecolor="white", edgecolor="black", hatch="///", label="residents"))
    axes.legend(handles=legend, title="ancestry population", bbox_to_anchor=(1.02, 1), loc="upper left",
                fontsize=8, ncol=1 if n <= 12 else 2)
    figure.tight_layout()
    figure.savefig(path, dpi=DPI, bbox_inches="tight")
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
    figure.savefig(path, dpi=DPI, bbox_inches="tight")
    pyplot.close(figure)
    return path
