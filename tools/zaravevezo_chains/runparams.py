"""Run parameters and output flags of one chain, and the dialogue that sets them.

The program takes no arguments: a chain is configured by answering its two
menus and its data-file prompt on standard input. This module turns a set of
run parameters into that dialogue and counts the samples the chain will take.
"""

from dataclasses import dataclass, field, asdict

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)

# Output flags in the order of the output-options menu (choice 1 to 10) and
# their start-up values. A part of the results file is written when its flag is 1.
FLAG_NAMES = ("settings", "pdata", "allelepost", "Fpost", "assign",
              "mdatapost", "popassign", "migpost", "nchanges", "Fafinal")
DEFAULT_FLAGS = {"settings": 1, "pdata": 1, "allelepost": 1, "Fpost": 1,
                 "assign": 1, "mdatapost": 1, "popassign": 0, "migpost": 1,
                 "nchanges": 1, "Fafinal": 0}

CONTINUE = 11
# A menu reply is read into a 100-character buffer, newline included.
LONGEST_REPLY = 98
# The data-file name is read as one word into a 256-character buffer.
LONGEST_DATA_NAME = 255


class ParameterError(ValueError):
    """A run parameter that the chain cannot be given."""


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
    flags: dict = field(default_factory=lambda: dict(DEFAULT_FLAGS))

    def with_seed(self, seed):
        return RunParameters(**{**asdict(self), "seed": seed, "flags": dict(self.flags)})

    def to_dict(self):
        return asdict(self)

    @classmethod
    def from_dict(cls, values):
        known = {name: values[name] for name in cls.__dataclass_fields__ if name in values}
        params = cls(**known)
        params.flags = {**DEFAULT_FLAGS, **params.flags}
        return params

    def check(self):
        """Raises ParameterError for a value the program would not take as meant."""
        if not 1 <= self.seed <= INT32_MAX:
            raise ParameterError(f"seed {self.seed} is not a positive 32-bit integer")
        for name in ("numits", "sampfreq", "burnin", "deltap", "deltam", "deltaF"):
            value = getattr(self, name)
            if not INT32_MIN <= value <= INT32_MAX:
                raise ParameterError(f"{name} {value} does not fit a 32-bit integer")
        if self.sampfreq == 0:
            raise ParameterError("sampfreq 0: the chain samples every sampfreq-th iteration")
        check_results_name(self.results_name)
        for name, value in self.flags.items():
            if name not in DEFAULT_FLAGS:
                raise ParameterError(f"unknown output flag {name!r}; flags are {', '.join(FLAG_NAMES)}")
            if not isinstance(value, int) or not INT32_MIN <= value <= INT32_MAX:
                raise ParameterError(f"output flag {name} = {value!r} is not a 32-bit integer")


def check_results_name(name):
    if not name or any(c.isspace() for c in name) or "/" in name:
        raise ParameterError(f"results-file name {name!r} must be one plain file name without blanks")
    if len(name.encode()) > LONGEST_REPLY:
        raise ParameterError(f"results-file name {name!r} is longer than {LONGEST_REPLY} bytes")


def check_data_path(path):
    """The data path as the program reads it: one word of at most 255 bytes."""
    if any(c.isspace() for c in path):
        raise ParameterError(f"data file path {path!r} contains a blank; the program reads one word")
    if len(path.encode()) > LONGEST_DATA_NAME:
        raise ParameterError(f"data file path {path!r} is longer than {LONGEST_DATA_NAME} bytes")


def dialogue(params, data_path):
    """The whole standard input of one chain: both menus, then the data-file name."""
    run_menu = [(1, params.seed), (2, params.numits), (3, params.sampfreq),
                (4, params.burnin), (5, params.deltap), (6, params.deltam),
                (7, params.deltaF), (8, params.results_name)]
    flags = {**DEFAULT_FLAGS, **params.flags}
    output_menu = [(choice, flags[name]) for choice, name in enumerate(FLAG_NAMES, start=1)]
    lines = []
    for menu in (run_menu, output_menu):
        for choice, value in menu:
            lines += [str(choice), str(value)]
        lines.append(str(CONTINUE))
    lines.append(data_path)
    return "".join(line + "\n" for line in lines)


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
