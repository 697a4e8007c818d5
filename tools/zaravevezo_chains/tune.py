"""zaravevezo-chains tune: step sizes whose acceptance rates lie in a window.

Each pilot runs the program with the current three step sizes twice side by
side, from the same seed: for a warm-up, and for the warm-up and as many
iterations again. The two runs are one chain up to the end of the warm-up, so
the difference of their change counts over the iterations after it is the
acceptance rate of each move once the chain has left its random start (the
migration move accepts far fewer proposals there than later). Each run keeps
its folder and command.sh. A rate above the
window means steps too small to explore, below it steps so large that
nearly every proposal is refused. Each move's step size is searched on its
own (the three moves propose different parameters): until the rate falls on
both sides of the window, the step is scaled by the ratio of the odds of its
rate to the odds of the window's middle, to the power 1/1.4 (at most 10 times either way); once
bracketed, the next step interpolates log step against the log odds of the
rate to aim at the middle, always strictly inside the bracket. Every pilot
uses the same seed, so a tuning run is repeated exactly from its seed.
"""
import argparse
import math
import os
import shlex
import time

from zaravevezo_tools.errors import EXIT_INTERRUPTED, InputError, UsageError
from zaravevezo_tools.results import read_results
from zaravevezo_tools.runsettings import RunParameters

from .chain import FINISHED, Chain, check_data_file, find_program

DEFAULT_PILOT_ITERATIONS = 10000
DEFAULT_PILOT_WARMUP = 30000
# 4 pilots of 30000 + 40000 iterations: 280000, under a tenth of a default run
DEFAULT_MAX_PILOTS = 4
DEFAULT_WINDOW = (0.20, 0.60)
SMALLEST_STEP = 1
# The largest step each move is searched up to, in hundredths: beyond 100 the allele-frequency
# and F proposals mostly leave their range, and beyond 33 the migration-rate proposals can leave
# theirs (a rate spans at most 1/3).
LARGEST_STEP = {"P": 100, "F": 100, "m": 33}
LARGEST_FACTOR = 10.0
# The search stops once a rate lies this far inside the window (rates of a long run, after a long
# burn-in, come out a few points away from those of a pilot); a rate in the window but within the
# margin still counts as tuned when the pilots run out.
MARGIN = 0.10
# The odds of acceptance fall about as a power 1 to 2 of the step size; the first
# jumps assume 1.4, so that they land near the middle rather than overshoot it.
ODDS_EXPONENT = 1 / 1.4
DEFAULT_RUN_ITERATIONS = RunParameters().numits
# move: (counted as, step-size attribute, option of the program, what it moves)
MOVES = (("P", "deltap", "--step-allele-freq", "allele frequency"),
         ("F", "deltaF", "--step-inbreeding", "F"),
         ("m", "deltam", "--step-migration", "migration rate"))


def _window(text):
    try:
        low, high = (float(part) for part in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError("expected LOW,HIGH, e.g. 0.2,0.6") from None
    if not 0 < low < high < 1:
        raise argparse.ArgumentTypeError("the window must satisfy 0 < LOW < HIGH < 1")
    return low, high


def add_tune_parser(commands, add_step_sizes):
    tune = commands.add_parser("tune", help="find step sizes whose acceptance rates lie in a window")
    tune.add_argument("data", help="the genotype data file")
    tune.add_argument("--seed", type=int, default=1, help="seed of every pilot chain (default 1)")
    tune.add_argument("--pilot-iterations", type=int, default=DEFAULT_PILOT_ITERATIONS,
                      help=f"iterations over which a pilot measures the acceptance rates "
                           f"(default {DEFAULT_PILOT_ITERATIONS})")
    tune.add_argument("--pilot-warmup", type=int, default=DEFAULT_PILOT_WARMUP,
                      help=f"iterations of a pilot before it measures (default {DEFAULT_PILOT_WARMUP})")
    tune.add_argument("--max-pilots", type=int, default=DEFAULT_MAX_PILOTS,
                      help=f"pilot chains at most (default {DEFAULT_MAX_PILOTS})")
    tune.add_argument("--window", type=_window, default=DEFAULT_WINDOW, metavar="LOW,HIGH",
                      help="target window of the acceptance rates (default 0.2,0.6)")
    tune.add_argument("-o", "--out", default="tune", help="folder of the pilot chains (default ./tune)")
    add_step_sizes(tune)


def odds(rate):
    rate = min(max(rate, 1e-3), 1 - 1e-3)
    return rate / (1 - rate)


class StepSearch:
    """The search of one move's step size."""

    def __init__(self, step, window, largest=max(LARGEST_STEP.values())):
        self.largest = largest
        self.step = min(max(step, SMALLEST_STEP), largest)
        self.window = window
        self.target = sum(window) / 2
        self.too_small = None    # (step, rate): the largest step whose rate is above the window
        self.too_large = None    # (step, rate): the smallest step whose rate is below it
        self.done = False
        self.stuck = None        # why the window cannot be reached, when it cannot
        self.measured = []       # (step, rate) of every pilot

    def best(self):
        """The measured (step, rate) whose rate lies nearest the middle of the window."""
        return min(self.measured, key=lambda pair: abs(pair[1] - self.target))

    def record(self, rate):
        """Takes the rate of the current step and chooses the next step."""
        self.measured.append((self.step, rate))
        low, high = self.window
        if low <= rate <= high:
            self.done = True
            return
        if rate > high:
            if self.too_small is None or self.step > self.too_small[0]:
                self.too_small = (self.step, rate)
        elif self.too_large is None or self.step < self.too_large[0]:
            self.too_large = (self.step, rate)
        following = self._next(rate)
        if following is None or following == self.step:
            self.done = True
            if rate > high and self.step >= self.largest:
                self.stuck = f"accepts {rate:.1%} even at the largest step size {self.largest}"
            elif rate < low and self.step <= SMALLEST_STEP:
                self.stuck = f"accepts {rate:.1%} even at the smallest step size {SMALLEST_STEP}"
            else:
                self.stuck = (f"no whole step size lies between {self.too_small[0]} (accepts "
                              f"{self.too_small[1]:.1%}) and {self.too_large[0]} (accepts {self.too_large[1]:.1%})")
            return
        self.step = following

    def _next(self, rate):
        if self.too_small and self.too_large:
            (s1, r1), (s2, r2) = self.too_small, self.too_large
            if s2 - s1 <= 1:
                return None
            y1, y2, y = math.log(odds(r1)), math.log(odds(r2)), math.log(odds(self.target))
            share = (y1 - y) / (y1 - y2) if y1 != y2 else 0.5
            share = min(max(share, 0.1), 0.9)     # stay well inside the bracket
            step = round(math.exp(math.log(s1) + share * (math.log(s2) - math.log(s1))))
            return min(max(step, s1 + 1), s2 - 1)
        ratio = (odds(rate) / odds(self.target)) ** ODDS_EXPONENT
        factor = min(max(ratio, 1 / LARGEST_FACTOR), LARGEST_FACTOR)
        step = round(self.step * factor)
        if rate > self.window[1]:
            step = max(step, self.step + 1)
        else:
            step = min(step, self.step - 1)
        return min(max(step, SMALLEST_STEP), self.largest)


def run_pilot(folder, seed, steps, warmup, measured, data, program):
    """Change counts after warmup and after warmup + measured iterations, from two chains of the same
    seed run side by side (the first iterations of both are the same chain); None when interrupted."""
    chains = []
    for name, iterations in (("warm-up", warmup), ("full", warmup + measured)):
        params = RunParameters(seed=seed, numits=iterations, sampfreq=iterations, burnin=iterations,
                               deltap=steps["P"], deltaF=steps["F"], deltam=steps["m"],
                               sections=["settings", "changes"], trace=False)
        params.check()
        chains.append(Chain(os.path.join(folder, name), params, data, program))
    try:
        for chain in chains:
            chain.start()
        for chain in chains:
            chain.wait()
    except KeyboardInterrupt:
        for chain in chains:
            chain.stop()
        return None
    counts = []
    for chain in chains:
        if chain.state != FINISHED:
            raise UsageError(f"the pilot chain {chain.folder} failed ({chain.reason}): "
                             + " / ".join(chain.stderr_tail()))
        results = read_results(chain.path(chain.params.results_name))
        if results.change_counts() is None:
            raise InputError(results.path, None, "the pilot chain's results file holds no change counts")
        counts.append(results.change_counts())
    return counts


def command_tune(args, out):
    if args.pilot_iterations < 1 or args.pilot_warmup < 0:
        raise UsageError("--pilot-iterations must be at least 1 and --pilot-warmup at least 0")
    if args.max_pilots < 1:
        raise UsageError("--max-pilots must be at least 1")
    if os.path.exists(args.out):
        raise UsageError(f"{args.out} already exists; choose another --out or remove it")
    program = find_program(args.program, os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    data = check_data_file(args.data)
    low, high = args.window
    # the search aims inside a margin of the window, since a long run's rates drift a little from a pilot's
    margin = min(MARGIN, (high - low) / 4)
    inner = (low + margin, high - margin)
    searches = {}
    for move, attribute, _, _ in MOVES:
        if getattr(args, attribute) < SMALLEST_STEP:
            raise UsageError(f"step sizes must be at least {SMALLEST_STEP}, not {getattr(args, attribute)}")
        searches[move] = StepSearch(getattr(args, attribute), inner, LARGEST_STEP[move])
    n, warmup = args.pilot_iterations, args.pilot_warmup
    out.write(f"Tuning the step sizes of {program} on {data}: acceptance over {n} iterations after a warm-up of "
              f"{warmup}, seed {args.seed}, window {low:.0%}-{high:.0%}\n")
    for move, attribute, _, what in MOVES:
        if getattr(args, attribute) > searches[move].largest:
            out.write(f"The {what} step starts from {searches[move].largest}, the largest whose proposals stay "
                      f"in range ({getattr(args, attribute)} asked)\n")
    rows = [("pilot", "step P", "step F", "step m", "accepted P", "accepted F", "accepted m", "seconds")]
    started = time.monotonic()
    full_seconds = []
    pilots = 0
    while pilots < args.max_pilots and not all(s.done for s in searches.values()):
        pilots += 1
        steps = {move: searches[move].step for move, *_ in MOVES}
        pilot_started = time.monotonic()
        counts = run_pilot(os.path.join(args.out, f"pilot-{pilots}"), args.seed, steps, warmup, n, data, program)
        if counts is None:
            return EXIT_INTERRUPTED
        full_seconds.append(time.monotonic() - pilot_started)
        rates = {move: (counts[1][move] - counts[0][move]) / n for move, *_ in MOVES}
        for move, search in searches.items():
            if not search.done:
                search.record(rates[move])
        rows.append((str(pilots), str(steps["P"]), str(steps["F"]), str(steps["m"]),
                     *(f"{rates[m]:.1%}" for m in ("P", "F", "m")), f"{full_seconds[-1]:.2f}"))
        if hasattr(out, "isatty") and out.isatty():   # the table follows at the end; a terminal sees it grow
            out.write("  ".join(rows[-1]) + "\n")
            out.flush()
    total = time.monotonic() - started
    chosen = RunParameters(deltap=searches["P"].best()[0], deltaF=searches["F"].best()[0],
                           deltam=searches["m"].best()[0])
    widths = [max(len(r[k]) for r in rows) for k in range(len(rows[0]))]
    out.write("\n".join("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows) + "\n")
    per_iteration = sum(full_seconds) / ((warmup + n) * len(full_seconds))
    out.write(f"\n{pilots} pilots, {pilots * (2 * warmup + n)} iterations in {total:.1f} s; a default run of "
              f"{DEFAULT_RUN_ITERATIONS} iterations takes about {per_iteration * DEFAULT_RUN_ITERATIONS:.1f} s\n")
    out.write(f"Step sizes: --step-allele-freq {chosen.deltap} --step-migration {chosen.deltam} "
              f"--step-inbreeding {chosen.deltaF}\n")
    main_run = [os.path.basename(program), "--seed", str(args.seed)]
    for move, attribute, option, _ in MOVES:
        main_run += [option, str(getattr(chosen, attribute))]
    main_run += ["--trace", "trace.tsv", data]
    out.write("Main run: " + " ".join(_quoted(main_run)) + "\n")
    out.write(f"Several chains: zaravevezo-chains run {_quoted([data])[0]} --deltap {chosen.deltap} "
              f"--deltam {chosen.deltam} --deltaF {chosen.deltaF}\n")
    outside = [(what, searches[move]) for move, _, _, what in MOVES if not low <= searches[move].best()[1] <= high]
    if outside:
        for what, search in outside:
            why = search.stuck or f"still outside the window after {pilots} pilots"
            out.write(f"The {what} move: {why}.\n")
        raise UsageError("the acceptance rates of " + ", ".join(what for what, _ in outside)
                         + f" could not be brought into {low:.0%}-{high:.0%}")
    out.write(f"Every acceptance rate lies in {low:.0%}-{high:.0%}.\n")
    return 0


def _quoted(words):
    return [shlex.quote(word) for word in words]
