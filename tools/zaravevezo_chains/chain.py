"""One chain of the program in a folder of its own.

The folder holds what the chain was told and what it wrote:
  command.sh   the program's command line; run, it repeats the chain in its folder
  stdout.txt   its terminal output, progress lines included
  stderr.txt   its error output
  run.json     run parameters, data file, state, exit status and run time
  trace.tsv    the trace of its samples (unless the trace is turned off)
  and the results file it writes in its working directory.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import threading
import time

from zaravevezo_tools.errors import EXIT_INTERRUPTED, ChainError
from zaravevezo_tools.runsettings import TRACE_NAME, RunParameters, command_line

COMMAND = "command.sh"
STDOUT = "stdout.txt"
STDERR = "stderr.txt"
RECORD = "run.json"

PROGRESS = re.compile(rb"This is iteration #(-?\d+)")
STOP_GRACE_SECONDS = 5

WAITING, RUNNING, FINISHED, FAILED, INTERRUPTED = "waiting", "running", "finished", "failed", "interrupted"


def chain_name(seed):
    return f"chain-{seed}"


def find_program(given=None, repo_root=None):
    """The program to run: the given path or name, else $ZARAVEVEZO_BIN, else
    zaravevezo on the PATH, else the build folder of the repository."""
    if given:
        found = shutil.which(given)
        if not found:
            raise ChainError(f"the program {given} is not an executable file")
        return os.path.abspath(found)
    candidates = [os.environ.get("ZARAVEVEZO_BIN"), "zaravevezo"]
    if repo_root:
        candidates.append(os.path.join(repo_root, "build", "zaravevezo"))
    for candidate in filter(None, candidates):
        found = shutil.which(candidate)
        if found:
            return os.path.abspath(found)
    raise ChainError("cannot find the program zaravevezo: give --program, set ZARAVEVEZO_BIN "
                     "or put it on the PATH")


def check_data_file(data_path):
    absolute = os.path.abspath(data_path)
    if not os.path.isfile(absolute) or not os.access(absolute, os.R_OK):
        raise ChainError(f"cannot read the data file {data_path}")
    return absolute


def command_script(argv):
    """A shell script that runs argv in the folder that holds the script."""
    return ("#!/bin/sh\n"
            "# Repeats this chain: the same results file and trace, written into this folder.\n"
            'cd "$(dirname "$0")" || exit 1\n'
            "exec " + " ".join(shlex.quote(word) for word in argv) + "\n")


def _output_channel():
    """A terminal for the chain's standard output, so that the program writes
    each progress line at once rather than in blocks; a pipe where no
    terminal can be had."""
    try:
        import pty
        import termios
        reader, writer = pty.openpty()
        attributes = termios.tcgetattr(writer)
        attributes[1] &= ~termios.OPOST   # keep "\n" as it is
        termios.tcsetattr(writer, termios.TCSANOW, attributes)
        return reader, writer
    except (ImportError, OSError):
        return os.pipe()


class Chain:
    def __init__(self, folder, params, data_path, program):
        if params.results_name in (COMMAND, STDOUT, STDERR, RECORD, RECORD + ".tmp", TRACE_NAME):
            raise ChainError(f"the results file cannot be named {params.results_name}: "
                             "the chain folder keeps a file of that name")
        self.folder = folder
        self.name = os.path.basename(os.path.normpath(folder))
        self.params = params
        self.data_path = data_path
        self.program = program
        self.state = WAITING
        self.latest_iteration = None
        self.exit_status = None
        self.reason = ""
        self.seconds = None
        self.pid = None
        self._process = None
        self._reader = None
        self._started = None

    # -- files -------------------------------------------------------------
    def path(self, name):
        return os.path.join(self.folder, name)

    def write_record(self):
        record = {"name": self.name, "params": self.params.to_dict(), "data": self.data_path,
                  "program": self.program, "state": self.state, "exit_status": self.exit_status,
                  "reason": self.reason, "seconds": self.seconds, "pid": self.pid}
        temporary = self.path(RECORD + ".tmp")
        with open(temporary, "w") as stream:
            json.dump(record, stream, indent=2)
            stream.write("\n")
        os.replace(temporary, self.path(RECORD))

    def stderr_tail(self, count=5):
        try:
            with open(self.path(STDERR), "rb") as stream:
                text = stream.read().decode("utf-8", "replace")
        except OSError:
            return []
        return text.rstrip("\n").split("\n")[-count:] if text.strip() else []

    # -- running -----------------------------------------------------------
    def argv(self):
        return command_line(self.program, self.params, self.data_path)

    def start(self):
        try:
            os.makedirs(self.folder, exist_ok=True)
            with open(self.path(COMMAND), "w") as stream:
                stream.write(command_script(self.argv()))
            mode = os.stat(self.path(COMMAND)).st_mode
            os.chmod(self.path(COMMAND), mode | ((mode & 0o444) >> 2))   # executable where readable
        except OSError as error:
            raise ChainError(f"cannot write the chain folder {self.folder}: {error.strerror}") from error
        reader, writer = _output_channel()
        with open(self.path(STDERR), "wb") as stderr:
            try:
                self._process = subprocess.Popen(self.argv(), cwd=self.folder, stdin=subprocess.DEVNULL,
                                                 stdout=writer, stderr=stderr,
                                                 start_new_session=True)
            except OSError as error:
                os.close(reader)
                os.close(writer)
                raise ChainError(f"cannot start {self.program}: {error.strerror}") from error
        os.close(writer)
        self.pid = self._process.pid
        self._started = time.monotonic()
        self.state = RUNNING
        self.write_record()
        self._reader = threading.Thread(target=self._copy_output, args=(reader,), daemon=True)
        self._reader.start()

    def _copy_output(self, reader):
        pending = b""
        with open(self.path(STDOUT), "wb") as copy:
            while True:
                try:
                    chunk = os.read(reader, 65536)
                except OSError:     # the terminal closes with the last writer
                    chunk = b""
                if not chunk:
                    break
                copy.write(chunk)
                copy.flush()
                *lines, pending = (pending + chunk).split(b"\n")
                self._scan(lines + [pending])
        os.close(reader)

    def _scan(self, lines):
        for line in lines:
            match = PROGRESS.search(line)
            if match:
                self.latest_iteration = int(match.group(1))

    def share(self):
        """The part of its iterations the chain has reached, 0 to 1."""
        if self.state == FINISHED:
            return 1.0
        if self.latest_iteration is None or self.params.numits <= 0:
            return 0.0
        return min(max(self.latest_iteration / self.params.numits, 0.0), 1.0)

    def poll(self):
        """True once the chain has ended; its record is then written."""
        if self.state != RUNNING:
            return self.state != WAITING
        status = self._process.poll()
        if status is None:
            return False
        self._finish(status)
        return True

    def wait(self):
        self._finish(self._process.wait())

    def _finish(self, status):
        self._reader.join()
        self.exit_status = status
        self.seconds = round(time.monotonic() - self._started, 1)
        if self.state == INTERRUPTED or status == EXIT_INTERRUPTED:
            self.state = INTERRUPTED
            self.reason = "interrupted"
        elif status != 0:
            self.state = FAILED
            self.reason = (f"exit status {status}" if status > 0 else f"killed by signal {-status}")
        else:
            self.state = FINISHED
        self.write_record()

    def _terminate(self):
        if self._process and self._process.poll() is None:
            self._process.terminate()

    def stop(self):
        """Stops a running chain; what it wrote stays in its folder."""
        if self.state != RUNNING:
            return
        if self._process.poll() is not None:   # ended on its own meanwhile
            self._finish(self._process.returncode)
            return
        self.state = INTERRUPTED
        self._terminate()
        try:
            status = self._process.wait(STOP_GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            self._process.kill()
            status = self._process.wait()
        self._finish(status)


def load_record(folder):
    """The run.json of a chain folder, its parameters as RunParameters."""
    try:
        with open(os.path.join(folder, RECORD)) as stream:
            record = json.load(stream)
        record["params"] = RunParameters.from_dict(record["params"])
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise ChainError(f"{folder} holds no readable {RECORD}: {error}") from error
    return record
