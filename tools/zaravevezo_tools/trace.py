"""Reader of the program's trace: one tab-separated row per sample of the chain.

Columns: state (the iteration), logL_ancestry, logL_genotypes, logL_total,
then m[SOURCE->RECEIVING] for every receiving population (outer) and source
population (inner), F[POP] for every population, and with --trace-alleles
p[POP][LOCUS][ALLELE]. The population names come from the F columns, and the
migration columns are checked against them in their fixed order, so that
names holding "->" or brackets are read right.
"""
from .errors import InputError, ToolError
from .genotype_data import read_text_lines

LIKELIHOOD_COLUMNS = ("logL_ancestry", "logL_genotypes", "logL_total")


def needs_numpy():
    """numpy, which the traces and their diagnostics need (the rest of the tools do not)."""
    try:
        import numpy
    except ImportError:
        raise ToolError("reading traces needs numpy (Debian's package python3-numpy)") from None
    return numpy


class Trace:
    def __init__(self, path, columns, keys, states, values):
        self.path = path
        self.columns = columns      # the header's column names after "state"
        self.keys = keys            # per column: ("logL", name), ("m", source, receiving),
                                    # ("F", population) or ("p", population, locus, allele)
        self.states = states        # iterations of the samples, an int array
        self.values = values        # (samples, columns) float array
        self.populations = [key[1] for key in keys if key[0] == "F"]

    def __len__(self):
        return len(self.states)

    def column(self, key):
        return self.values[:, self.keys.index(key)]


def column_keys(path, columns):
    """The parameter of every column after "state", checked against the fixed order."""
    if tuple(columns[:3]) != LIKELIHOOD_COLUMNS:
        raise InputError(path, 1, "the header must begin with state, %s" % ", ".join(LIKELIHOOD_COLUMNS))
    rest = columns[3:]
    # with P populations: P * P migration columns come first, then P F columns
    populations = None
    for size in range(1, len(rest) + 1):
        if size * size + size > len(rest):
            break
        names = [rest[size * size + k][2:-1] for k in range(size)]
        if all(rest[size * size + k].startswith("F[") and rest[size * size + k].endswith("]")
               for k in range(size)):
            expected = ["m[%s->%s]" % (source, receiving) for receiving in names for source in names]
            if rest[:size * size] == expected:
                populations = names
                break
    if populations is None:
        raise InputError(path, 1, "the header does not hold m[SOURCE->RECEIVING] for every pair of "
                                  "populations followed by F[POP] for every population")
    size = len(populations)
    keys = [("logL", name) for name in LIKELIHOOD_COLUMNS]
    keys += [("m", source, receiving) for receiving in populations for source in populations]
    keys += [("F", name) for name in populations]
    for name in rest[size * size + size:]:
        key = allele_key(name, populations)
        if key is None:
            raise InputError(path, 1, "column %r is not p[POP][LOCUS][ALLELE] of a population" % name)
        keys.append(key)
    return keys


def allele_key(name, populations):
    for population in populations:
        prefix = "p[%s][" % population
        if name.startswith(prefix) and name.endswith("]"):
            locus, sep, allele = name[len(prefix):-1].rpartition("][")
            if sep:
                return ("p", population, locus, allele)
    return None


def read_trace(path):
    """The trace of one chain. A last row cut short (the chain stopped while writing) is left out."""
    numpy = needs_numpy()
    with open(path, "rb") as stream:
        whole = stream.read()
    lines = read_text_lines(path)
    if not lines:
        raise InputError(path, None, "the trace is empty: it has no header line")
    if not whole.endswith(b"\n") and len(lines) > 1:
        lines.pop()
    header = lines[0].split("\t")
    if header[0] != "state":
        raise InputError(path, 1, "the header must begin with the column state")
    keys = column_keys(path, header[1:])
    width = len(header)
    states, rows = [], []
    for number, line in enumerate(lines[1:], start=2):
        cells = line.split("\t")
        if len(cells) != width:
            raise InputError(path, number, "%d columns where the header has %d" % (len(cells), width))
        try:
            states.append(int(cells[0]))
            rows.append([float(cell) for cell in cells[1:]])
        except ValueError as error:
            raise InputError(path, number, "not a number: %s" % error) from None
    values = numpy.array(rows, dtype=float).reshape(len(rows), width - 1)
    return Trace(path, header[1:], keys, numpy.array(states, dtype=numpy.int64), values)
