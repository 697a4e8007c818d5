"""zaravevezo-tables: the results file as tab-separated tables, and plots.

Every table has a header line and one observation per row. A section that
the results file does not hold gives no table.
"""
import os

from .errors import ArgumentParser, InputError, UsageError, note, warn
from .genotype_data import read_data_file
from .results import read_results

class Table:
    def __init__(self, name, columns, rows):
        self.name, self.columns, self.rows = name, columns, rows


def share(count, total):
    return "%.6g" % (count / total) if total else "NaN"


def population_names(results, data):
    """Population names by number (index 0 is population 1), from every place that lists them.

    The numbers come from the order of the data file, or else from the
    order in which the results sections go through the populations; the
    genotype listing gives the numbers of populations without individuals
    but not their names (None).
    """
    candidates = []
    if data is not None:
        candidates.append(("the data file %s" % data.path, data.populations))
    if results.inbreeding:
        candidates.append(("the F section", [p for p, _ in results.inbreeding]))
    if results.migration:
        candidates.append(("the migration-rate section", list(dict.fromkeys(i for i, _, _ in results.migration))))
    if results.population_assignments:
        candidates.append(("the population-assignment section", [p for p, _ in results.population_assignments]))
    if results.allele_frequencies:
        candidates.append(("the allele-frequency section",
                           list(dict.fromkeys(p for p, _, _, _ in results.allele_frequencies))))
    if results.listing:
        candidates.append(("the genotype listing", [block[0][1] if block else None for block in results.listing]))
    if not candidates:
        return None
    source, names = candidates[0]
    for other, listed in candidates[1:]:
        agree = len(listed) == len(names) and all(b is None or a == b for a, b in zip(names, listed))
        if not agree:
            raise InputError(results.path, None, "%s names the populations %s, but %s %s" % (
                other, " ".join(str(n) for n in listed), source, " ".join(str(n) for n in names)))
    return names


def sampled_populations(results, data):
    """Individual name -> population in which it was sampled."""
    if results.listing:
        return {name: pop for block in results.listing for name, pop in block}
    if data is not None:
        return data.sampled
    return None


def needs(value, results, what):
    if value is None:
        raise UsageError("%s: the %s need names that the results file does not hold; give the data "
                         "file with --data" % (results.path, what))
    return value


def estimate_tables(results):
    tables = []
    if results.migration is not None:
        tables.append(Table("migration_rates", ["into", "from", "mean", "sd"],
                            [[into, source, e.mean, e.sd] for into, source, e in results.migration]))
        tables.append(histogram_table("migration_rate_histograms", ["into", "from"],
                                      [((into, source), e) for into, source, e in results.migration]))
    if results.allele_frequencies is not None:
        tables.append(Table("allele_frequencies", ["population", "locus", "allele", "mean", "sd"],
                            [[p, locus, allele, e.mean, e.sd] for p, locus, allele, e in results.allele_frequencies]))
        tables.append(histogram_table("allele_frequency_histograms", ["population", "locus", "allele"],
                                      [((p, locus, allele), e) for p, locus, allele, e in results.allele_frequencies]))
    if results.inbreeding is not None:
        tables.append(Table("inbreeding", ["population", "mean", "sd"],
                            [[p, e.mean, e.sd] for p, e in results.inbreeding]))
        tables.append(histogram_table("inbreeding_histograms", ["population"],
                                      [((p,), e) for p, e in results.inbreeding]))
    return [table for table in tables if table is not None]


def histogram_table(name, keys, estimates):
    """The 0.05-interval counts, present only when the results file wrote them."""
    rows = [list(key) + [b.lower, b.upper, b.count] for key, e in estimates for b in e.bins]
    return Table(name, keys + ["lower", "upper", "count"], rows) if rows else None


def assignment_tables(results, data):
    if results.individuals is None:
        return []
    names = needs(population_names(results, data), results, "individual assignments (populations by number)")
    sampled = needs(sampled_populations(results, data), results, "individual assignments (sampled populations)")
    rows, imputed = [], []
    for individual, assignments, missing, line in results.individuals:
        if individual not in sampled:
            raise InputError(results.path, line, "individual %s is not in %s" % (
                individual, "the genotype listing" if results.listing else "the data file"))
        total = sum(a[2] for a in assignments)
        for number, generation, count, line in assignments:
            if not 1 <= number <= len(names):
                raise InputError(results.path, line, "individual %s is assigned to population %d of %d"
                                 % (individual, number, len(names)))
            rows.append([individual, sampled[individual], names[number - 1], generation, count,
                         share(count, total)])
        imputed += [[individual, locus, allele, count] for locus, alleles in missing for allele, count in alleles]
    tables = [Table("individual_assignments", ["individual", "sampled_population", "ancestry_population",
                                               "generation", "count", "share"], rows)]
    if any(individual[2] for individual in results.individuals):
        tables.append(Table("missing_genotypes", ["individual", "locus", "allele", "count"], imputed))
    return tables


def population_assignment_table(results):
    if results.population_assignments is None:
        return []
    rows = []
    for sampled, counts in results.population_assignments:
        total = sum(count for _, _, count in counts)
        rows += [[sampled, ancestry, generation, count, share(count, total)]
                 for ancestry, generation, count in counts]
    return [Table("population_assignments", ["sampled_population", "ancestry_population", "generation",
                                             "count", "share"], rows)]


def chain_tables(results):
    rows = [[label, k + 1, b.lower, b.upper, b.count]
            for label, bins in results.likelihoods for k, b in enumerate(bins)]
    tables = [Table("log_likelihood_histograms", ["log_likelihood", "bin", "lower", "upper", "count"], rows)]
    if results.changes is not None:
        tables.append(Table("change_counts", ["parameter", "accepted"], [list(c) for c in results.changes]))
    return tables


def build_tables(results, data):
    return (estimate_tables(results) + assignment_tables(results, data) + population_assignment_table(results)
            + chain_tables(results))


def tsv_field(value):
    text = str(value)
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def write_table(table, directory):
    path = os.path.join(directory, table.name + ".tsv")
    with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="\n") as handle:
        for row in [table.columns] + table.rows:
            handle.write("\t".join(tsv_field(v) for v in row) + "\n")
    return path


def parser():
    top = ArgumentParser(prog="zaravevezo-tables",
                         description="Reads a zaravevezo results file and writes its sections as "
                                     "tab-separated tables (and, with --plot, PNG plots).")
    top.add_argument("results", help="the results file (output.txt by default in the program)")
    top.add_argument("--data", metavar="FILE",
                     help="the run's data file, for names that the results file leaves out "
                          "(needed for the assignments when the genotype listing was not written)")
    top.add_argument("--out", metavar="DIR", default=".", help="folder for the tables and plots (default: .)")
    top.add_argument("--plot", action="store_true",
                     help="also write migration_rates.png, ancestry_shares.png and log_likelihood_histograms.png")
    return top


def main(argv=None):
    args = parser().parse_args(argv)
    results = read_results(args.results)
    data = None
    if args.data:
        data = read_data_file(args.data)
    tables = build_tables(results, data)
    plots = []
    if args.plot:
        from . import plots as plotting  # matplotlib is needed for plots only
        plots = plotting.prepare(results, data)
    if results.interrupted:
        note("%s: the run was interrupted at iteration %d after %d samples; the tables hold what those "
             "samples give" % ((args.results,) + results.interrupted))
    if results.diagnostics:
        note("%s holds %d range diagnostics written during the chain (first at line %d: %s)"
             % (args.results, len(results.diagnostics), results.diagnostics[0][0], results.diagnostics[0][1]))
    os.makedirs(args.out, exist_ok=True)
    names = [table.name + ".tsv" for table in tables] + [name for name, _ in plots]
    replaced = [name for name in names if os.path.exists(os.path.join(args.out, name))]
    if replaced:
        warn("%s: replacing %d files written before: %s" % (args.out, len(replaced), ", ".join(replaced)))
    for table in tables:
        print(write_table(table, args.out))
    for name, draw in plots:
        print(draw(os.path.join(args.out, name)))
