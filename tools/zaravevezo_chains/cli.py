"""Command line of zaravevezo-chains: run several chains, run one chain, make the report."""

import argparse
import os
import re
import sys

from .chain import FINISHED, Chain, ChainError, chain_name, check_data_file, find_program
from .convergence import ConvergenceError
from .report import DEFAULT_RHAT_LIMIT, TERMINAL_ROWS, report_text
from .runfolder import REPORT_TEXT, REPORT_TSV, make_report
from .runner import Interrupted, interrupts_raised, run_chains, timing_lines
from .runparams import DEFAULT_FLAGS, FLAG_NAMES, ParameterError, RunParameters

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_CHAINS = 4
DEFAULT_FIRST_SEED = 1
EXIT_INTERRUPTED = 130


class UsageError(ValueError):
    pass


def _flag(text):
    name, sep, value = text.partition("=")
    if not sep or name not in DEFAULT_FLAGS:
        raise argparse.ArgumentTypeError(f"expected NAME=VALUE with NAME one of {', '.join(FLAG_NAMES)}")
    try:
        return name, int(value)
    except ValueError:
        raise argparse.ArgumentTypeError(f"the value of {name} must be an integer") from None


def _seed_list(text):
    try:
        return [int(part) for part in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError("expected seeds separated by commas, e.g. 3,8,21") from None


def _add_run_parameters(parser):
    defaults = RunParameters()
    group = parser.add_argument_group("run parameters (the program's run-parameter menu)")
    for name, what in (("numits", "number of iterations"), ("sampfreq", "sampling interval"),
                       ("burnin", "burn-in length"),
                       ("deltap", "allele-frequency step size in hundredths"),
                       ("deltam", "migration-rate step size in hundredths"),
                       ("deltaF", "F step size in hundredths")):
        group.add_argument(f"--{name}", type=int, default=getattr(defaults, name),
                           help=f"{what} (default {getattr(defaults, name)})")
    group.add_argument("--results-name", default=defaults.results_name,
                       help=f"name of each chain's results file (default {defaults.results_name})")
    group.add_argument("--flag", type=_flag, action="append", default=[], metavar="NAME=VALUE",
                       help="an output flag of the output-options menu, e.g. Fafinal=1; may be repeated")
    parser.add_argument("--program", help="the zaravevezo program (default: $ZARAVEVEZO_BIN, "
                                          "zaravevezo on the PATH, or build/zaravevezo)")


def _params(args, seed):
    params = RunParameters(seed=seed, numits=args.numits, sampfreq=args.sampfreq, burnin=args.burnin,
                           deltap=args.deltap, deltam=args.deltam, deltaF=args.deltaF,
                           results_name=args.results_name, flags={**DEFAULT_FLAGS, **dict(args.flag)})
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


def _parser():
    parser = argparse.ArgumentParser(
        prog="zaravevezo-chains",
        description="Runs several chains of zaravevezo with different seeds and reports on their agreement.")
    commands = parser.add_subparsers(dest="command", required=True)

    run = commands.add_parser("run", help="run K chains at once and write the convergence report")
    run.add_argument("data", help="the genotype data file")
    run.add_argument("-k", "--chains", type=int, default=DEFAULT_CHAINS,
                     help=f"number of chains (default {DEFAULT_CHAINS})")
    run.add_argument("--seed", type=int, default=DEFAULT_FIRST_SEED,
                     help=f"seed of the first chain; the others take the next seeds (default {DEFAULT_FIRST_SEED})")
    run.add_argument("--seeds", type=_seed_list, help="the seeds as a list, e.g. 3,8,21 (instead of -k and --seed)")
    run.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)),
                     help="chains running at once at most (default: the number of cores)")
    run.add_argument("-o", "--out", default="chains", help="the run folder (default ./chains)")
    run.add_argument("--rhat-limit", type=float, default=DEFAULT_RHAT_LIMIT,
                     help=f"R-hat from which a parameter counts as not converged (default {DEFAULT_RHAT_LIMIT})")
    _add_run_parameters(run)

    one = commands.add_parser("chain", help="run one chain in a folder (a job of the workflow)")
    one.add_argument("data", help="the genotype data file")
    one.add_argument("--seed", type=int, required=True)
    one.add_argument("--dir", required=True, help="the chain folder")
    _add_run_parameters(one)

    report = commands.add_parser("report", help="write the convergence report of finished chains")
    report.add_argument("folders", nargs="*",
                        help="chain folders (default: every chain-SEED folder of the run folder)")
    report.add_argument("-o", "--out", default="chains", help="the run folder (default ./chains)")
    report.add_argument("--rhat-limit", type=float, default=DEFAULT_RHAT_LIMIT)
    return parser


def _chain_folders(run_dir):
    pattern = re.compile(r"chain-(-?\d+)$")
    try:
        names = [n for n in os.listdir(run_dir) if pattern.match(n)]
    except OSError as error:
        raise UsageError(f"cannot read the run folder {run_dir}: {error.strerror}") from None
    names.sort(key=lambda n: int(pattern.match(n).group(1)))
    return [os.path.join(run_dir, n) for n in names]


def _write_report(run_dir, folders, limit, out):
    report = make_report(run_dir, folders, limit)
    out.write("\n" + report_text(report, most=TERMINAL_ROWS))
    out.write(f"Report in {os.path.join(run_dir, REPORT_TEXT)} and {os.path.join(run_dir, REPORT_TSV)}\n")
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
    _write_report(args.out, folders, args.rhat_limit, out)
    return 0 if all(c.state == FINISHED for c in chains) else 1


def _command_chain(args, out):
    chain = Chain(args.dir, _params(args, args.seed), check_data_file(args.data),
                  find_program(args.program, REPO_ROOT))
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
    _write_report(args.out, folders, args.rhat_limit, out)
    return 0


def main(argv=None, out=None):
    out = out or sys.stdout
    args = _parser().parse_args(argv)
    command = {"run": _command_run, "chain": _command_chain, "report": _command_report}[args.command]
    try:
        return command(args, out)
    except (UsageError, ParameterError, ChainError, ConvergenceError, OSError) as error:
        message = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
        if isinstance(error, OSError) and error.filename:
            message = f"{error.filename}: {message}"
        sys.stderr.write(f"Error: {message}\n")
        return 1
