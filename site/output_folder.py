#!/usr/bin/python3
"""A folder that a command makes whole and replaces whole, knowing its own
files: site/publish.py's site folder and scripts/release's release folder.

Each command leaves a manifest in its output (MARKER: .quorvane-site,
.quorvane-release), which names every file it made with its SHA-256. A
later run replaces that output only while the folder holds nothing but
those files, unchanged (a listed file that is gone is no loss); a file
that was added or changed, a folder added that leads to none of the
listed files, a link, or a missing or foreign manifest stops the command
before it builds anything, in one line naming the first few of them. A
copied manifest therefore makes nothing deletable: it lists only what the
command made, and nothing else is ever deleted.

The output path is normalised (trailing slashes, ".", ".." and symbolic
links). It must not be, or hold, a folder that must stay or an input of
the command, nor lie inside a folder of inputs. The new output is made in
a fresh staging folder beside it, whose own small manifest (STAGING_MARKER)
names the entries a run makes there and the parent folders it had to
make; the earlier output is renamed aside into it, the new one moved in,
and the earlier one's listed files deleted last. A failure at any step
leaves an earlier output whole where it was, and nothing beside it. A run
that was killed leaves its staging folder behind; the next run of the same
command for the same folder puts a missing earlier output back and removes
what the manifests name, and says so. The staging manifest is removed
last, once all it names is gone, so that what a run cannot remove (a build
that another user made there) is still known, and named, by the next.

From a shell script (what scripts/release does):

  output_folder.py check OUT MARKER [--keep LABEL=PATH]... [--outside LABEL=DIR]...
      recovers an interrupted run's leftovers, then prints OUT normalised,
      or refuses it in one line (exit 1)
  output_folder.py stage OUT MARKER OWNER_PID ENTRY...
      makes the staging folder beside OUT and prints its path
  output_folder.py swap STAGING NEW OUT MARKER
      writes NEW's manifest, checks OUT again (the build may have taken a
      while), puts NEW in OUT's place and removes STAGING
  output_folder.py discard STAGING
      removes what STAGING's manifest names, unless it keeps an earlier output

The first argument may be preceded by --as NAME, which starts each message
with "NAME: ", and --hint TEXT, which a refusal ends with (default: choose
another output folder).
"""

import contextlib
import hashlib
import json
import os
import pwd
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import command  # noqa: E402
from command import shown  # noqa: E402

EARLIER = "earlier"
STAGING_MARKER = ".quorvane-staging"
HINT = "choose another output folder"
# How many offending files a refusal names.
NAMED = 3


class Refused(Exception):
    """Why a folder may not be used or replaced; one line."""


def normalised(path):
    return os.path.realpath(path)


def _within(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _read_json(path):
    """The JSON object in the regular file PATH (never through a link), or
    None when there is none."""
    try:
        if os.path.islink(path) or not os.path.isfile(path) or os.path.getsize(path) > 64 << 20:
            return None
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            value = json.load(f)
    except (OSError, ValueError):
        return None
    return value if isinstance(value, dict) else None


def write_manifest(folder, marker):
    """Lists every file under FOLDER, with its SHA-256, in FOLDER/MARKER."""
    files = {}
    for parent, folders, names in os.walk(folder):
        folders.sort()
        for name in sorted(names):
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if relative == marker:
                continue
            if os.path.islink(path) or not os.path.isfile(path):
                raise Refused("%s is not a regular file; the output holds only files" % shown(path))
            files[relative] = sha256_of(path)
    with open(os.path.join(folder, marker), "w", encoding="utf-8", errors="surrogateescape") as f:
        json.dump({"manifest": marker, "files": files}, f, indent=1, sort_keys=True)
        f.write("\n")


def listed_files(folder, marker):
    """The files FOLDER's manifest names, {relative path: SHA-256}; None
    when FOLDER holds no manifest of this kind."""
    manifest = _read_json(os.path.join(folder, marker))
    if manifest is None or manifest.get("manifest") != marker or not isinstance(manifest.get("files"), dict):
        return None
    files = manifest["files"]
    for relative, digest in files.items():
        parts = relative.split(os.sep)
        if not isinstance(digest, str) or os.path.isabs(relative) or ".." in parts or "" in parts:
            return None
    return files


def strangers(folder, marker, files):
    """What FOLDER holds beyond the unchanged FILES: files added or changed,
    links, folders on the way to no listed file; relative paths, at most
    NAMED + 1 of them (enough to say "and more")."""
    found = []
    ancestors = {os.path.dirname(relative) for relative in files}
    for relative in list(ancestors):
        while relative:
            relative = os.path.dirname(relative)
            ancestors.add(relative)
    for parent, folders, names in os.walk(folder):
        folders.sort()
        here = os.path.relpath(parent, folder)
        here = "" if here == "." else here
        for name in list(folders):
            relative = os.path.join(here, name)
            if os.path.islink(os.path.join(parent, name)):
                found.append(relative)
                folders.remove(name)
            elif relative not in ancestors:
                found.append(relative + os.sep)
                folders.remove(name)
        for name in sorted(names):
            relative = os.path.join(here, name)
            if relative == marker:
                continue
            path = os.path.join(parent, name)
            if relative not in files:
                found.append(relative)
            elif os.path.islink(path) or not os.path.isfile(path):
                found.append(relative)
            else:
                try:
                    if sha256_of(path) != files[relative]:
                        found.append(relative + " (changed)")
                except OSError:
                    found.append(relative + " (unreadable)")
        if len(found) > NAMED:
            break
    return found


def _named(found):
    text = ", ".join(shown(name) for name in found[:NAMED])
    return text + (" and more" if len(found) > NAMED else "")


def check(out, marker, keep=(), outside=(), hint=HINT):
    """OUT normalised, when the command may make or replace it: missing, an
    empty folder, or an earlier output of this command holding nothing
    beyond what its manifest lists. KEEP are (label, path) pairs that must
    not be OUT or lie inside it; OUTSIDE are (label, folder) pairs that OUT
    must not lie inside. Raises Refused otherwise."""
    if not out:
        raise Refused("the output folder is an empty path")
    given, out = out, normalised(out)
    for label, path in keep:
        path = normalised(path)
        if _within(path, out):
            raise Refused("%s %s %s (%s), which must stay; %s" % (
                shown(out), "is" if path == out else "holds", shown(path), label, hint))
    for label, folder in outside:
        if _within(out, normalised(folder)):
            raise Refused("%s lies inside %s (%s); %s" % (shown(out), shown(normalised(folder)), label, hint))
    if len(os.fsencode(os.path.basename(out))) > 200:
        raise Refused("the output folder's name (%s) is longer than 200 bytes; %s" % (shown(given), hint))
    ancestor = os.path.dirname(out)
    while not os.path.lexists(ancestor):
        ancestor = os.path.dirname(ancestor)
    if not os.path.isdir(ancestor):
        raise Refused("%s cannot be made: %s is a file" % (shown(out), shown(ancestor)))
    if not os.path.lexists(out):
        return out
    if not os.path.isdir(out):
        raise Refused("%s is not a folder; it is left as it is" % shown(out))
    try:
        if not os.listdir(out):
            return out
    except OSError as error:
        raise Refused("%s cannot be read: %s" % (shown(out), error.strerror)) from None
    files = listed_files(out, marker)
    if files is None:
        found = strangers(out, marker, {})
        raise Refused("%s holds files and no %s of an earlier output of this command (%s); it is left as it is "
                      "(%s, or empty this one)" % (shown(out), marker, _named(found), hint))
    found = strangers(out, marker, files)
    if found:
        raise Refused("%s holds what its %s does not list as made by this command: %s; nothing is deleted (%s, "
                      "or move them away)" % (shown(out), marker, _named(found), hint))
    return out


def _process_identity(pid):
    """A process's id with its start time, so that a reused id is not taken
    for the process; None when no such process runs."""
    try:
        with open("/proc/%d/stat" % int(pid), "rb") as f:
            fields = f.read().rsplit(b")", 1)[1].split()
        return "%d:%s" % (int(pid), fields[19].decode("ascii"))
    except (OSError, ValueError, IndexError):
        return None


def _missing_parents(path):
    made = []
    parent = os.path.dirname(path)
    while not os.path.lexists(parent):
        made.append(parent)
        parent = os.path.dirname(parent)
    return made


def stage(out, marker, owner, entries):
    """A fresh, empty staging folder beside OUT (whose missing parents are
    made), on the same file system so that the swap is a rename. Its
    manifest names the OWNER process and the ENTRIES a run makes in it.
    Refused, in terms of OUT, when it cannot be made."""
    made = _missing_parents(out)
    parent, name = os.path.split(out)
    staging = None
    try:
        os.makedirs(parent, exist_ok=True)
        staging = tempfile.mkdtemp(prefix=".%s." % name[:40], suffix=".part", dir=parent)
        with open(os.path.join(staging, STAGING_MARKER), "w", encoding="utf-8", errors="surrogateescape") as f:
            json.dump({"staging for": marker, "out": name, "owner": _process_identity(owner),
                       "entries": sorted(set(entries) | {EARLIER}), "made folders": made}, f)
    except OSError as error:
        if staging is not None:
            shutil.rmtree(staging, ignore_errors=True)
        for folder in made:
            with contextlib.suppress(OSError):
                os.rmdir(folder)
        where = parent
        while not os.path.isdir(where):
            where = os.path.dirname(where)
        raise Refused("cannot make %s: %s cannot be written to (%s)" % (
            shown(out), shown(where), error.strerror or error)) from None
    return staging


def made_in(error, staging, out):
    """An OSError met while making the output inside STAGING, said in terms
    of OUT, as Refused: the staging folder's name means nothing to whoever
    named OUT. One that names a file elsewhere (an input) is left as it is."""
    names = [name for name in (error.filename, error.filename2) if isinstance(name, str)]
    if any(not _within(os.path.abspath(name), staging) for name in names):
        return error
    named = ""
    if names:
        # Below the staging folder's entry (new, release...), a file has
        # the name it takes in the output.
        inside = os.path.relpath(os.path.abspath(names[0]), staging).partition(os.sep)[2]
        named = shown(inside) + ": " if inside else ""
    return Refused("cannot make %s: %s%s" % (shown(out), named, error.strerror or error))


def remove_output(folder, marker):
    """Deletes the files FOLDER's manifest lists, the manifest, and the
    folders left empty; returns what is left, beyond them (nothing, unless
    someone added a file since the check)."""
    files = listed_files(folder, marker) or {}
    for relative in files:
        path = os.path.join(folder, relative)
        if os.path.isfile(path) and not os.path.islink(path):
            os.remove(path)
    if os.path.isfile(os.path.join(folder, marker)):
        os.remove(os.path.join(folder, marker))
    for parent, _, _ in sorted(os.walk(folder, topdown=False), key=lambda entry: -len(entry[0])):
        try:
            os.rmdir(parent)
        except OSError:
            pass
    return os.path.lexists(folder)


def _remove(path):
    """Removes PATH, a folder with all in it; returns the first OSError
    that kept some of it, with the path it failed on, or None."""
    failures = []
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, onerror=lambda function, name, info: failures.append((name, info[1])))
    elif os.path.lexists(path):
        try:
            os.remove(path)
        except OSError as error:
            failures.append((path, error))
    return failures[0] if failures else None


def _discarded(staging):
    """discard(), and the path and OSError that kept an entry its manifest
    names (None when there was none)."""
    manifest = _read_json(os.path.join(staging, STAGING_MARKER))
    if manifest is None or os.path.lexists(os.path.join(staging, EARLIER)):
        return False, None
    for entry in manifest.get("entries", []):
        failure = _remove(os.path.join(staging, os.path.basename(str(entry))))
        if failure is not None:
            # The manifest stays, so that a later run still knows this
            # folder for its own and can try again.
            return False, failure
    with contextlib.suppress(OSError):
        os.remove(os.path.join(staging, STAGING_MARKER))
        os.rmdir(staging)
    # A parent made for this run goes with it, unless something else is in it now.
    for folder in manifest.get("made folders", []):
        with contextlib.suppress(OSError):
            os.rmdir(str(folder))
    return not os.path.lexists(staging), None


def discard(staging):
    """Removes what STAGING's manifest names, then the manifest last, the
    staging folder and the parents it made, unless STAGING keeps an
    earlier output that could not be put back; returns whether it is gone."""
    return _discarded(staging)[0]


def _owner(path):
    try:
        uid = os.lstat(path).st_uid
    except OSError:
        return None
    if uid == os.geteuid():
        return None
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return "uid %d" % uid


def recover(out, marker):
    """Finds the staging folders that killed runs of this command left
    beside OUT: puts a missing earlier output back, removes what their
    manifests name. Returns one line per thing done."""
    parent, name = os.path.split(normalised(out))
    said = []
    try:
        candidates = sorted(os.listdir(parent))
    except OSError:
        return said
    for entry in candidates:
        if not (entry.startswith(".%s." % name[:40]) and entry.endswith(".part")):
            continue
        staging = os.path.join(parent, entry)
        manifest = _read_json(os.path.join(staging, STAGING_MARKER))
        if manifest is None or manifest.get("staging for") != marker or manifest.get("out") != name:
            continue
        owner = manifest.get("owner")
        if owner and _process_identity(str(owner).split(":")[0]) == owner:
            continue  # a run that is still going
        earlier = os.path.join(staging, EARLIER)
        out_path = os.path.join(parent, name)
        put_back = os.path.isdir(earlier) and not os.path.lexists(out_path)
        if put_back:
            os.rename(earlier, out_path)
        elif os.path.isdir(earlier) and remove_output(earlier, marker):
            said.append("an interrupted run left files beside %s that its manifest does not list; they are "
                        "kept in %s" % (shown(out_path), shown(earlier)))
            continue
        gone, failure = _discarded(staging)
        if put_back:
            said.append("an interrupted run had moved the earlier output of %s aside; it is back in place%s"
                        % (shown(out_path), "" if gone else ", and what else that run left is kept in %s"
                           % shown(staging)))
        elif failure is not None:
            kept, error = failure
            owner = _owner(kept)
            said.append("%s, left beside %s by an interrupted run, cannot be removed (%s: %s%s); remove it by hand"
                        % (shown(staging), shown(out_path), shown(os.path.relpath(kept, staging)),
                           error.strerror or error, ", owned by %s" % owner if owner else ""))
        elif gone:
            said.append("removed what an interrupted run had left beside %s" % shown(out_path))
        else:
            said.append("an interrupted run left files beside %s that it did not make; they are kept in %s"
                        % (shown(out_path), shown(staging)))
    return said


@contextlib.contextmanager
def _signals_held():
    """SIGINT and SIGTERM wait until the block is done, and act then: between
    the two renames of a swap, OUT is missing, and the site with it, until
    the next run puts it back."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def swap(staging, new, out, marker):
    """Writes NEW's manifest and puts NEW in OUT's place, when OUT still
    passes check(). An earlier output is renamed aside into STAGING first
    and its listed files deleted last, with STAGING. Returns a warning when
    something could not be deleted, else None."""
    try:
        write_manifest(new, marker)
    except OSError as error:
        raise made_in(error, staging, out) from None
    out = check(out, marker)
    earlier = os.path.join(staging, EARLIER)
    had_earlier = os.path.lexists(out)
    with _signals_held():
        if had_earlier:
            try:
                os.rename(out, earlier)
            except OSError as error:
                raise Refused("cannot move the earlier %s aside (%s); it is unchanged" % (
                    shown(out), error.strerror)) from None
        try:
            os.rename(new, out)
        except OSError as error:
            reason = error.strerror
            if had_earlier:
                try:
                    os.rename(earlier, out)
                except OSError as second:
                    raise Refused("cannot move the new output into %s (%s), nor the earlier one back (%s); the "
                                  "next run puts it back" % (shown(out), reason, second.strerror)) from None
            raise Refused("cannot move the new output into %s (%s); %s" % (
                shown(out), reason, "the earlier one is unchanged" if had_earlier else
                "nothing was written")) from None
    if had_earlier and remove_output(earlier, marker):
        return "%s is in place; files added to the earlier output meanwhile are kept in %s" % (
            shown(out), shown(earlier))
    if not discard(staging):
        return "%s is in place, but what was made beside it could not all be deleted" % shown(out)
    return None


def _pairs(values, option):
    pairs = []
    for value in values:
        label, equals, path = value.partition("=")
        if not equals:
            raise Refused("%s takes LABEL=PATH, not %s" % (option, shown(value)))
        pairs.append((label, path))
    return pairs


USAGE = ("usage: output_folder.py [--as NAME] [--hint TEXT] check OUT MARKER [--keep LABEL=PATH]... "
         "[--outside LABEL=DIR]... | stage OUT MARKER OWNER_PID ENTRY... | swap STAGING NEW OUT MARKER | "
         "discard STAGING")


def main(arguments):
    prefix, hint = "output_folder.py: ", HINT
    while arguments[:1] in (["--as"], ["--hint"]) and len(arguments) >= 2:
        if arguments[0] == "--as":
            prefix = arguments[1] + ": "
        else:
            hint = arguments[1]
        arguments = arguments[2:]
    action, operands = (arguments[0], arguments[1:]) if arguments else ("", [])
    counts = {"check": 2, "stage": 4, "swap": 4, "discard": 1}
    if action not in counts or len(operands) < counts[action] or \
            (action in ("swap", "discard") and len(operands) > counts[action]):
        print(prefix + USAGE, file=sys.stderr)
        return 2
    try:
        if action == "check":
            options = operands[2:]
            if len(options) % 2 or any(option not in ("--keep", "--outside") for option in options[::2]):
                print(prefix + USAGE, file=sys.stderr)
                return 2
            keep = _pairs([v for o, v in zip(options[::2], options[1::2]) if o == "--keep"], "--keep")
            outside = _pairs([v for o, v in zip(options[::2], options[1::2]) if o == "--outside"], "--outside")
            for line in recover(operands[0], operands[1]):
                print(prefix + line, file=sys.stderr)
            print(check(operands[0], operands[1], keep, outside, hint))
        elif action == "stage":
            staging = stage(operands[0], operands[1], operands[2], operands[3:])
            try:
                print(staging)
            except command.Unwritten:
                # Whoever asked would never learn where it is.
                discard(staging)
                raise
        elif action == "swap":
            warning = swap(*operands)
            if warning:
                print("%swarning: %s" % (prefix, warning), file=sys.stderr)
        elif not discard(operands[0]):
            print("%swhat this run made could not all be removed from %s" % (prefix, shown(operands[0])),
                  file=sys.stderr)
    except Refused as refusal:
        print(prefix + str(refusal), file=sys.stderr)
        return 1
    except OSError as error:
        print("%s%s%s" % (prefix, error.strerror or error, ": " + shown(error.filename) if error.filename else ""),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    command.run(sys.argv[2] if sys.argv[1:2] == ["--as"] and len(sys.argv) > 2 else "output_folder.py",
                lambda: main(sys.argv[1:]))
