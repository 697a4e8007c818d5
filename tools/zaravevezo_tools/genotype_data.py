"""Genotypes held in memory, and the program's five-field data file.

A data file has one record per individual and locus: individual, population,
locus, first allele, second allele, separated by blanks; lines that begin
with "%" are comments and a missing genotype is written "0 0".
"""
import os
import re
import tempfile

from .errors import InputError

ENCODING = "utf-8"
ENCODING_ERRORS = "surrogateescape"  # names are bytes to the program; keep them intact

MISSING_CODES = ("0", "00", "000")


class Individual:
    """One sampled individual: name, population, and one genotype per locus.

    A genotype is a pair of allele names, or None when it is missing.
    """

    def __init__(self, name, population, genotypes, line):
        self.name = name
        self.population = population
        self.genotypes = genotypes
        self.line = line


class Dataset:
    def __init__(self, path, loci, locus_lines, individuals, population_lines, comments):
        self.path = path
        self.loci = loci
        self.locus_lines = locus_lines
        self.individuals = individuals
        self.population_lines = population_lines  # population name -> line that introduced it
        self.comments = comments
        self.groups = None              # Genepop: (line of the Pop line, members) of each population
        self.rows_per_individual = None  # STRUCTURE: 1 or 2

    def populations(self):
        """Population names in order of first appearance."""
        return list(dict.fromkeys(ind.population for ind in self.individuals))

    def missing_count(self):
        return sum(g is None for ind in self.individuals for g in ind.genotypes)


def read_text_lines(path):
    """The lines of a text file with LF or CRLF line ends, without the ends."""
    with open(path, "r", encoding=ENCODING, errors=ENCODING_ERRORS, newline="") as handle:
        text = handle.read()
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def unique_names(names):
    """Gives every name used more than once the suffixes _1, _2, ... in order.

    Returns the new names and, for each name that was repeated, the name with
    the positions (indices into names) where it stood.
    """
    positions = {}
    for index, name in enumerate(names):
        positions.setdefault(name, []).append(index)
    taken = set(names)
    renamed = list(names)
    repeated = []
    for name, where in positions.items():
        if len(where) < 2:
            continue
        repeated.append((name, where))
        suffix = 0
        for index in where:
            suffix += 1
            while "%s_%d" % (name, suffix) in taken:
                suffix += 1
            renamed[index] = "%s_%d" % (name, suffix)
            taken.add(renamed[index])
    return renamed, repeated


def describe_lines(lines):
    """"lines 3-5, 9" for a sorted list of line numbers."""
    runs = []
    for line in lines:
        if runs and line == runs[-1][1] + 1:
            runs[-1][1] = line
        else:
            runs.append([line, line])
    parts = ["%d" % a if a == b else "%d-%d" % (a, b) for a, b in runs]
    return ("line " if len(lines) == 1 else "lines ") + ", ".join(parts)


_BLANK = re.compile(r"\s")


def name_problem(name):
    """Why a name cannot stand as one field of a data file, or None."""
    if name == "":
        return "is empty"
    if _BLANK.search(name):
        return "contains a blank"
    if name.startswith("%"):
        return 'starts with "%"'
    return None


def check_names(data):
    """Stops at the first name that the data file could not hold as it is."""
    for locus, line in zip(data.loci, data.locus_lines):
        problem = name_problem(locus)
        if problem:
            raise InputError(data.path, line, "locus name %r %s" % (locus, problem))
    for ind in data.individuals:
        problem = name_problem(ind.name)
        if problem:
            raise InputError(data.path, ind.line, "individual name %r %s" % (ind.name, problem))
        for locus, genotype in zip(data.loci, ind.genotypes):
            for allele in genotype or ():
                problem = name_problem(allele)
                if problem is None and allele in MISSING_CODES:
                    problem = "would be read as a missing genotype"
                if problem:
                    raise InputError(data.path, ind.line,
                                     "allele %r at locus %s %s" % (allele, locus, problem))
    for population, line in data.population_lines.items():
        problem = name_problem(population)
        if problem:
            raise InputError(data.path, line, "population name %r %s" % (population, problem))


def records(data):
    for ind in data.individuals:
        for locus, genotype in zip(data.loci, ind.genotypes):
            first, second = genotype if genotype is not None else ("0", "0")
            yield ind, " ".join((ind.name, ind.population, locus, first, second))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def write_data_file(data, out_path, header):
    """Writes the data file whole, or nothing at all when a check fails."""
    check_names(data)
    lines = ["% " + text for text in header]
    lines += [record for _, record in records(data)]
    directory = os.path.dirname(os.path.abspath(out_path))
    handle = tempfile.NamedTemporaryFile("w", encoding=ENCODING, errors=ENCODING_ERRORS, newline="\n",
                                         dir=directory, prefix=".convert-", delete=False)
    try:
        with handle:
            handle.write("\n".join(lines) + "\n")
        # the temporary file is made private; the data file gets the mode any new file would
        os.chmod(handle.name, 0o666 & ~current_umask())
        os.replace(handle.name, out_path)
    except BaseException:
        os.unlink(handle.name)
        raise


class DataFileSummary:
    """What the program itself makes of a data file: names in the order it numbers them."""

    def __init__(self, path, individuals, populations, loci, sampled):
        self.path = path
        self.individuals = individuals
        self.populations = populations
        self.loci = loci
        self.sampled = sampled  # individual name -> population of its last record


def read_data_file(path):
    individuals, populations, loci, sampled = {}, {}, {}, {}
    for number, line in enumerate(read_text_lines(path), start=1):
        if len(line) <= 1 or line.startswith("%"):
            continue
        fields = re.split(r"[ \t]+", line.lstrip(" \t"))
        if len(fields) < 5 or fields[4] == "":
            raise InputError(path, number, "a record needs five fields: individual, population, "
                             "locus and two alleles")
        individuals.setdefault(fields[0], None)
        populations.setdefault(fields[1], None)
        loci.setdefault(fields[2], None)
        sampled[fields[0]] = fields[1]
    return DataFileSummary(path, list(individuals), list(populations), list(loci), sampled)
