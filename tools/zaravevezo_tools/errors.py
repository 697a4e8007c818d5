"""Errors that stop a command, and the one place that reports them."""
import argparse
import sys


class InputError(Exception):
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


class UsageError(Exception):
    """A problem with the command's options rather than with a file's content."""


def warn(text):
    print("warning: " + text, file=sys.stderr)


def note(text):
    print("note: " + text, file=sys.stderr)


def run_command(main, argv=None):
    """Runs main(argv); errors end the command with "Error: ..." and status 1."""
    try:
        main(argv)
    except (InputError, UsageError) as error:
        print("Error: %s" % error, file=sys.stderr)
        sys.exit(1)
    except OSError as error:
        name = error.filename if error.filename is not None else ""
        print("Error: %s: %s" % (name, error.strerror or error), file=sys.stderr)
        sys.exit(1)


class ArgumentParser(argparse.ArgumentParser):
    """argparse, with its complaints worded and ended like every other error."""

    def error(self, message):
        self.print_usage(sys.stderr)
        print("Error: %s" % message, file=sys.stderr)
        sys.exit(1)
