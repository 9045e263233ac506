"""What the site's commands share: a bad command line is answered in one
line, and no text they print can fail on a terminal that cannot show it."""

import argparse
import sys


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(2, "%s: %s (see --help)\n" % (self.prog, message))


def plain_output():
    """A file name with bytes that are not UTF-8, or Chinese text on an ASCII
    terminal, is printed escaped rather than ending the command."""
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace")
