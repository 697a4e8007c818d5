"""Small synthetic results files for the tests of zaravevezo-chains."""

import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

POPULATIONS = ("north", "south")
ALLELES = ("142", "150")


def parse_results(text, path="output.txt"):
    """The shared reader's Results of a results file given as text."""
    from zaravevezo_tools.results import results_from_lines
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return results_from_lines(path, lines)


def likelihood_bins(low, width, counts):
    return [f"Occurred between {low + (b - 1) * width:g} and {low + b * width:g}, {count} times"
            for b, count in enumerate(counts, start=1)]


# individual, sampled population, [(ancestry population number, generation, count)]
ONE_RESIDENT = (("i1", "north", ((1, 0, 80),)),)


def results_text(allele_means, f_means, migration_means, mt_range=(-60.0, -40.0),
                 geno_range=(-900.0, -880.0), settings=(5000, 999, 50, 7), histogram_lines=False,
                 individuals=ONE_RESIDENT, changes=(120, 80, 95), interrupted=None):
    """A results file for populations north and south typed at one locus L1
    with alleles 142 and 150.

    allele_means[p][a], f_means[p] and migration_means[source][receiving] are
    (mean, sd) pairs indexed like POPULATIONS and ALLELES; each log-likelihood
    range is spread over the 20 bins, 5 samples in the first and 5 in the last.
    """
    numits, burnin, sampfreq, seed = settings
    lines = ["NOTE: THIS PROGRAM ESTIMATES MIGRATION RATES BETWEEN POPULATIONS ONLY IN THE INSTANCE "
             "WHERE NO FIRST GENERATION MIGRANTS ARE SAMPLED.  IF FIRST GENERATION MIGRANTS EXIST IN "
             "YOUR SAMPLE, YOU SHOULD BE USING TARNWICK+", "", "", "",
             "************** USER-DEFINED SETTINGS **************", "", "",
             f"number of iterations is {numits}, of which {burnin} are burnin, and the sampling "
             f"frequency is {sampfreq}",
             "deltap (allele freq) is 15", "deltam (mig rate) is 15", "deltaF (inbreeding) is 15",
             f"initial value of idum is {seed}", "",
             "Loci are:", "L1\t", "",
             "Individual     sampled pop     allele11, allele12 etc."]
    for population in POPULATIONS:
        members = [f"{name}\t{pop}\t142, 150      " for name, pop, _ in individuals if pop == population]
        if members:
            lines += members + [""]
    lines += [
             "migmat is not bound between 0 and 1.", "Values for the faulty migration rates:",
             "Migration into 1", "Rate from population 1 is 1.2", "Rate from population 2 is -0.2",
             "Fvalue is not bound between -1 and 1.", "  population 1 has an Fvalue of 1.5",
             "************** ALLELE FREQUENCIES **************"]
    for p, population in enumerate(POPULATIONS):
        lines += [f"for population {population}", "for locus L1"]
        for a, allele in enumerate(ALLELES):
            if histogram_lines:
                lines.append(f"allele {allele} occured between 0 and 0.05, 3 times")
            mean, sd = allele_means[p][a]
            lines.append(f"mean for distribution of allele {allele} is {mean:g} and the sd is {sd:g}")
        lines += ["", ""]
    lines.append("************** F FREQUENCIES **************")
    for p, population in enumerate(POPULATIONS):
        mean, sd = f_means[p]
        lines += [f"F values for population {population}: ",
                  f"F mean value for population {p + 1} is {mean:g} and the sd is {sd:g}", ""]
    lines.append("************** INDIVIDUAL ASSIGNMENTS **************")
    for name, _, assignments in individuals:
        lines.append(f"results for individual {name}")
        lines += [f"# of times assigned to pop {number} at time {generation} is {count}"
                  for number, generation, count in assignments]
        lines.append("")
    lines.append("************** MIGRATION RATES **************")
    for j, receiving in enumerate(POPULATIONS):
        lines.append(f"The migration rates into population {receiving}")
        for q, source in enumerate(POPULATIONS):
            mean, sd = migration_means[q][j]
            lines += [f"   From population {source}",
                      f"mean for this distribution is {mean:g}, with a standard deviation of {sd:g}"]
        lines.append("")
    lines += ["", "******************** LIKELIHOOD FREQUENCIES *********************"]
    for label, (low, high) in (("Log likelihood of (M,t|m)", mt_range),
                               ("Log likelihood of (X|S;M,t,F,p)", geno_range)):
        lines.append(label)
        lines += likelihood_bins(low, (high - low) / 20, [5] + [0] * 18 + [5])
        lines.append("")
    lines += ["************** NUMBER OF CHANGES **************"]
    lines += [f"{move} was changed {count} times." for move, count in zip("PFm", changes)]
    if interrupted:
        lines.append("The run was interrupted at iteration %d after %d samples." % interrupted)
    return "\n".join(lines) + "\n"


def agreeing_means(shift=0.0):
    """Means and sds of one chain; shift moves every allele frequency of north."""
    alleles = [[(0.6 + shift, 0.1), (0.4 - shift, 0.1)], [(0.3, 0.05), (0.7, 0.05)]]
    f_values = [(0.1, 0.05), (0.2, 0.05)]
    migration = [[(0.9, 0.02), (0.05, 0.02)], [(0.1, 0.02), (0.95, 0.02)]]
    return alleles, f_values, migration


def trace_text(samples, first_state=1000, step=50, rng=None, shift=0.0, rho=0.3, loglik=-900.0, wide=False):
    """A trace of the two populations: AR(1) noise of correlation rho around fixed values;
    shift moves m[south->north] (and so the non-migrant share of north); wide draws
    m[north->south] evenly over all it can take, 0 to 1/3."""
    import numpy
    rng = rng or numpy.random.default_rng(0)
    noise = numpy.zeros((samples, 4))
    e = rng.standard_normal((samples, 4))
    for t in range(samples):
        noise[t] = (rho * noise[t - 1] if t else 0) + e[t]
    migrant = numpy.clip(0.05 + shift + 0.01 * noise[:, 0], 0.0005, 0.33)    # m[south->north]
    other = numpy.clip(0.02 + 0.005 * noise[:, 1], 0.0001, 0.33)             # m[north->south]
    if wide:
        other = rng.uniform(0, 1 / 3, samples)
    f_values = numpy.clip(0.1 + 0.03 * noise[:, 2:4], -1, 1)
    ancestry = -50.0 + noise[:, 0]
    genotypes = loglik + 2.0 * noise[:, 3]
    header = ["state", "logL_ancestry", "logL_genotypes", "logL_total"]
    header += [f"m[{s}->{r}]" for r in POPULATIONS for s in POPULATIONS] + [f"F[{p}]" for p in POPULATIONS]
    lines = ["\t".join(header)]
    for t in range(samples):
        row = [ancestry[t], genotypes[t], ancestry[t] + genotypes[t],
               1 - migrant[t], migrant[t], other[t], 1 - other[t], f_values[t, 0], f_values[t, 1]]
        lines.append("\t".join([str(first_state + t * step)] + ["%.17g" % v for v in row]))
    return "\n".join(lines) + "\n"


MIGRANTS = (("n1", "north", ((1, 0, 180), (2, 2, 20))),      # resident, P(migrant) 0.1
            ("n2", "north", ((1, 0, 40), (2, 2, 160))),      # a likely migrant descendant from south
            ("s1", "south", ((2, 0, 200),)),
            ("s2", "south", ((1, 2, 100), (2, 0, 100))))     # on the threshold 0.5


def write_chain_folder(folder, seed, samples=200, numits=None, state="finished", trace=True, shift=0.0,
                       individuals=MIGRANTS, changes=None, interrupted=None, rng=None, loglik=-900.0,
                       wide=False):
    """A chain folder as the runner leaves it: run.json, output.txt and trace.tsv."""
    import json
    sampfreq, burnin = 50, 999
    numits = numits or burnin + 1 + samples * sampfreq
    os.makedirs(folder)
    params = {"seed": seed, "numits": numits, "sampfreq": sampfreq, "burnin": burnin, "deltap": 15,
              "deltam": 15, "deltaF": 15, "results_name": "output.txt", "trace": trace, "trace_alleles": False,
              "sections": ["settings", "genotypes", "allele-frequencies", "inbreeding", "assignments",
                           "missing-genotypes", "migration-rates", "changes"]}
    with open(os.path.join(folder, "run.json"), "w") as stream:
        json.dump({"name": os.path.basename(folder), "params": params, "data": "/absent/data.txt",
                   "state": state, "reason": "", "exit_status": 0}, stream)
    changes = changes or (numits * 2 // 5, numits // 3, numits // 4)
    text = results_text(*agreeing_means(), settings=(numits, burnin, sampfreq, seed), individuals=individuals,
                        changes=changes, interrupted=interrupted)
    with open(os.path.join(folder, "output.txt"), "w") as stream:
        stream.write(text)
    if trace:
        with open(os.path.join(folder, "trace.tsv"), "w") as stream:
            stream.write(trace_text(samples, burnin + 1, sampfreq, rng=rng, shift=shift, loglik=loglik, wide=wide))
