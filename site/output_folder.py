#!/usr/bin/python3
"""A folder that a command makes whole and replaces whole, and nothing else:
site/publish.py's site folder and scripts/release's release folder.

The command's output path is normalised (trailing slashes, ".", ".." and
symbolic links). It may be missing, an empty folder, or an earlier output
of the same command, which that command recognises by the marker file it
writes there; anything else is refused. The new output is made in a fresh
staging folder beside it and then swapped in: the earlier output is
renamed aside (into the staging folder, as "earlier"), the new one moved
in, and the earlier one deleted last, with the staging folder. A failure
at any step leaves the earlier output whole where it was, and no staging
folder behind. The one exception is a failure to put the earlier output
back: it is then kept, and named, in the staging folder.

From a shell script (what scripts/release does):

  output_folder.py check OUT MARKER START [KEEP...]
      prints OUT normalised, or refuses it in one line (exit 1)
  output_folder.py stage OUT
      makes the staging folder beside OUT and prints its path
  output_folder.py swap STAGING NEW OUT MARKER START
      checks OUT again (the build may have taken a while), puts NEW
      (inside STAGING) in OUT's place and removes STAGING
  output_folder.py discard STAGING
      removes STAGING, unless it keeps an earlier output

The first argument may be preceded by --as NAME, which starts each message
with "NAME: ".
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command import plain_output  # noqa: E402

EARLIER = "earlier"


class Refused(Exception):
    """Why a folder may not be used or replaced; one line."""


def normalised(path):
    return os.path.realpath(path)


def _within(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def check(out, marker, start, keep=()):
    """OUT normalised, when the command may make or replace it: missing, an
    empty folder, or a folder whose MARKER file begins with START. It must
    not be, or hold, any of the KEEP folders. Raises Refused otherwise."""
    if not out:
        raise Refused("the output folder is an empty path")
    out = normalised(out)
    for folder in keep:
        if _within(normalised(folder), out):
            raise Refused("%s %s %s, which must stay; choose another output folder"
                          % (out, "is" if normalised(folder) == out else "holds", normalised(folder)))
    if not os.path.lexists(out):
        return out
    if not os.path.isdir(out):
        raise Refused("%s is not a folder; it is left as it is" % out)
    try:
        if not os.listdir(out):
            return out
    except OSError as error:
        raise Refused("%s cannot be read: %s" % (out, error.strerror)) from None
    marker_path = os.path.join(out, marker)
    try:
        if not os.path.islink(marker_path) and os.path.isfile(marker_path):
            with open(marker_path, "rb") as f:
                if f.read(len(start)) == start.encode("utf-8"):
                    return out
    except OSError:
        pass
    raise Refused("%s holds files and no %s of an earlier output of this command; it is left as it is "
                  "(choose another output folder, or empty this one)" % (out, marker))


def stage(out):
    """A fresh, empty staging folder beside OUT (whose parent is made when
    missing), on the same file system, so that the swap is a rename."""
    parent, name = os.path.split(out)
    os.makedirs(parent, exist_ok=True)
    return tempfile.mkdtemp(prefix=".%s." % name, suffix=".part", dir=parent)


def swap(staging, new, out, marker, start):
    """Puts NEW in OUT's place, when OUT still passes check(). An earlier
    output is renamed aside into STAGING first and deleted last, with
    STAGING. Returns a warning when that last deletion fails, else None."""
    try:
        out = check(out, marker, start)
    except Refused:
        discard(staging)
        raise
    earlier = os.path.join(staging, EARLIER)
    had_earlier = os.path.lexists(out)
    if had_earlier:
        try:
            os.rename(out, earlier)
        except OSError as error:
            discard(staging)
            raise Refused("cannot move the earlier %s aside (%s); it is unchanged" % (out, error.strerror)) from None
    try:
        os.rename(new, out)
    except OSError as error:
        reason = error.strerror
        if had_earlier:
            try:
                os.rename(earlier, out)
            except OSError as second:
                raise Refused("cannot move the new output into %s (%s), nor the earlier one back (%s); "
                              "the earlier one is kept in %s" % (out, reason, second.strerror, earlier)) from None
        discard(staging)
        raise Refused("cannot move the new output into %s (%s); %s" % (
            out, reason, "the earlier one is unchanged" if had_earlier else "nothing was written")) from None
    try:
        shutil.rmtree(staging)
    except OSError as error:
        return "%s is in place, but the earlier output could not be deleted from %s: %s" % (
            out, staging, error.strerror)
    return None


def discard(staging):
    """Removes STAGING, unless it holds an earlier output that could not be
    put back; returns whether it is gone."""
    if os.path.lexists(os.path.join(staging, EARLIER)):
        return False
    shutil.rmtree(staging, ignore_errors=True)
    return not os.path.lexists(staging)


def main(arguments):
    prefix = ""
    if arguments[:1] == ["--as"] and len(arguments) >= 2:
        prefix, arguments = arguments[1] + ": ", arguments[2:]
    command, operands = (arguments[0], arguments[1:]) if arguments else ("", [])
    plain_output()
    counts = {"check": (3, None), "stage": (1, 1), "swap": (5, 5), "discard": (1, 1)}
    if command not in counts or len(operands) < counts[command][0] or \
            (counts[command][1] is not None and len(operands) > counts[command][1]):
        print("%susage: output_folder.py [--as NAME] check OUT MARKER START [KEEP...] | stage OUT | "
              "swap STAGING NEW OUT MARKER START | discard STAGING" % prefix, file=sys.stderr)
        return 2
    try:
        if command == "check":
            print(check(operands[0], operands[1], operands[2], operands[3:]))
        elif command == "stage":
            print(stage(operands[0]))
        elif command == "swap":
            warning = swap(*operands)
            if warning:
                print("%swarning: %s" % (prefix, warning), file=sys.stderr)
        elif not discard(operands[0]):
            print("%sthe earlier output is kept in %s" % (prefix, os.path.join(operands[0], EARLIER)),
                  file=sys.stderr)
    except Refused as refusal:
        print(prefix + str(refusal), file=sys.stderr)
        return 1
    except OSError as error:
        print("%s%s" % (prefix, error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
