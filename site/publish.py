#!/usr/bin/python3
"""Makes a maker-site folder ready to serve or upload, for one program file:

    site/publish.py OUT --exe quorvane.exe --version V [--source site/www]

copies the source folder to OUT, puts the program at quorvane/quorvane.exe,
writes Quorvane/versioninfo.json with exactly the version's bytes (the
program compares every byte), fills the download page's @VERSION@ and
@SHA256@ with the version and the program's SHA-256, and leaves the marker
file .published, by which a later run knows OUT for its own.

OUT may be missing, an empty folder or an earlier output of this command,
and is replaced whole (site/output_folder.py); anything else is refused,
as is an OUT that is or holds the source folder or the current folder, or
lies inside the source folder. The version is the program's own (the
project version); site/check.py checks the result against the program file.
"""

import hashlib
import html
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import output_folder  # noqa: E402
from command import Parser, plain_output  # noqa: E402

VERSION_FILE = "Quorvane/versioninfo.json"
DOWNLOAD_PAGE = "quorvane/index.html"
PROGRAM_FILE = "quorvane/quorvane.exe"
MARKER = ".published"
MARKER_START = "Made by site/publish.py"
PLACEHOLDERS = ("@VERSION@", "@SHA256@")


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _download_page(source):
    with open(os.path.join(source, DOWNLOAD_PAGE), encoding="utf-8") as f:
        page = f.read()
    for placeholder in PLACEHOLDERS:
        if placeholder not in page:
            raise ValueError("%s in %s has no %s to fill" % (DOWNLOAD_PAGE, source, placeholder))
    return page


def publish(out, exe, version, source=os.path.join(HERE, "www")):
    """Makes OUT and returns its normalised path; raises ValueError,
    output_folder.Refused or OSError, with OUT as it was."""
    if not version or not all(" " <= c <= "~" for c in version):
        raise ValueError("a version is one line of printable ASCII text, not %s" % ascii(version))
    if not os.path.isfile(exe):
        raise ValueError("no program file at %s" % exe)
    if not os.path.isdir(source):
        raise ValueError("no source folder at %s" % source)
    page = _download_page(source)
    source = output_folder.normalised(source)
    out = output_folder.check(out, MARKER, MARKER_START, keep=[source, os.getcwd()])
    if out.startswith(source + os.sep):
        raise output_folder.Refused("%s lies inside the source folder %s; choose another output folder"
                                    % (out, source))
    digest = sha256_of(exe)
    staging = output_folder.stage(out)
    try:
        new = os.path.join(staging, "new")
        shutil.copytree(source, new)
        shutil.copyfile(exe, os.path.join(new, PROGRAM_FILE))
        with open(os.path.join(new, VERSION_FILE), "wb") as f:
            f.write(version.encode("ascii"))
        page = page.replace("@VERSION@", html.escape(version)).replace("@SHA256@", digest)
        with open(os.path.join(new, DOWNLOAD_PAGE), "w", encoding="utf-8") as f:
            f.write(page)
        with open(os.path.join(new, MARKER), "w", encoding="utf-8") as f:
            f.write("%s for quorvane.exe %s (SHA-256 %s); publishing again replaces this folder whole.\n"
                    % (MARKER_START, version, digest))
        warning = output_folder.swap(staging, new, out, MARKER, MARKER_START)
    finally:
        output_folder.discard(staging)
    if warning:
        print("publish.py: warning: %s" % warning, file=sys.stderr)
    return out


def main(arguments=None):
    plain_output()
    parser = Parser(prog="publish.py", description=__doc__.split("\n")[0])
    parser.add_argument("out", help="the folder to make")
    parser.add_argument("--exe", required=True, help="the program file the site offers")
    parser.add_argument("--version", required=True, help="the program's version")
    parser.add_argument("--source", default=os.path.join(HERE, "www"), help="the site's source folder")
    options = parser.parse_args(arguments)
    try:
        out = publish(options.out, options.exe, options.version, options.source)
    except (OSError, ValueError, output_folder.Refused) as error:
        print("publish.py: %s" % error, file=sys.stderr)
        return 1
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
