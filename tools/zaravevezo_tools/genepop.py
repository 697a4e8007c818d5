"""Reader of Genepop files.

Layout: a title line; the locus names, one per line or separated by commas;
then populations, each begun by a "Pop" line (any case) and made of lines
"name , genotype genotype ...". A genotype joins two allele codes of 2 or 3
digits each (4 or 6 digits); 0, 00, 000 or a genotype of zeros is missing.
"""
import re

from .errors import InputError
from .genotype_data import Dataset, Individual, read_text_lines

_POP_LINE = re.compile(r"\s*pop\b", re.IGNORECASE)


def is_pop_line(line):
    return "," not in line and _POP_LINE.match(line) is not None


class GenotypeWidth:
    """The file's genotype width (4 or 6 digits), fixed by its first genotype."""

    def __init__(self, path):
        self.path = path
        self.digits = None
        self.first_line = None

    def split(self, token, line):
        """Splits a genotype into its two allele codes; None for a missing allele."""
        if not token.isdigit():
            raise InputError(self.path, line, "genotype %r is not made of digits" % token)
        if set(token) == {"0"} and len(token) <= 3:
            return None, None
        if len(token) not in (4, 6):
            raise InputError(self.path, line,
                             "genotype %r has %d digits; a genotype has 4 (two 2-digit alleles) "
                             "or 6 (two 3-digit alleles)" % (token, len(token)))
        if self.digits is None:
            self.digits, self.first_line = len(token), line
        elif len(token) != self.digits:
            raise InputError(self.path, line,
                             "genotype %r has %d digits, but the genotypes from line %d on have %d"
                             % (token, len(token), self.first_line, self.digits))
        half = len(token) // 2
        alleles = token[:half], token[half:]
        return tuple(None if set(a) == {"0"} else a for a in alleles)


def read_genepop(path):
    """Reads a Genepop file; returns the dataset and the lines of half-missing genotypes."""
    lines = read_text_lines(path)
    if not lines:
        raise InputError(path, 1, "the file is empty; a Genepop file begins with a title line")
    title = lines[0].strip()
    loci, locus_lines = [], []
    number = 1
    while number < len(lines) and not is_pop_line(lines[number]):
        for name in lines[number].split(","):
            if name.strip():
                loci.append(name.strip())
                locus_lines.append(number + 1)
        number += 1
    if number == len(lines):
        raise InputError(path, len(lines), 'end of file before the first "Pop" line')
    if not loci:
        raise InputError(path, number + 1, 'no locus names between the title and the first "Pop" line')

    width = GenotypeWidth(path)
    groups = []  # (Pop line, [(name, genotypes, line)])
    half_missing = []
    for number in range(number, len(lines)):
        text, line = lines[number], number + 1
        if not text.strip():
            continue
        if is_pop_line(text):
            groups.append((line, []))
            continue
        if "," not in text:
            raise InputError(path, line, 'an individual line needs a comma between the name and the '
                             'genotypes ("name , genotype genotype ...")')
        name, tokens = text.split(",", 1)
        tokens = tokens.split()
        if len(tokens) != len(loci):
            raise InputError(path, line, "%d genotypes for %d loci" % (len(tokens), len(loci)))
        genotypes = []
        for token in tokens:
            first, second = width.split(token, line)
            if (first is None) != (second is None):
                half_missing.append(line)
            genotypes.append(None if first is None or second is None else (first, second))
        groups[-1][1].append((name.strip(), genotypes, line))

    for pop_line, members in groups:
        if not members:
            raise InputError(path, pop_line, 'a "Pop" line with no individuals after it')
    data = Dataset(path, loci, locus_lines, [], {}, ["title: " + title])
    data.groups = groups
    return data, half_missing


def name_populations(data, names):
    """Assigns each Pop group its population name and builds the individuals."""
    for (pop_line, members), population in zip(data.groups, names):
        data.population_lines.setdefault(population, pop_line)
        for name, genotypes, line in members:
            data.individuals.append(Individual(name, population, genotypes, line))


def first_member_names(data):
    """The usual Genepop naming: each population after its first individual."""
    return [members[0][0] for _, members in data.groups]
