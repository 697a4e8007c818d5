"""Runs several chains at once, at most a given number at a time, and shows their progress."""

import contextlib
import shutil
import signal
import time

from zaravevezo_tools.errors import ChainError

from .chain import FAILED, FINISHED, INTERRUPTED, RUNNING, WAITING

POLL_SECONDS = 0.2


class Interrupted(Exception):
    """The runner was interrupted; every chain it started has been stopped."""


def _state_word(state):
    return "done" if state == FINISHED else state


class Progress:
    """One progress line: redrawn in place on a terminal, printed anew on every change elsewhere."""

    def __init__(self, out):
        self.out = out
        self.on_terminal = hasattr(out, "isatty") and out.isatty()
        self.shown = None

    @staticmethod
    def line(chains, width=None):
        """Each chain's share, or counts by state where that does not fit the width."""
        text = Progress._each_chain(chains)
        if width is None or len(text) < width:
            return text
        running = [c for c in chains if c.state == RUNNING]
        counts = []
        if running:
            average = sum(c.share() for c in running) / len(running)
            counts.append(f"{len(running)} running (on average {int(average * 100)}%)")
        for state in (FINISHED, FAILED, INTERRUPTED, WAITING):
            number = sum(c.state == state for c in chains)
            if number:
                counts.append(f"{number} {_state_word(state)}")
        return ", ".join(counts)

    @staticmethod
    def _each_chain(chains):
        cells = []
        for chain in chains:
            if chain.state == RUNNING:
                cells.append(f"{chain.name} {int(chain.share() * 100)}%")
            else:
                cells.append(f"{chain.name} {_state_word(chain.state)}")
        return "  ".join(cells)

    def update(self, chains):
        width = shutil.get_terminal_size().columns if self.on_terminal else None
        text = self.line(chains, width)
        if text == self.shown:
            return
        if self.on_terminal:
            self.out.write("\r" + text + "\033[K")
        else:
            self.out.write(text + "\n")
        self.out.flush()
        self.shown = text

    def message(self, lines):
        """Lines of their own, printed above the progress line."""
        if self.on_terminal and self.shown is not None:
            self.out.write("\r\033[K")
        self.out.write("".join(line + "\n" for line in lines))
        if self.on_terminal and self.shown is not None:
            self.out.write(self.shown)
        self.out.flush()

    def end(self):
        if self.on_terminal and self.shown is not None:
            self.out.write("\n")
            self.out.flush()


def failure_lines(chain):
    lines = [f"{chain.name} failed: {chain.reason}"]
    tail = chain.stderr_tail()
    if tail:
        lines.append(f"  last lines of {chain.name}/stderr.txt:")
        lines += ["    " + line for line in tail]
    return lines


def _raise_interrupt(signum, frame):
    raise KeyboardInterrupt


@contextlib.contextmanager
def interrupts_raised():
    """SIGINT, SIGTERM and SIGHUP raise KeyboardInterrupt while inside, SIGINT
    also where the runner was started with it ignored (as in the background of a script)."""
    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    previous = {sig: signal.signal(sig, _raise_interrupt) for sig in signals}
    try:
        yield
    finally:
        for sig, handler in previous.items():
            signal.signal(sig, handler)


def _start(chain, progress):
    try:
        chain.start()
    except ChainError as error:
        chain.state, chain.reason = FAILED, str(error)
        try:
            chain.write_record()
        except OSError:
            pass   # the folder cannot be written; the failure is shown all the same
        progress.message(failure_lines(chain))


def _run(chains, jobs, progress):
    waiting = [c for c in chains if c.state == WAITING]
    running = []
    while waiting or running:
        while waiting and len(running) < jobs:
            chain = waiting.pop(0)
            _start(chain, progress)
            if chain.state == RUNNING:
                running.append(chain)
        for chain in [c for c in running if c.poll()]:
            running.remove(chain)
            if chain.state == FAILED:
                progress.message(failure_lines(chain))
        progress.update(chains)
        if running:
            time.sleep(POLL_SECONDS)


def run_chains(chains, jobs, out):
    """Runs the chains, at most jobs at once; a chain that fails does not stop the others.

    On an interrupt (SIGINT, SIGTERM or SIGHUP) every running chain is stopped,
    the chains not yet started are left waiting, and Interrupted is raised."""
    progress = Progress(out)
    try:
        with interrupts_raised():
            _run(chains, jobs, progress)
    except BaseException as error:
        for chain in chains:
            chain.stop()
        progress.update(chains)
        progress.end()
        if isinstance(error, KeyboardInterrupt):
            raise Interrupted() from None
        raise
    progress.end()


def timing_lines(chains):
    lines = []
    for chain in chains:
        if chain.seconds is None:
            lines.append(f"{chain.name}: {chain.state}, not started" if chain.state == WAITING
                         else f"{chain.name}: {chain.state} ({chain.reason})")
        elif chain.state == FINISHED:
            lines.append(f"{chain.name}: finished in {chain.seconds:.1f} s")
        elif chain.state == INTERRUPTED:
            lines.append(f"{chain.name}: interrupted after {chain.seconds:.1f} s")
        else:
            lines.append(f"{chain.name}: failed after {chain.seconds:.1f} s ({chain.reason})")
    return lines
