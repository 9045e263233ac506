#!/usr/bin/python3
"""Makes a maker-site folder ready to serve or upload, for one program file:

    site/publish.py OUT --exe quorvane.exe --version V [--source site/www]

copies the source folder to OUT, puts the program at quorvane/quorvane.exe,
writes Quorvane/versioninfo.json with exactly the version's bytes (the
program compares every byte) and fills the download page's @VERSION@ and
@SHA256@ with the version and the program's SHA-256. OUT is made anew.
The version is the program's own (the project version); site/check.py
checks the result against the program file.
"""

import argparse
import hashlib
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
VERSION_FILE = "Quorvane/versioninfo.json"
DOWNLOAD_PAGE = "quorvane/index.html"
PROGRAM_FILE = "quorvane/quorvane.exe"


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def publish(out, exe, version, source=os.path.join(HERE, "www")):
    if not version or any(c in version for c in "\r\n\0"):
        raise ValueError("a version is one line of text, not %r" % version)
    staging = out.rstrip("/") + ".part"
    shutil.rmtree(staging, ignore_errors=True)
    shutil.copytree(source, staging)
    shutil.copyfile(exe, os.path.join(staging, PROGRAM_FILE))
    with open(os.path.join(staging, VERSION_FILE), "wb") as f:
        f.write(version.encode("ascii"))
    page_path = os.path.join(staging, DOWNLOAD_PAGE)
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    for placeholder in ("@VERSION@", "@SHA256@"):
        if placeholder not in page:
            raise ValueError("%s has no %s to fill" % (DOWNLOAD_PAGE, placeholder))
    page = page.replace("@VERSION@", version).replace("@SHA256@", sha256_of(exe))
    with open(page_path, "w", encoding="utf-8") as f:
        f.write(page)
    # Whole or not at all: a half-made folder never takes OUT's place.
    shutil.rmtree(out, ignore_errors=True)
    os.replace(staging, out)
    return out


def main(arguments=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out", help="the folder to make")
    parser.add_argument("--exe", required=True, help="the program file the site offers")
    parser.add_argument("--version", required=True, help="the program's version")
    parser.add_argument("--source", default=os.path.join(HERE, "www"), help="the site's source folder")
    options = parser.parse_args(arguments)
    try:
        publish(options.out, options.exe, options.version, options.source)
    except (OSError, ValueError) as error:
        print("publish.py: %s" % error, file=sys.stderr)
        return 1
    print(options.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
