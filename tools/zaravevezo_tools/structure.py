"""Reader of STRUCTURE files (diploid).

Optional header rows come first: locus names (MARKERNAMES), recessive
alleles (RECESSIVEALLELES), map distances (MAPDISTANCES). Every data row
then holds, in this order, the columns LABEL, POPDATA, POPFLAG, LOCDATA,
PHENOTYPE and EXTRACOLS extra columns, each present when its option says
so, and then the alleles: two columns per locus when an individual takes
one row (ONEROWPERIND), or one column per locus on each of its two rows.
"""
import re

from .errors import InputError, UsageError, note
from .genotype_data import Dataset, Individual, read_text_lines


class Layout:
    """The column options, named and defaulted as STRUCTURE's own parameters."""

    def __init__(self, label=1, popdata=1, popflag=0, locdata=0, phenotype=0, extracols=0,
                 markernames=0, recessivealleles=0, mapdistances=0, rows=None, numloci=None,
                 missing="-9"):
        self.label, self.popdata, self.popflag = label, popdata, popflag
        self.locdata, self.phenotype, self.extracols = locdata, phenotype, extracols
        self.markernames, self.recessivealleles = markernames, recessivealleles
        self.mapdistances, self.rows, self.numloci, self.missing = mapdistances, rows, numloci, missing

    def leading_columns(self):
        return self.label + self.popdata + self.popflag + self.locdata + self.phenotype + self.extracols

    def population_column(self):
        return self.label


def numbered_rows(path):
    """(line number, fields) of every line that is not blank."""
    return [(number, text.split()) for number, text in enumerate(read_text_lines(path), start=1)
            if text.strip()]


def rows_per_individual(path, layout, rows, allele_columns):
    """One or two rows per individual, and how that was told (None when given)."""
    if layout.rows is not None:
        return layout.rows, None
    if layout.numloci is not None:
        if allele_columns == layout.numloci:
            return 2, "one allele column per locus"
        if allele_columns == 2 * layout.numloci:
            return 1, "two allele columns per locus"
        raise InputError(path, rows[0][0], "%d allele columns fit neither one row (%d) nor two rows "
                         "(%d) per individual of %d loci"
                         % (allele_columns, 2 * layout.numloci, layout.numloci, layout.numloci))
    if layout.label:
        labels = [fields[0] for _, fields in rows]
        if len(labels) % 2 == 0 and all(labels[k] == labels[k + 1] for k in range(0, len(labels), 2)):
            return 2, "each pair of rows shares its label"
        return 1, "consecutive rows do not pair up by label"
    if allele_columns % 2 == 1:
        return 2, "an odd number of allele columns"
    raise UsageError("%s: without labels, one or two rows per individual cannot be told apart; "
                     "give --rows 1 or --rows 2" % path)


WHOLE_NUMBER = re.compile(r"-?\d+")


def individual_rows(rows, per_individual):
    """The rows of each individual in turn, as lists of (line number, fields)."""
    return [rows[start:start + per_individual] for start in range(0, len(rows), per_individual)]


def same_label_and_population(path, layout, name, first_row, second_row):
    (line, first), (second_line, second) = first_row, second_row
    columns = ([(0, "label")] if layout.label else []) + [(layout.population_column(), "population")]
    for column, what in columns:
        if second[column] != first[column]:
            raise InputError(path, second_line, "second row of individual %s has %s %r, its first row "
                             "(line %d) %r" % (name, what, second[column], line, first[column]))


def checked_alleles(path, layout, line, codes):
    """The allele codes of one row, None for the missing-value code."""
    alleles = []
    for code in codes:
        if code == layout.missing:
            alleles.append(None)
        elif WHOLE_NUMBER.fullmatch(code):
            alleles.append(code)
        else:
            raise InputError(path, line, "allele %r is not a whole number, as STRUCTURE's alleles are; "
                             "are the leading columns (--label, --popdata, ...) those of the file?" % code)
    return alleles


def read_structure(path, layout, locus_names=None):
    """Reads a STRUCTURE file; returns the dataset and the lines of half-missing genotypes."""
    if not layout.popdata:
        raise UsageError("%s: without a population column (--popdata 0) the individuals' "
                         "populations are unknown" % path)
    rows = numbered_rows(path)
    header = layout.markernames + layout.recessivealleles + layout.mapdistances
    if len(rows) <= header:
        raise InputError(path, rows[-1][0] if rows else 1, "no data rows")
    marker_line, markers = rows[0] if layout.markernames else (None, None)
    rows = rows[header:]
    lead = layout.leading_columns()
    width = len(rows[0][1])
    for line, fields in rows:
        if len(fields) != width:
            raise InputError(path, line, "%d columns, but the first data row (line %d) has %d"
                             % (len(fields), rows[0][0], width))
    allele_columns = width - lead
    if allele_columns < 1:
        raise InputError(path, rows[0][0], "%d columns leave no allele columns after the %d leading "
                         "ones" % (width, lead))
    if markers is not None and layout.numloci is None:
        layout.numloci = len(markers)
    per_individual, reason = rows_per_individual(path, layout, rows, allele_columns)
    if reason:
        note("%s: %s per individual (%s)" % (path, "two rows" if per_individual == 2 else "one row", reason))
    numloci = allele_columns if per_individual == 2 else allele_columns // 2
    if per_individual == 1 and allele_columns % 2:
        raise InputError(path, rows[0][0], "%d allele columns: one row per individual needs two "
                         "per locus" % allele_columns)
    if per_individual == 2 and len(rows) % 2:
        raise InputError(path, rows[-1][0], "the last individual has only one of its two rows")
    if layout.numloci is not None and numloci != layout.numloci:
        raise InputError(path, marker_line or rows[0][0], "%d loci named, but the rows hold %d"
                         % (layout.numloci, numloci))
    loci = markers or locus_names or ["L%d" % (k + 1) for k in range(numloci)]
    if len(loci) != numloci:
        raise UsageError("%d locus names given for %d loci" % (len(loci), numloci))
    locus_lines = [marker_line] * numloci

    data = Dataset(path, loci, locus_lines, [], {}, [])
    half_missing = []
    pop = layout.population_column()
    for number, group in enumerate(individual_rows(rows, per_individual), start=1):
        (line, first), rest = group[0], group[1:]
        name = first[0] if layout.label else "ind%d" % number
        for other_line, other in rest:
            same_label_and_population(path, layout, name, (line, first), (other_line, other))
        if not WHOLE_NUMBER.fullmatch(first[pop]):
            raise InputError(path, line, "population %r is not a whole number, as POPDATA is; are the "
                             "leading columns (--label, --popdata, ...) those of the file?" % first[pop])
        alleles = [checked_alleles(path, layout, row_line, fields[lead:]) for row_line, fields in group]
        pairs = zip(*alleles) if per_individual == 2 else zip(alleles[0][0::2], alleles[0][1::2])
        genotypes = []
        for a, b in pairs:
            if (a is None) != (b is None):
                half_missing.append(line)
            genotypes.append(None if a is None or b is None else (a, b))
        data.population_lines.setdefault(first[pop], line)
        data.individuals.append(Individual(name, first[pop], genotypes, line))
    data.rows_per_individual = per_individual
    return data, half_missing
