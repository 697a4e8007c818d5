#!/usr/bin/env python3
"""Writes a seeded, realistic genotype data file for zaravevezo.

The file has one record per individual and locus with five fields
(individual population locus allele allele) and a "%" comment line on top.
Loci are microsatellite-like: allele names are fragment sizes (142, 146, ...)
spaced by the locus's repeat unit.  Every population draws its own allele
frequencies around common ancestral frequencies (Dirichlet draws), has its own
inbreeding coefficient, and a few individuals are second-generation migrant
descendants: one parent from the sampled population, one from another.
Missing genotypes are written with the codes "0 0", "00 00" and "000 000",
and now and then with only the first allele missing ("0 146").

Only random.Random.random() is drawn from, the one part of the standard
library's generator whose sequence is kept the same across Python versions,
so the same seed and arguments write the same bytes.
"""

import argparse
import math
import random
import sys


# How the n-th missing genotype (in file order) is written, in turn.
# None stands for a genotype whose first allele alone is missing.
MISSING_FORMS = ["0 0", "00 00", "000 000", "0 0", "00 00", "000 000", None]
MISSING_CODES = ["0", "00", "000"]


class Draws:
    """Deviates built from random.Random.random() alone."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def uniform(self):
        return self.rng.random()

    def below(self, n):
        """An integer in 0 .. n-1."""
        return min(int(self.rng.random() * n), n - 1)

    def between(self, low, high):
        """An integer in low .. high."""
        return low + self.below(high - low + 1)

    def normal(self):
        """Standard normal deviate (Marsaglia's polar method)."""
        while True:
            x = 2.0 * self.rng.random() - 1.0
            y = 2.0 * self.rng.random() - 1.0
            s = x * x + y * y
            if 0.0 < s < 1.0:
                return x * math.sqrt(-2.0 * math.log(s) / s)

    def gamma(self, shape):
        """Gamma(shape, 1) deviate (Marsaglia and Tsang)."""
        if shape < 1.0:
            u = self.rng.random()
            while u == 0.0:
                u = self.rng.random()
            return self.gamma(shape + 1.0) * math.exp(math.log(u) / shape)
        d = shape - 1.0 / 3.0
        c = 1.0 / math.sqrt(9.0 * d)
        while True:
            x = self.normal()
            v = 1.0 + c * x
            if v <= 0.0:
                continue
            v = v * v * v
            u = self.rng.random()
            if u > 0.0 and math.log(u) < 0.5 * x * x + d - d * v + d * math.log(v):
                return d * v

    def dirichlet(self, weights):
        draws = [self.gamma(w) for w in weights]
        total = sum(draws)
        if total <= 0.0:
            return [1.0 / len(weights)] * len(weights)
        return [g / total for g in draws]

    def pick(self, frequencies):
        """Index drawn with the given probabilities."""
        u = self.rng.random()
        running = 0.0
        for index, p in enumerate(frequencies):
            running += p
            if u < running:
                return index
        return len(frequencies) - 1

    def shuffle(self, items):
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]

    def sample(self, count, n):
        """count distinct integers of 0 .. n-1, in increasing order."""
        chosen = list(range(n))
        for i in range(count):
            j = i + self.below(n - i)
            chosen[i], chosen[j] = chosen[j], chosen[i]
        return sorted(chosen[:count])


def allele_sizes(draws, count):
    """Fragment sizes of one locus: a repeat unit of 2 or 4 bases, a few gaps."""
    unit = 2 if draws.uniform() < 0.7 else 4
    size = draws.between(40, 125) * 2
    sizes = []
    for _ in range(count):
        sizes.append(size)
        size += unit * (2 if draws.uniform() < 0.1 else 1)
    return [str(s) for s in sizes]


def ancestral_frequencies(draws, count):
    """Frequencies with one mode, as microsatellite size distributions have."""
    centre = draws.uniform() * (count - 1)
    weights = [0.3 + 1.5 * (1.0 - abs(a - centre) / count) for a in range(count)]
    return draws.dirichlet(weights)


def population_frequencies(draws, ancestral, fst):
    """One population's frequencies, differentiated from the ancestral ones by fst."""
    theta = (1.0 - fst) / fst
    return draws.dirichlet([max(theta * p, 0.02) for p in ancestral])


def population_sizes(individuals, populations):
    base, extra = divmod(individuals, populations)
    return [base + (1 if p < extra else 0) for p in range(populations)]


class Locus:
    def __init__(self, name, alleles, frequencies):
        self.name = name
        self.alleles = alleles          # allele names
        self.frequencies = frequencies  # [population][allele]


def make_loci(draws, args):
    loci = []
    for l in range(args.loci):
        count = draws.between(args.alleles[0], args.alleles[1])
        alleles = allele_sizes(draws, count)
        ancestral = ancestral_frequencies(draws, count)
        frequencies = [population_frequencies(draws, ancestral, args.fst)
                       for _ in range(args.populations)]
        loci.append(Locus("loc%02d" % (l + 1), alleles, frequencies))
    return loci


def draw_genotype(draws, locus, home, source, inbreeding):
    """Allele indices of one individual; source is the other parent's population."""
    if source != home:
        pair = [draws.pick(locus.frequencies[home]), draws.pick(locus.frequencies[source])]
        if draws.uniform() < 0.5:
            pair.reverse()
        return pair
    first = draws.pick(locus.frequencies[home])
    if draws.uniform() < inbreeding:
        return [first, first]
    return [first, draws.pick(locus.frequencies[home])]


def make_individuals(draws, args):
    """List of (name, population index, source population index)."""
    sizes = population_sizes(args.individuals, args.populations)
    home = [p for p in range(args.populations) for _ in range(sizes[p])]
    migrants = set(draws.sample(round(args.migrants * args.individuals), args.individuals))
    individuals = []
    for i, p in enumerate(home):
        source = p
        if i in migrants:
            source = (p + 1 + draws.below(args.populations - 1)) % args.populations
        individuals.append(("ind%04d" % (i + 1), p, source))
    return individuals


def make_genotypes(draws, args, loci, individuals):
    inbreeding = [draws.uniform() * 0.1 for _ in range(args.populations)]
    return [[draw_genotype(draws, locus, p, source, inbreeding[p]) for locus in loci]
            for _, p, source in individuals]


def choose_missing(draws, args, count_loci):
    """Cells (individual, locus) left missing; no locus loses all its genotypes."""
    cells = args.individuals * count_loci
    chosen = draws.sample(round(args.missing * cells), cells)
    per_locus = [0] * count_loci
    missing = set()
    for cell in chosen:
        i, l = divmod(cell, count_loci)
        if per_locus[l] + 1 < args.individuals:
            per_locus[l] += 1
            missing.add((i, l))
    return missing


def fill_unseen_alleles(draws, loci, genotypes, missing, first_only):
    """Puts every allele of a locus into the data at least once where the
    sample is large enough: a copy of a common allele is replaced."""
    for l, locus in enumerate(loci):
        slots = [(i, s) for i in range(len(genotypes)) for s in (0, 1)
                 if (i, l) not in missing or (s == 1 and (i, l) in first_only)]
        copies = [0] * len(locus.alleles)
        for i, s in slots:
            copies[genotypes[i][l][s]] += 1
        for allele in range(len(locus.alleles)):
            if copies[allele] > 0:
                continue
            for _ in range(100):
                i, s = slots[draws.below(len(slots))]
                old = genotypes[i][l][s]
                if copies[old] > 1:
                    copies[old] -= 1
                    genotypes[i][l][s] = allele
                    copies[allele] = 1
                    break


def missing_forms(draws, missing):
    """Text of each missing genotype, or None where only the first allele is missing."""
    forms = {}
    offset = draws.below(len(MISSING_FORMS))
    for n, cell in enumerate(sorted(missing)):
        forms[cell] = MISSING_FORMS[(offset + n) % len(MISSING_FORMS)]
    return forms


def write_records(out, args, loci, individuals, genotypes, forms):
    populations = ["pop%02d" % (p + 1) for p in range(args.populations)]
    out.write("%% %d individuals, %d populations, %d loci, %d to %d alleles per locus, "
              "%g%% missing, %g%% migrant descendants, seed %d\n"
              % (args.individuals, args.populations, args.loci, args.alleles[0],
                 args.alleles[1], args.missing * 100, args.migrants * 100, args.seed))
    codes = 0
    for i, (name, p, _) in enumerate(individuals):
        for l, locus in enumerate(loci):
            pair = [locus.alleles[a] for a in genotypes[i][l]]
            if (i, l) in forms:
                form = forms[(i, l)]
                if form is None:
                    form = MISSING_CODES[codes % 3] + " " + pair[1]
                    codes += 1
                out.write("%s %s %s %s\n" % (name, populations[p], locus.name, form))
            else:
                out.write("%s %s %s %s %s\n" % (name, populations[p], locus.name,
                                                pair[0], pair[1]))


def generate(args, out):
    draws = Draws(args.seed)
    loci = make_loci(draws, args)
    individuals = make_individuals(draws, args)
    genotypes = make_genotypes(draws, args, loci, individuals)
    missing = choose_missing(draws, args, len(loci))
    forms = missing_forms(draws, missing)
    first_only = {cell for cell, form in forms.items() if form is None}
    fill_unseen_alleles(draws, loci, genotypes, missing, first_only)
    write_records(out, args, loci, individuals, genotypes, forms)


class Parser(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write("Error: %s\n" % message)
        sys.exit(1)


def parse_arguments(argv):
    parser = Parser(description="Writes a seeded, realistic zaravevezo genotype data file.")
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--individuals", type=int, required=True,
                        help="number of individuals (at least 1)")
    parser.add_argument("--populations", type=int, required=True,
                        help="number of populations (at least 2)")
    parser.add_argument("--loci", type=int, required=True,
                        help="number of loci (at least 1)")
    parser.add_argument("--alleles", type=int, nargs=2, metavar=("MIN", "MAX"), required=True,
                        help="alleles per locus, drawn from MIN to MAX (MIN at least 1)")
    parser.add_argument("--missing", type=float, default=0.02,
                        help="share of missing genotypes (0 to 0.5; default 0.02)")
    parser.add_argument("--migrants", type=float, default=0.03,
                        help="share of second-generation migrant descendants (default 0.03)")
    parser.add_argument("--fst", type=float, default=0.08,
                        help="differentiation of the populations' allele frequencies "
                             "(above 0, below 1; default 0.08)")
    parser.add_argument("-o", "--output", help="file to write (default: standard output)")
    args = parser.parse_args(argv)
    checks = [
        (1 <= args.individuals, "--individuals must be at least 1"),
        (2 <= args.populations, "--populations must be at least 2"),
        (args.populations <= args.individuals, "--populations must not exceed --individuals"),
        (1 <= args.loci, "--loci must be at least 1"),
        (1 <= args.alleles[0] <= args.alleles[1], "--alleles MIN MAX must satisfy 1 <= MIN <= MAX"),
        (0.0 <= args.missing <= 0.5, "--missing must be from 0 to 0.5"),
        (0.0 <= args.migrants <= 1.0, "--migrants must be from 0 to 1"),
        (0.0 < args.fst < 1.0, "--fst must be above 0 and below 1"),
    ]
    for ok, message in checks:
        if not ok:
            parser.error(message)
    return args


def main(argv):
    args = parse_arguments(argv)
    if args.output is None:
        generate(args, sys.stdout)
        return 0
    try:
        with open(args.output, "w", encoding="ascii", newline="\n") as out:
            generate(args, out)
    except OSError as error:
        sys.stderr.write("Error: can't write %s: %s\n" % (args.output, error.strerror))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
