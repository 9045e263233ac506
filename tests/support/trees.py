"""Folders as the site and release tests make and compare them."""

import os


def tree(folder):
    """Every file and folder under FOLDER with the file's bytes (a link's
    target for a link): what a command must leave as it was."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(parent, name), folder) + "/"] = None
        for name in files:
            path = os.path.join(parent, name)
            if os.path.islink(path):
                # A link as it is: what it leads to may be nowhere, or itself.
                found[os.path.relpath(path, folder)] = ("link to", os.readlink(path))
                continue
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def write(path, text="x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
