"""Command line of zaravevezo-chains: run several chains, run one chain, make the report, tune step sizes."""

import argparse
import os
import re
import sys

from zaravevezo_tools.errors import (EXIT_INTERRUPTED, ArgumentParser, ToolError, UsageError, report_error)
from zaravevezo_tools.runsettings import (DEFAULT_SECTIONS, RunParameters, parse_section_flag,
                                          with_sections, SECTIONS)

from .chain import FINISHED, RECORD, Chain, chain_name, check_data_file, find_program
from .report import DEFAULT_RHAT_LIMIT, TERMINAL_ROWS, report_text
from .runfolder import make_report
from .runner import Interrupted, interrupts_raised, run_chains, timing_lines
from .tune import add_tune_parser, command_tune

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_CHAINS = 4
DEFAULT_FIRST_SEED = 1


def _flag(text):
    try:
        return parse_section_flag(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _section_list(text):
    names = [name for name in text.split(",") if name]
    unknown = [name for name in names if name not in SECTIONS]
    if unknown:
        raise argparse.ArgumentTypeError(f"unknown section {unknown[0]!r}; sections are {', '.join(SECTIONS)}")
    return names


def _seed_list(text):
    try:
        return [int(part) for part in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError("expected seeds separated by commas, e.g. 3,8,21") from None


PARAMETER_HELP = (("numits", "--iterations", "number of iterations"),
                  ("sampfreq", "--sampling-interval", "sampling interval"),
                  ("burnin", None, "burn-in length"),
                  ("deltap", "--step-allele-freq", "allele-frequency step size in hundredths"),
                  ("deltam", "--step-migration", "migration-rate step size in hundredths"),
                  ("deltaF", "--step-inbreeding", "F step size in hundredths"))


def _add_parameter_options(group, names):
    defaults = RunParameters()
    for name, program_option, what in PARAMETER_HELP:
        if name in names:
            options = [f"--{name}"] + ([program_option] if program_option else [])
            group.add_argument(*options, dest=name, type=int, default=getattr(defaults, name),
                               help=f"{what} (default {getattr(defaults, name)})")


def _add_step_sizes(parser):
    group = parser.add_argument_group("step sizes to start from (the program's options of the same names)")
    _add_parameter_options(group, ("deltap", "deltam", "deltaF"))
    _add_program_option(parser)


def _add_program_option(parser):
    parser.add_argument("--program", help="the zaravevezo program (default: $ZARAVEVEZO_BIN, "
                                          "zaravevezo on the PATH, or build/zaravevezo)")


def _add_run_parameters(parser):
    defaults = RunParameters()
    group = parser.add_argument_group("run parameters (the program's options of the same names)")
    _add_parameter_options(group, [name for name, _, _ in PARAMETER_HELP])
    group.add_argument("--results-name", "--output", dest="results_name", default=defaults.results_name,
                       help=f"name of each chain's results file (default {defaults.results_name})")
    group.add_argument("--sections", type=_section_list, metavar="LIST",
                       help="the results sections to write, comma-separated (default: "
                            + ",".join(DEFAULT_SECTIONS) + ")")
    group.add_argument("--flag", type=_flag, action="append", default=[], metavar="NAME=VALUE",
                       help="turn one section on (1) or off (0), e.g. frequency-bins=1 or the menu's Fafinal=1; "
                            "may be repeated")
    group.add_argument("--no-trace", dest="trace", action="store_false",
                       help="write no trace of the samples (the report then rests on the results files)")
    group.add_argument("--trace-alleles", action="store_true", help="also trace every allele frequency")
    _add_program_option(parser)


def _params(args, seed):
    sections = with_sections(args.sections if args.sections is not None else DEFAULT_SECTIONS, args.flag)
    params = RunParameters(seed=seed, numits=args.numits, sampfreq=args.sampfreq, burnin=args.burnin,
                           deltap=args.deltap, deltam=args.deltam, deltaF=args.deltaF,
                           results_name=args.results_name, sections=sections,
                           trace=args.trace, trace_alleles=args.trace_alleles)
    params.check()
    return params


def _seeds(args):
    if args.seeds:
        seeds = args.seeds
    else:
        if args.chains < 1:
            raise UsageError("--chains must be at least 1")
        seeds = list(range(args.seed, args.seed + args.chains))
    if len(set(seeds)) != len(seeds):
        raise UsageError("the seeds must differ from each other")
    return seeds


def _add_report_options(parser):
    parser.add_argument("--rhat-limit", type=float, default=DEFAULT_RHAT_LIMIT,
                        help="R-hat from the means and sds from which a parameter counts as not converged "
                             f"(default {DEFAULT_RHAT_LIMIT}; the traces' R-hat uses 1.01)")
    parser.add_argument("--migrant-threshold", type=float, default=0.5, metavar="P",
                        help="posterior probability from which an individual is listed as a likely migrant "
                             "descendant (default 0.5)")


def _parser():
    parser = ArgumentParser(
        prog="zaravevezo-chains",
        description="Runs several chains of zaravevezo with different seeds and reports on their agreement.")
    commands = parser.add_subparsers(dest="command", required=True, parser_class=ArgumentParser)

    run = commands.add_parser("run", help="run K chains at once and write the report")
    run.add_argument("data", help="the genotype data file")
    run.add_argument("-k", "--chains", type=int, default=DEFAULT_CHAINS,
                     help=f"number of chains (default {DEFAULT_CHAINS})")
    run.add_argument("--seed", type=int, default=DEFAULT_FIRST_SEED,
                     help=f"seed of the first chain; the others take the next seeds (default {DEFAULT_FIRST_SEED})")
    run.add_argument("--seeds", type=_seed_list, help="the seeds as a list, e.g. 3,8,21 (instead of -k and --seed)")
    run.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)),
                     help="chains running at once at most (default: the number of cores)")
    run.add_argument("-o", "--out", default="chains", help="the run folder (default ./chains)")
    _add_report_options(run)
    _add_run_parameters(run)

    one = commands.add_parser("chain", help="run one chain in a folder (a job of the workflow)")
    one.add_argument("data", help="the genotype data file")
    one.add_argument("--seed", type=int, required=True)
    one.add_argument("--dir", required=True, help="the chain folder")
    _add_run_parameters(one)

    report = commands.add_parser("report", help="write the report of finished chains")
    report.add_argument("folders", nargs="*",
                        help="chain folders (default: every chain-SEED folder of the run folder)")
    report.add_argument("-o", "--out", default="chains", help="the run folder (default ./chains)")
    _add_report_options(report)

    add_tune_parser(commands, _add_step_sizes)
    return parser


def _chain_folders(run_dir):
    pattern = re.compile(r"chain-(-?\d+)$")
    try:
        names = [n for n in os.listdir(run_dir) if pattern.match(n)]
    except OSError as error:
        raise UsageError(f"cannot read the run folder {run_dir}: {error.strerror}") from None
    names.sort(key=lambda n: int(pattern.match(n).group(1)))
    return [os.path.join(run_dir, n) for n in names]


def _write_report(run_dir, folders, args, out):
    report, stem = make_report(run_dir, folders, args.rhat_limit, args.migrant_threshold)
    out.write("\n" + report_text(report, most=TERMINAL_ROWS))
    base = os.path.join(run_dir, stem)
    out.write(f"Report in {base}.html, {base}.txt and {base}.tsv; tables and plots in {base}-files/\n")
    return report


def _command_run(args, out):
    seeds = _seeds(args)
    if args.jobs < 1:
        raise UsageError("--jobs must be at least 1")
    program = find_program(args.program, REPO_ROOT)
    data = check_data_file(args.data)
    folders = [os.path.join(args.out, chain_name(seed)) for seed in seeds]
    taken = [f for f in folders if os.path.exists(f)]
    if taken:
        raise UsageError(f"{', '.join(taken)} already exist; choose another --out or remove them")
    chains = [Chain(folder, _params(args, seed), data, program) for folder, seed in zip(folders, seeds)]
    out.write(f"Running {len(chains)} chains of {program} on {data}, "
              f"at most {min(args.jobs, len(chains))} at once, in {args.out}\n")
    try:
        run_chains(chains, args.jobs, out)
    except Interrupted:
        out.write("\n".join(["Interrupted: every chain still running was stopped; "
                             "their folders keep what they wrote."] + timing_lines(chains)) + "\n")
        return EXIT_INTERRUPTED
    out.write("\n".join(timing_lines(chains)) + "\n")
    _write_report(args.out, folders, args, out)
    return 0 if all(c.state == FINISHED for c in chains) else 1


def _command_chain(args, out):
    chain = Chain(args.dir, _params(args, args.seed), check_data_file(args.data),
                  find_program(args.program, REPO_ROOT))
    earlier = [name for name in (RECORD, chain.params.results_name) if os.path.exists(chain.path(name))]
    if earlier:
        raise UsageError(f"{args.dir} holds an earlier chain ({', '.join(earlier)}); choose another --dir "
                         "or remove it")
    chain.start()
    try:
        with interrupts_raised():
            chain.wait()
    except KeyboardInterrupt:
        chain.stop()
        return EXIT_INTERRUPTED
    if chain.state != FINISHED:
        sys.stderr.write(f"Error: {chain.name} failed: {chain.reason}\n")
        sys.stderr.write("".join("  " + line + "\n" for line in chain.stderr_tail()))
        return 1
    out.write(f"{chain.name}: finished in {chain.seconds:.1f} s\n")
    return 0


def _command_report(args, out):
    folders = args.folders or _chain_folders(args.out)
    if not folders:
        raise UsageError(f"no chain folders in {args.out}")
    _write_report(args.out, folders, args, out)
    return 0


def main(argv=None, out=None):
    out = out or sys.stdout
    args = _parser().parse_args(argv)
    command = {"run": _command_run, "chain": _command_chain, "report": _command_report,
               "tune": command_tune}[args.command]
    try:
        return command(args, out)
    except (ToolError, OSError) as error:
        return report_error(error)
