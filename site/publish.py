#!/usr/bin/python3
"""Makes a maker-site folder ready to serve or upload, for one program file:

    site/publish.py OUT --exe quorvane.exe --version V --site URL [--source site/www] [--check]

copies the source folder to OUT, puts the program at quorvane/quorvane.exe,
writes Quorvane/versioninfo.json with exactly the version's bytes (the
program compares every byte), fills the download page's @VERSION@ and
@SHA256@ with the version and the program's SHA-256 and bcl.ini's @SITE@
with the site's root, and lists every file it made, with its SHA-256, in
the manifest .quorvane-site. With --check, the new site must pass
site/check.py (against the program, its version and the site root)
before it takes OUT's place; the warnings are printed.

OUT may be missing, an empty folder or an earlier output of this command
that holds nothing beyond what its manifest lists; it is then replaced
whole (site/output_folder.py). Anything else is refused before anything
is made, as is an OUT that is or holds the source folder, the program
file or the current folder, or lies inside the source folder. A symbolic
link in the source is published as the file it names, which must lie in
the source too. The version is the program's own (the project version).
"""

import html
import os
import re
import shutil
import stat
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check  # noqa: E402
import output_folder  # noqa: E402
import site_root  # noqa: E402
import command  # noqa: E402
from command import Parser  # noqa: E402
from output_folder import sha256_of, shown  # noqa: E402

VERSION_FILE = "Quorvane/versioninfo.json"
VOICE_SERVER_FILE = "Quorvane/bcl.ini"
DOWNLOAD_PAGE = "quorvane/index.html"
PROGRAM_FILE = "quorvane/quorvane.exe"
MARKER = ".quorvane-site"
PAGE_PLACEHOLDERS = ("@VERSION@", "@SHA256@")
# Filled in one pass, so that a version that looks like a placeholder stays
# as it is.
PLACEHOLDER = re.compile(r"@(VERSION|SHA256)@")
NEW = "new"


def _download_page(source):
    with open(os.path.join(source, DOWNLOAD_PAGE), "rb") as f:
        data = f.read()
    try:
        page = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise ValueError("%s in %s is not UTF-8 text (at byte %d); save it as UTF-8"
                         % (DOWNLOAD_PAGE, shown(source), error.start)) from None
    for placeholder in PAGE_PLACEHOLDERS:
        if placeholder not in page:
            raise ValueError("%s in %s has no %s to fill" % (DOWNLOAD_PAGE, shown(source), placeholder))
    return page


def _copy_source(source, new):
    """Copies the source's files into NEW, each link as the file it names;
    a link that leads out of the source, or nowhere, is refused."""
    for parent, folders, names in os.walk(source, followlinks=False):
        here = os.path.relpath(parent, source)
        os.makedirs(os.path.join(new, here), exist_ok=True)
        for name in sorted(folders + names):
            path = os.path.join(parent, name)
            relative = os.path.normpath(os.path.join(here, name))
            real = os.path.realpath(path)
            if not (real == source or real.startswith(source + os.sep)):
                raise ValueError("the source's %s is a link that leads out of the source (to %s)"
                                 % (shown(relative), shown(real)))
            try:
                mode = os.stat(path).st_mode
            except OSError as error:
                raise ValueError("the source's %s is a link that leads nowhere (%s)"
                                 % (shown(relative), error.strerror)) from None
            if stat.S_ISDIR(mode):
                if os.path.islink(path):
                    raise ValueError("the source's %s is a link to a folder; put the folder itself there"
                                     % shown(relative))
                continue
            if not stat.S_ISREG(mode):
                raise ValueError("the source's %s is not a file" % shown(relative))
            with open(path, "rb") as reader, open(os.path.join(new, relative), "wb") as writer:
                shutil.copyfileobj(reader, writer)


def publish(out, exe, version, site, source=os.path.join(HERE, "www"), checked=False, say=None):
    """Makes OUT for the program EXE of VERSION on the site root SITE and
    returns OUT's normalised path, with the checker's warnings when CHECKED;
    raises ValueError, output_folder.Refused or OSError, with OUT as it was.
    SAY gets the lines about an interrupted run's leftovers."""
    if not version or not all(" " <= c <= "~" for c in version):
        raise ValueError("a version is one line of printable ASCII text, not %s" % ascii(version))
    try:
        root = site_root.parse(site)
    except ValueError as error:
        raise ValueError("--site: %s" % error) from None
    if not os.path.isfile(exe):
        raise ValueError("no program file at %s" % shown(exe))
    if not os.path.isdir(source):
        raise ValueError("no source folder at %s" % shown(source))
    page = _download_page(source)
    source = output_folder.normalised(source)
    for line in output_folder.recover(out, MARKER):
        (say or print)(line)
    out = output_folder.check(out, MARKER, keep=[("the site source", source), ("--exe", exe),
                                                 ("the current folder", os.getcwd())],
                              outside=[("the site source", source)])
    digest = sha256_of(exe)
    staging = output_folder.stage(out, MARKER, os.getpid(), [NEW])
    try:
        new = os.path.join(staging, NEW)
        _copy_source(source, new)
        with open(os.path.join(new, PROGRAM_FILE), "wb") as writer, open(exe, "rb") as reader:
            shutil.copyfileobj(reader, writer)
        with open(os.path.join(new, VERSION_FILE), "wb") as f:
            f.write(version.encode("ascii"))
        with open(os.path.join(new, DOWNLOAD_PAGE), "w", encoding="utf-8") as f:
            f.write(PLACEHOLDER.sub(lambda match: {"VERSION": html.escape(version), "SHA256": digest}[match.group(1)],
                                    page))
        # A voice server on another host is the maker's to name; one on the
        # site itself is named by the site's root, wherever that is.
        voice_server = os.path.join(new, VOICE_SERVER_FILE)
        if os.path.isfile(voice_server):
            with open(voice_server, "rb") as f:
                text = f.read()
            with open(voice_server, "wb") as f:
                f.write(text.replace(b"@SITE@", root.text.encode("ascii")))
        warnings = []
        if checked:
            problems = check.check_site(new, version, root)
            if problems:
                raise ValueError("the site does not pass its check: %s%s" % (
                    problems[0], " (and %d more problems)" % (len(problems) - 1) if len(problems) > 1 else ""))
            warnings = problems.warnings
        warning = output_folder.swap(staging, new, out, MARKER)
    except OSError as error:
        raise output_folder.made_in(error, staging, out) from None
    finally:
        output_folder.discard(staging)
    if warning:
        (say or print)("warning: %s" % warning)
    return out, warnings


def main(arguments=None):
    parser = Parser(prog="publish.py", description=__doc__.split("\n")[0])
    parser.add_argument("out", help="the folder to make")
    parser.add_argument("--exe", required=True, help="the program file the site offers")
    parser.add_argument("--version", required=True, help="the program's version")
    parser.add_argument("--site", required=True, help="the site's root URL (https://host[:port]), filled into bcl.ini")
    parser.add_argument("--source", default=os.path.join(HERE, "www"), help="the site's source folder")
    parser.add_argument("--check", action="store_true",
                        help="replace OUT only with a site that passes site/check.py; print its warnings")
    options = parser.parse_args(arguments)

    def say(line):
        print("publish.py: %s" % line, file=sys.stderr)
    try:
        out, warnings = publish(options.out, options.exe, options.version, options.site, options.source,
                                options.check, say)
    except (OSError, ValueError, output_folder.Refused) as error:
        text = error.strerror + (": " + shown(error.filename) if error.filename else "") \
            if isinstance(error, OSError) and error.strerror else str(error)
        say(text)
        return 1
    for warning in warnings:
        print("warning: %s" % warning, file=sys.stderr)
    command.report("publish.py", [out], "%s is in place" % shown(out))
    return 0


if __name__ == "__main__":
    command.run("publish.py", main)
