"""Helpers shared by the tests of the companion commands."""
import os
import subprocess
import sys
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.environ.get("ZARAVEVEZO_ROOT", os.path.dirname(TOOLS))
SHARED_DATA = os.path.join(os.path.dirname(os.path.abspath(ROOT)), "shared", "data")
PROGRAM = os.environ.get("ZARAVEVEZO_BIN")

if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)
from zaravevezo_tools.runsettings import SECTIONS, RunParameters, dialogue, with_sections  # noqa: E402

needs_program = unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM),
                                    "ZARAVEVEZO_BIN does not name the built program")


def run_tool(command, *args, cwd=None):
    """Runs tools/COMMAND with the Python that runs the tests."""
    return subprocess.run([sys.executable, os.path.join(TOOLS, command)] + [str(a) for a in args],
                          cwd=cwd, capture_output=True, text=True)


def run_program(directory, data_file, iterations=0, sampling=2000, burnin=999999, seed=None, flags=None):
    """Runs the program in directory through its menus with the given run parameters and output flags.

    flags maps output-option numbers (1-10) to the value to enter (1 writes the section).
    Returns its standard output; its results file is directory/output.txt.
    """
    params = RunParameters(numits=iterations, sampfreq=sampling, burnin=burnin)
    if seed is not None:
        params.seed = seed
    params.sections = with_sections(params.sections, [(SECTIONS[option - 1], value == 1)
                                                      for option, value in (flags or {}).items()])
    done = subprocess.run([PROGRAM], input=dialogue(params, data_file), cwd=directory,
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("the program ended with status %d: %s" % (done.returncode, done.stderr))
    return done.stdout


def data_records(path):
    """The five fields of every record of a data file, in file order."""
    with open(path, encoding="utf-8") as handle:
        return [line.split()[:5] for line in handle if len(line) > 1 and not line.startswith("%")]


def genotypes_by_population(path):
    """Each individual's genotypes, individuals in file order within each population.

    Populations come in the order they first appear, which is also how the
    program lists the individuals of a data file.
    """
    genotypes, population = {}, {}
    for individual, pop, _, first, second in data_records(path):
        genotypes.setdefault(individual, []).append((first, second))
        population[individual] = pop
    order = list(dict.fromkeys(population[i] for i in genotypes))
    return [genotypes[i] for pop in order for i in genotypes if population[i] == pop]
