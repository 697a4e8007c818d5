"""Run parameters and results sections of one run of the program, and the two
ways of giving them to it: its command line, and the replies to its menus.

Every tool that starts the program builds its arguments here, so that a chain
of the runner, a job of the workflow, a pilot chain of the tuner and a test
give the program the same settings the same way.
"""

from dataclasses import asdict, dataclass, field

from .errors import ParameterError

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)

# Results sections in the order of the output-options menu (choices 1 to 10),
# with the command-line name and the menu's name of each.
SECTIONS = ("settings", "genotypes", "allele-frequencies", "inbreeding", "assignments",
            "missing-genotypes", "population-assignments", "migration-rates", "changes", "frequency-bins")
MENU_FLAG_NAMES = ("settings", "pdata", "allelepost", "Fpost", "assign",
                   "mdatapost", "popassign", "migpost", "nchanges", "Fafinal")
SECTION_OF_FLAG = dict(zip(MENU_FLAG_NAMES, SECTIONS))
DEFAULT_SECTIONS = tuple(s for s in SECTIONS if s not in ("population-assignments", "frequency-bins"))

# Run parameters: attribute, command-line option of the program, choice in the run-parameter menu.
PARAMETER_OPTIONS = (("seed", "--seed", 1), ("numits", "--iterations", 2), ("sampfreq", "--sampling-interval", 3),
                     ("burnin", "--burnin", 4), ("deltap", "--step-allele-freq", 5),
                     ("deltam", "--step-migration", 6), ("deltaF", "--step-inbreeding", 7))
RESULTS_CHOICE = 8
CONTINUE = 11

TRACE_NAME = "trace.tsv"


@dataclass
class RunParameters:
    seed: int = 10
    numits: int = 3000000
    sampfreq: int = 2000
    burnin: int = 999999
    deltap: int = 15
    deltam: int = 15
    deltaF: int = 15
    results_name: str = "output.txt"
    sections: list = field(default_factory=lambda: list(DEFAULT_SECTIONS))
    trace: bool = True
    trace_alleles: bool = False

    def with_seed(self, seed):
        return RunParameters(**{**asdict(self), "seed": seed, "sections": list(self.sections)})

    def to_dict(self):
        return asdict(self)

    @classmethod
    def from_dict(cls, values):
        known = {name: values[name] for name in cls.__dataclass_fields__ if name in values}
        if "sections" not in known and "flags" in values:   # a record of the menu-driven runner
            flags = dict(zip(MENU_FLAG_NAMES, (name in DEFAULT_SECTIONS for name in SECTIONS)))
            flags.update({name: value == 1 for name, value in values["flags"].items()})
            known["sections"] = [SECTION_OF_FLAG[name] for name in MENU_FLAG_NAMES if flags.get(name)]
            known.setdefault("trace", False)
        return cls(**known)

    def check(self):
        """Raises ParameterError for a value the program would not take as meant."""
        if not 1 <= self.seed <= INT32_MAX:
            raise ParameterError(f"seed {self.seed} is not a positive 32-bit integer")
        for name, option, _ in PARAMETER_OPTIONS[1:]:
            value = getattr(self, name)
            if not INT32_MIN <= value <= INT32_MAX:
                raise ParameterError(f"{name} ({option}) {value} does not fit a 32-bit integer")
        if self.sampfreq == 0:
            raise ParameterError("sampling interval 0: the chain samples every sampfreq-th iteration")
        if not self.results_name or "/" in self.results_name or self.results_name in (".", ".."):
            raise ParameterError(f"results-file name {self.results_name!r} must be one plain file name")
        unknown = [s for s in self.sections if s not in SECTIONS]
        if unknown:
            raise ParameterError(f"unknown results section {unknown[0]!r}; sections are {', '.join(SECTIONS)}")

    def samples(self):
        return sample_count(self.numits, self.sampfreq, self.burnin)


def parse_section_flag(text):
    """NAME=VALUE with NAME a section or a menu flag name: (section, on)."""
    name, sep, value = text.partition("=")
    section = SECTION_OF_FLAG.get(name, name)
    if not sep or section not in SECTIONS:
        raise ValueError(f"expected NAME=VALUE with NAME one of {', '.join(SECTIONS)} "
                         f"(or the menu's {', '.join(MENU_FLAG_NAMES)})")
    try:
        return section, int(value) == 1
    except ValueError:
        raise ValueError(f"the value of {name} must be an integer (1 writes the section)") from None


def with_sections(sections, changes):
    """The sections, in the menu's order, after turning each (section, on) of changes on or off."""
    chosen = set(sections)
    for section, on in changes:
        (chosen.add if on else chosen.discard)(section)
    return [s for s in SECTIONS if s in chosen]


def command_line(program, params, data_path):
    """The program's arguments for one run without menus, its trace in TRACE_NAME."""
    argv = [program]
    for name, option, _ in PARAMETER_OPTIONS:
        argv += [option, str(getattr(params, name))]
    argv += ["--output", params.results_name]
    if params.sections:
        argv += ["--sections", ",".join(params.sections)]
    else:
        argv += ["--without-" + section for section in SECTIONS]
    if params.trace:
        argv += ["--trace", TRACE_NAME]
        if params.trace_alleles:
            argv.append("--trace-alleles")
    argv += ["--no-progress", data_path]
    return argv


def dialogue(params, data_path):
    """The replies to the two menus and the data-file prompt that give the same run."""
    replies = []
    for name, _, choice in PARAMETER_OPTIONS:
        replies += [str(choice), str(getattr(params, name))]
    replies += [str(RESULTS_CHOICE), params.results_name, str(CONTINUE)]
    for choice, section in enumerate(SECTIONS, start=1):
        replies += [str(choice), "1" if section in params.sections else "0"]
    replies += [str(CONTINUE), data_path]
    return "".join(reply + "\n" for reply in replies)


def sample_count(numits, sampfreq, burnin):
    """Number of samples the chain takes: iterations i = 0 .. numits-1 with
    i > burnin and i a multiple of sampfreq (a negative sampfreq acts as its
    absolute value)."""
    if sampfreq == 0:
        raise ParameterError("sampfreq 0 takes no defined number of samples")
    step = abs(sampfreq)
    first = max(burnin + 1, 0)
    last = numits - 1
    if last < first:
        return 0
    return last // step - (first - 1) // step
