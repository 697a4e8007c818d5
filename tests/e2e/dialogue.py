"""The expected terminal transcript of the front half of a run (banner, the two
menus, the data-file prompt and the data summary) and the expected first lines of
the results file, built step by step alongside the standard input that a test types.

    d = Dialogue()
    d.run_turn("2", value="0", numits=0)   # choose 2, type 0: numits becomes 0
    d.run_turn("11")
    d.output_turn("11")
    d.data_file("data.txt")
    run = run_program(d.stdin, {...})
    run.stdout.startswith(d.stdout + data_summary(...))

Each turn states the value it expects to be stored (or none, when the reply leaves
the value as it was), so the tests do not re-derive the reply conversion.
"""

AUTHORSHIP_LINE = "Written by the zaravevezo developers"

BANNER = (
    "Zaravevezo Inference of Recent Migrations Rates\n"
    + AUTHORSHIP_LINE + "\n\n\n\n"
    "NOTE: THIS PROGRAM IS ONLY FOR SITUATIONS WHERE THE USER KNOWS THERE ARE NO FIRST GENERATION MIGRANTS "
    "WITHIN ALL POPULATION.  IF MIGRANTS ARE POSSIBLE, YOU SHOULD BE USING TARNWICK+!!!\n\n\n\n"
    "These variables can be defined by the user.  Input the number of the variable whose value you would "
    "like to change.\n\n"
)

WHAT_OPTION = "What option would you like?  "
NOT_VALID = "Not a valid choice.  Please try again.\n"
LENGTH_WARNING = ("\nThe number of iterations should be greater than both the sampling frequency and the "
                  "burn-in length!!\n\n")
SAMPFREQ_ZERO = "The sampling frequency cannot be 0.\n"
NUMBER_TOO_LARGE = "That number is too large; the value is unchanged.\n"

_DELTA = "(should be an integer between 0 and 100, and the optimal value is likely less than 35):  "
RUN_PROMPTS = {
    1: "Input a new seed (a positive integer):  ",
    2: "Input the number of iterations for the chain:  ",
    3: "Input the frequency samples will be taken from the chain:  ",
    4: "Input the desired length of the burn-in:  ",
    5: "Input the delta value for allele frequencies " + _DELTA,
    6: "Input the delta value for migration rates " + _DELTA,
    7: "Input the delta value for F values " + _DELTA,
    8: "Input the new name for the output file, using normal file-naming rules, and using the appropriate "
       "suffix, i.e., '.txt':  ",
}
RUN_PARAMETERS = ["seed", "numits", "sampfreq", "burnin", "deltap", "deltam", "deltaF", "ofile"]

OUTPUT_FLAGS = ["settings", "pdata", "allelepost", "Fpost", "assign", "mdatapost", "popassign", "migpost",
                "nchanges", "Fafinal"]
OUTPUT_LINES = [
    "User-defined settings",
    "Genotype and sampling information",
    "The mean and variance of the posterior probabilities for each allele",
    "The mean and variance of the posterior probabilities for the F values",
    "The assignment for each individual",
    "Posterior probabilities for missing data",
    "Individual assignments summed over populations",
    "The mean and variance of the posterior probabilities for the migration rates",
    "The number of times the proposed changes were accepted",
    "The number of times each frequency falls within 0.05 intervals",
]
OUTPUT_PROMPTS = [
    "Enter '1' to display user-defined settings, any other integer otherwise:  ",
    "Enter '1' to display genotype and sampling information, any other integer otherwise:  ",
    "Enter '1' to display mean and variance of the posterior probilities for the allele frequencies, any "
    "other integer otherwise:  ",
    "Enter '1' to display mean and variance of the posterior probilities for F, any other integer otherwise:  ",
    "Enter '1' to display the individual assignments, any other integer otherwise:  ",
    "Enter '1' to display the posterior probilities for the missing data, any other integer otherwise:  ",
    "Enter '1' to display the assignments summarized over populations, any other integer otherwise:  ",
    "Enter '1' to display mean and variance of the posterior probilities for the migration rates, any other "
    "integer otherwise:  ",
    "Enter '1' to display the number of times each proposed change was accepted, any other integer "
    "otherwise:  ",
    "Enter '1' to display the number of times each frequency falls within 0.05 intervals, any other integer "
    "otherwise:  ",
]

DATA_PROMPT = "Name of input file: "

RESULTS_NOTICE = (
    "NOTE: THIS PROGRAM ESTIMATES MIGRATION RATES BETWEEN POPULATIONS ONLY IN THE INSTANCE WHERE NO FIRST "
    "GENERATION MIGRANTS ARE SAMPLED.  IF FIRST GENERATION MIGRANTS EXIST IN YOUR SAMPLE, YOU SHOULD BE USING "
    "TARNWICK+\n\n\n\n"
)

STARS = "*" * 68
RUN_BANNER = ("\n\n" + STARS + "\n" + "*" * 10 + " Tarnwick+ Migration Rate Estimation version 1.10" + "*" * 9
              + "\n" + STARS + "\n\n")


def closing_lines(ofile="output.txt"):
    return "All done now!!\nResults are in " + ofile + "\n\n"


class Dialogue:
    """Standard input typed so far and the standard output expected for it."""

    def __init__(self):
        self.params = dict(seed=10, numits=3000000, sampfreq=2000, burnin=999999, deltap=15, deltam=15,
                           deltaF=15, ofile="output.txt")
        self.flags = dict(zip(OUTPUT_FLAGS, [1, 1, 1, 1, 1, 1, 0, 1, 1, 0]))
        self._stdin = []
        self._stdout = [BANNER]

    @property
    def stdin(self):
        return "".join(self._stdin)

    @property
    def stdout(self):
        return "".join(self._stdout)

    def type(self, text):
        """Adds raw text to standard input (None adds nothing: the reply is already there)."""
        if text is not None:
            self._stdin.append(text)

    def show(self, text):
        self._stdout.append(text)

    def _type_reply(self, reply):
        self.type(None if reply is None else reply + "\n")

    def run_menu_text(self):
        p = self.params
        warning = LENGTH_WARNING if p["sampfreq"] > p["numits"] or p["burnin"] > p["numits"] else ""
        return (warning + "\n"
                f"1) Seed is {p['seed']}\n"
                f"2) Number of iterations is {p['numits']}\n"
                f"3) Sampling frequency is {p['sampfreq']}\n"
                f"4) Length of the burn-in is {p['burnin']}\n"
                f"5) Delta value for allele frequency is {p['deltap']}\n"
                f"6) Delta value for migration rate is {p['deltam']}\n"
                f"7) Delta value for F is {p['deltaF']}\n"
                f"8) Name of output file is {p['ofile']}\n"
                "11) Continue\n\n" + WHAT_OPTION)

    def run_turn(self, reply, choice=None, value=None, after="", **changes):
        """One turn of the run-parameter menu. `reply` is typed at the option prompt (None:
        already in the input); the program acts on `choice` (default: the reply's number);
        `value` is typed at the value prompt; `changes` are the parameters expected to change;
        `after` is what the program prints once the value is read."""
        self.show(self.run_menu_text())
        self._type_reply(reply)
        if choice is None:
            choice = int(reply)
        if choice in RUN_PROMPTS:
            self.show(RUN_PROMPTS[choice])
            self._type_reply(value)
            if choice == 1:
                self.show("\n")
            self.show(after)
        elif choice == 11:
            self.show("\n\nThe following statements allow you to set the types of information that will appear "
                      f"in the output file {self.params['ofile']}.  Values set at 1 will be printed, and any "
                      "other integer will not be printed.  Input the number of the variable you would like "
                      "to change.\n\n")
        else:
            self.show(NOT_VALID)
        self.params.update(changes)

    def output_menu_text(self):
        lines = [f"{k + 1}) {text} is currently set at {self.flags[name]}\n"
                 for k, (name, text) in enumerate(zip(OUTPUT_FLAGS, OUTPUT_LINES))]
        return "".join(lines) + "11) Continue\n\n" + WHAT_OPTION

    def output_turn(self, reply, choice=None, value=None, **changes):
        """One turn of the output-options menu, as run_turn."""
        self.show(self.output_menu_text())
        self._type_reply(reply)
        if choice is None:
            choice = int(reply)
        if 1 <= choice <= 10:
            self.show(OUTPUT_PROMPTS[choice - 1])
            self._type_reply(value)
        elif choice != 11:
            self.show(NOT_VALID)
        self.flags.update(changes)

    def defaults_accepted(self):
        self.run_turn("11")
        self.output_turn("11")

    def data_file(self, reply, found=None):
        """The data-file prompt; `reply` is typed (None: already in the input). When `found`
        names a word, that file does not exist and the program asks again."""
        self.show(DATA_PROMPT)
        self._type_reply(reply)
        if found is not None:
            self.show(f"Can't find data file named {found}\n")

    def warnings(self):
        """What standard error says before the chain about settings that make the run useless."""
        return useless_settings_warnings(self.params)

    def settings_block(self):
        p = self.params
        return ("************** USER-DEFINED SETTINGS **************\n\n\n"
                f"number of iterations is {p['numits']}, of which {p['burnin']} are burnin, and the sampling "
                f"frequency is {p['sampfreq']}\n"
                f"deltap (allele freq) is {p['deltap']}\n"
                f"deltam (mig rate) is {p['deltam']}\n"
                f"deltaF (inbreeding) is {p['deltaF']}\n"
                f"initial value of idum is {p['seed']}\n\n")

    def results_preamble(self):
        return RESULTS_NOTICE + (self.settings_block() if self.flags["settings"] == 1 else "")


STEP_QUANTITIES = [("deltap", "allele frequencies"), ("deltam", "migration rates"), ("deltaF", "F values")]


def useless_settings_warnings(params):
    """The warnings on standard error for run parameters (the keys of Dialogue.params):
    no iteration, a burn-in at least as long as the run, a step size above 100 hundredths."""
    text = []
    if params["numits"] <= 0:
        text.append(f"Warning: the number of iterations is {params['numits']}, so the chain runs no iteration "
                    "and takes no sample.\n")
    elif params["burnin"] >= params["numits"]:
        text.append(f"Warning: the burn-in ({params['burnin']}) is at least as long as the run "
                    f"({params['numits']} iterations), so the chain takes no sample.\n")
    for key, quantity in STEP_QUANTITIES:
        if params[key] > 100:
            text.append(f"Warning: the step size for {quantity} is {params[key]} hundredths, above 100; its "
                        "proposals fall outside their range and the run may be very slow.\n")
    return "".join(text)


def data_summary(loci, ninds, npops):
    """The terminal lines once the data file is read. `loci`: (name, [allele names in
    order of first appearance]) for every locus."""
    text = ["\n\n"]
    for number, (name, alleles) in enumerate(loci, 1):
        text.append(f"locus {number} ({name}) has {len(alleles)}  alleles:\n")
        text.extend(f"allele {a}: {allele}\n" for a, allele in enumerate(alleles, 1))
    text.append(RUN_BANNER)
    text.append(f"\n\nAnalyses of data for {ninds} individuals and {len(loci)} loci.\n")
    text.append(f"There are {npops} populations\n")
    text.extend(f"locus {number}, which is {name} has {len(alleles)} alleles.\n"
                for number, (name, alleles) in enumerate(loci, 1))
    return "".join(text)


def genotype_listing(loci, populations):
    """The genotype listing of the results file. `loci`: locus names; `populations`:
    (population name, [(individual name, [(allele, allele) for each locus with a record]))]."""
    text = ["Loci are:\n", "".join(name + "\t" for name in loci), "\n\n",
            "Individual     sampled pop     allele11, allele12 etc.\n"]
    for pop, individuals in populations:
        for ind, pairs in individuals:
            text.append(f"{ind}\t{pop}\t" + "".join(f"{a}, {b}      " for a, b in pairs) + "\n")
        text.append("\n")
    return "".join(text)


MISSING_CODES = ("000", "00", "0")


def summary_of_file(text):
    """Reads a data file the simple way a user would by eye: (loci with their alleles in
    order of first appearance, number of individuals, number of populations)."""
    inds, pops, loci = {}, {}, {}
    for line in text.splitlines():
        if not line.strip() or line.startswith("%"):
            continue
        ind, pop, locus, a1, a2 = line.split()[:5]
        inds.setdefault(ind, None)
        pops.setdefault(pop, None)
        alleles = loci.setdefault(locus, [])
        for allele in (a1, a2):
            if allele not in MISSING_CODES and allele not in alleles:
                alleles.append(allele)
    return list(loci.items()), len(inds), len(pops)
