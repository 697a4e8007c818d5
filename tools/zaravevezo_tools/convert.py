"""zaravevezo-convert: Genepop and STRUCTURE files into the program's data file."""
import argparse
import os

from .errors import ArgumentParser, InputError, UsageError, note, warn
from .genepop import first_member_names, name_populations, read_genepop
from .genotype_data import describe_lines, read_text_lines, unique_names, write_data_file
from .structure import Layout, read_structure


def read_name_list(path, what):
    """Names one a line (blank lines skipped), or separated by commas."""
    names = []
    for number, text in enumerate(read_text_lines(path), start=1):
        names.extend((part.strip(), number) for part in text.split(",") if part.strip())
    if not names:
        raise InputError(path, 1, "no %s names in the file" % what)
    return names


def chosen_population_names(args, found):
    """Population names from the names file, as pop1, pop2, ..., or as found."""
    if args.pop_names:
        listed = read_name_list(args.pop_names, "population")
        if len(listed) != len(found):
            last = listed[-1][1]
            raise InputError(args.pop_names, last, "%d population names for the %d populations of %s"
                             % (len(listed), len(found), args.input))
        return [name for name, _ in listed]
    if args.numbered_pops:
        return ["pop%d" % (k + 1) for k in range(len(found))]
    return found


def without_repeats(names, what, lines, path):
    renamed, repeated = unique_names(names)
    for name, where in repeated:
        new = [renamed[k] for k in where]
        if new == ["%s_%d" % (name, k + 1) for k in range(len(new))] and len(new) > 3:
            new = [new[0], "...", new[-1]]
        warn("%s: %d %s named %r (%s) renamed %s" % (
            path, len(where), what, name, describe_lines([lines[k] for k in where]), ", ".join(new)))
    return renamed


def convert_genepop(args):
    data, half_missing = read_genepop(args.input)
    names = chosen_population_names(args, first_member_names(data))
    names = without_repeats(names, "populations", [line for line, _ in data.groups], args.input)
    name_populations(data, names)
    return data, half_missing, "the Genepop file %s" % args.input


def convert_structure(args):
    layout = Layout(label=args.label, popdata=args.popdata, popflag=args.popflag, locdata=args.locdata,
                    phenotype=args.phenotype, extracols=args.extracols, markernames=args.markernames,
                    recessivealleles=args.recessivealleles, mapdistances=args.mapdistances,
                    rows=args.rows, numloci=args.numloci, missing=args.missing)
    locus_names = None
    if args.locus_names:
        locus_names = [name for name, _ in read_name_list(args.locus_names, "locus")]
    data, half_missing = read_structure(args.input, layout, locus_names)
    codes = data.populations()
    names = chosen_population_names(args, codes)
    names = without_repeats(names, "populations", [data.population_lines[c] for c in codes], args.input)
    rename = dict(zip(codes, names))
    for ind in data.individuals:
        ind.population = rename[ind.population]
    data.population_lines = {rename[c]: line for c, line in data.population_lines.items()}
    rows = "two rows" if data.rows_per_individual == 2 else "one row"
    return data, half_missing, "the STRUCTURE file %s (%s per individual, missing value %s)" % (
        args.input, rows, args.missing)


def warn_of_what_the_program_refuses(data, path):
    """The file is written all the same; the program will not run on it as it is."""
    empty = [locus for k, locus in enumerate(data.loci) if all(ind.genotypes[k] is None for ind in data.individuals)]
    if empty:
        warn("%s: every genotype is missing at locus %s; the program needs an allele at every locus"
             % (path, ", ".join(empty)))
    if len(data.populations()) < 2:
        warn("%s: only one population; the program needs two at least" % path)


def flag(text):
    if text not in ("0", "1"):
        raise argparse.ArgumentTypeError("0 or 1, not %r" % text)
    return int(text)


def count(text):
    if not text.isdigit():
        raise argparse.ArgumentTypeError("a whole number, not %r" % text)
    return int(text)


def parser():
    top = ArgumentParser(
        prog="zaravevezo-convert",
        description="Converts a Genepop or STRUCTURE file into a zaravevezo data file "
                    "(individual, population, locus, allele, allele; one record per individual and locus).")
    formats = top.add_subparsers(dest="format", required=True, metavar="FORMAT",
                                parser_class=ArgumentParser)
    genepop = formats.add_parser("genepop", help="a Genepop file",
                                 description="Converts a Genepop file. Populations are named after "
                                             "their first individual unless --pop-names or --numbered-pops "
                                             "says otherwise.")
    structure = formats.add_parser("structure", help="a STRUCTURE file",
                                   description="Converts a STRUCTURE file (diploid). The column options "
                                               "are STRUCTURE's own parameters, with its defaults.")
    for sub in (genepop, structure):
        sub.add_argument("input", help="the file to convert")
        sub.add_argument("output", help="the data file to write")
        names = sub.add_mutually_exclusive_group()
        names.add_argument("--pop-names", metavar="FILE",
                           help="population names, one a line or separated by commas, in the order "
                                "the populations first appear")
        names.add_argument("--numbered-pops", action="store_true", help="name the populations pop1, pop2, ...")
    structure.add_argument("--rows", type=int, choices=(1, 2),
                           help="rows per individual (default: told from the labels, or from --numloci)")
    structure.add_argument("--numloci", type=count, help="number of loci (NUMLOCI)")
    structure.add_argument("--missing", default="-9", metavar="CODE", help="missing-value code (MISSING; default -9)")
    for name, default, text in (("label", 1, "a label column (LABEL)"),
                                ("popdata", 1, "a population column (POPDATA)"),
                                ("popflag", 0, "a POPFLAG column"),
                                ("locdata", 0, "a LOCDATA column"),
                                ("phenotype", 0, "a PHENOTYPE column"),
                                ("markernames", 0, "a first row of locus names (MARKERNAMES)"),
                                ("recessivealleles", 0, "a RECESSIVEALLELES row"),
                                ("mapdistances", 0, "a MAPDISTANCES row")):
        structure.add_argument("--" + name, type=flag, default=default, metavar="0|1",
                               help="%s (default %d)" % (text, default))
    structure.add_argument("--extracols", type=count, default=0, metavar="N",
                           help="extra columns before the alleles (EXTRACOLS; default 0)")
    structure.add_argument("--locus-names", metavar="FILE",
                           help="locus names, one a line or separated by commas "
                                "(default: a MARKERNAMES row, else L1, L2, ...)")
    return top


def main(argv=None):
    args = parser().parse_args(argv)
    if os.path.abspath(args.input) == os.path.abspath(args.output):
        raise UsageError("the output file %s is the input file" % args.output)
    convert = convert_genepop if args.format == "genepop" else convert_structure
    data, half_missing, source = convert(args)
    names = without_repeats([ind.name for ind in data.individuals], "individuals",
                            [ind.line for ind in data.individuals], args.input)
    for ind, name in zip(data.individuals, names):
        ind.name = name
    if half_missing:
        warn("%s: genotypes with one allele missing are written as missing (both alleles 0), %s"
             % (args.input, describe_lines(sorted(set(half_missing)))))
    warn_of_what_the_program_refuses(data, args.input)
    header = ["zaravevezo data file written by zaravevezo-convert from " + source]
    header += ["%s: %s" % (args.input, comment) for comment in data.comments]
    header.append("%d individuals, %d populations, %d loci; %d missing genotypes written as 0 0"
                  % (len(data.individuals), len(data.populations()), len(data.loci), data.missing_count()))
    if os.path.exists(args.output):
        warn("%s exists and is replaced" % args.output)
    write_data_file(data, args.output, header)
    note("%s: %s" % (args.output, header[-1]))
