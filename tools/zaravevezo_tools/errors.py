"""Errors that stop a command, and the one place that reports them.

Every command of tools/ reports an error the same way: one line on standard
error that begins with "Error: " and names what is wrong, then exit status 1;
a command line that cannot be parsed exits with status 2.
"""
import argparse
import sys

EXIT_ERROR = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130


class ToolError(Exception):
    """Something that stops a command; its text says what is wrong."""


class InputError(ToolError):
    """Something wrong in an input file, located by file name and line number."""

    def __init__(self, path, line, message):
        super().__init__(message)
        self.path = path
        self.line = line
        self.message = message

    def __str__(self):
        if self.line is None:
            return "%s: %s" % (self.path, self.message)
        return "%s line %d: %s" % (self.path, self.line, self.message)


class InterruptedRunError(InputError):
    """A results file of a run that was interrupted and that lacks what is asked of it."""


class UsageError(ToolError):
    """A command asked for something it cannot do (a folder taken, an option missing)."""


class ParameterError(ToolError):
    """A run parameter that the program cannot be given."""


class ChainError(ToolError):
    """A chain that cannot be started or whose folder cannot be read."""


class ConvergenceError(ToolError):
    """Chains that cannot be compared with each other."""


def warn(text):
    print("warning: " + text, file=sys.stderr)


def note(text):
    print("note: " + text, file=sys.stderr)


def error_text(error):
    """The message of an error that stops a command, without the "Error: "."""
    if isinstance(error, OSError):
        message = error.strerror or str(error)
        return "%s: %s" % (error.filename, message) if error.filename is not None else message
    return str(error)


def report_error(error):
    print("Error: %s" % error_text(error), file=sys.stderr)
    return EXIT_ERROR


def run_command(main, argv=None):
    """Runs main(argv) and exits with its status (0 when it returns None);
    errors end the command with "Error: ..." and status 1."""
    try:
        status = main(argv)
    except (ToolError, OSError) as error:
        status = report_error(error)
    sys.exit(status or 0)


class ArgumentParser(argparse.ArgumentParser):
    """argparse, with its complaints worded like every other error and status 2."""

    def error(self, message):
        self.print_usage(sys.stderr)
        print("Error: %s" % message, file=sys.stderr)
        sys.exit(EXIT_USAGE)
