"""What the site's commands share: a bad command line is answered in one
line, no text they print can fail on a terminal that cannot show it, and
however they end (standard output or error closed or full, a reader that
went away, Ctrl-C) they say so in one line with the right exit code,
never with a traceback.

Each command's file ends with run(NAME, main), main returning the exit
status, and hands its final lines to report()."""

import argparse
import errno
import os
import signal
import sys
import unicodedata

# How long a path may be in a message before its middle is left out.
SHOWN = 160


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(2, "%s: %s (see --help)\n" % (self.prog, message))


def shown(path):
    """A path as a message names it: on one line, and bounded. One that
    holds a control or format character (a line break, a terminal's
    escape, a reversal of direction) is written escaped, as Python writes
    it: a file name cannot forge a line, nor steer the terminal."""
    if any(unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp") for c in path):
        path = ascii(path)[1:-1]
    return path if len(path) <= SHOWN else path[:SHOWN // 2 - 2] + "..." + path[-(SHOWN // 2 - 1):]


class Unwritten(OSError):
    """Standard output could not be written; its text says why."""


def _reason(error):
    return "it is closed" if error.errno == errno.EBADF else error.strerror or str(error)


class _Stream:
    """A standard stream written straight to its descriptor: nothing waits
    in a buffer for Python to fail on as it exits. A character that the
    stream's encoding lacks (Chinese on an ASCII terminal) or a file name's
    byte that is not UTF-8 is written escaped. Standard output raises
    Unwritten when it cannot be written; standard error has no one left to
    tell, and lets it be."""

    errors = "backslashreplace"

    def __init__(self, fd, encoding, closed, quiet):
        self.fd, self.encoding, self.closed_at_start, self.quiet = fd, encoding, closed, quiet

    def write(self, text):
        data = text.encode(self.encoding, self.errors)
        try:
            if self.closed_at_start:
                raise OSError(errno.EBADF, os.strerror(errno.EBADF))
            while data:
                data = data[os.write(self.fd, data):]
        except OSError as error:
            if not self.quiet:
                raise Unwritten(error.errno, "cannot write to standard output: %s" % _reason(error)) from None
        return len(text)

    def flush(self):
        pass

    def isatty(self):
        return not self.closed_at_start and os.isatty(self.fd)


def _standard_streams():
    # A descriptor 0, 1 or 2 that the command started without is given
    # /dev/null, or the next file it opens would take the number and
    # receive its output; writing to it is still said to fail.
    closed = set()
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            closed.add(fd)
            null = os.open(os.devnull, os.O_RDWR)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)
    for name, fd in (("stdout", 1), ("stderr", 2)):
        encoding = getattr(getattr(sys, name), "encoding", None) or "utf-8"
        setattr(sys, name, _Stream(fd, encoding, fd in closed, quiet=fd == 2))


def tell(name, text):
    print("%s: %s" % (name, text), file=sys.stderr)


def report(name, lines, done):
    """Writes LINES to standard output; returns whether they were all
    written. When they were not, DONE (what the command did, in a few
    words) is said on standard error instead, with why: what was done is
    done, and the exit status stays the command's."""
    try:
        for line in lines:
            print(line)
    except Unwritten as error:
        tell(name, "%s; %s" % (done, error.strerror))
        return False
    return True


def _interrupted(signum, frame):
    # Only the first Ctrl-C stops the command: a second one must not cut
    # short the clean-up that the first one started.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    raise KeyboardInterrupt


def run(name, main):
    """Runs MAIN, which returns the exit status, as the command NAME, and
    exits with that status."""
    _standard_streams()
    # Started with Ctrl-C ignored (a background job), it stays ignored.
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, _interrupted)
    try:
        status = main()
    except KeyboardInterrupt:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        tell(name, "interrupted")
        status = 130
    except Unwritten as error:
        tell(name, error.strerror)
        status = 1
    except Exception as error:  # a fault of ours: still one line
        tell(name, "internal error, please report it: %s: %s" % (type(error).__name__, error))
        status = 1
    sys.exit(status)
