"""Small synthetic results files for the tests of zaravevezo-chains."""

import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

POPULATIONS = ("north", "south")
ALLELES = ("142", "150")


def likelihood_bins(low, width, counts):
    return [f"Occurred between {low + (b - 1) * width:g} and {low + b * width:g}, {count} times"
            for b, count in enumerate(counts, start=1)]


def results_text(allele_means, f_means, migration_means, mt_range=(-60.0, -40.0),
                 geno_range=(-900.0, -880.0), settings=(5000, 999, 50, 7), histogram_lines=False):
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
             "Individual     sampled pop     allele11, allele12 etc.",
             "i1\tnorth\t142, 150      ", "",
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
    lines += ["************** INDIVIDUAL ASSIGNMENTS **************", "results for individual i1",
              "# of times assigned to pop 1 at time 0 is 80", "",
              "************** MIGRATION RATES **************"]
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
    lines += ["************** NUMBER OF CHANGES **************",
              "P was changed 120 times.", "F was changed 80 times.", "m was changed 95 times."]
    return "\n".join(lines) + "\n"


def agreeing_means(shift=0.0):
    """Means and sds of one chain; shift moves every allele frequency of north."""
    alleles = [[(0.6 + shift, 0.1), (0.4 - shift, 0.1)], [(0.3, 0.05), (0.7, 0.05)]]
    f_values = [(0.1, 0.05), (0.2, 0.05)]
    migration = [[(0.9, 0.02), (0.05, 0.02)], [(0.1, 0.02), (0.95, 0.02)]]
    return alleles, f_values, migration
