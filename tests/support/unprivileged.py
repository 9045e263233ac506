"""A user who may not change what the test locks, for the tests of what a
command does with files that are not its own to change: a build that a
run through sudo left to root, a parent folder it may not write in.

As root, the commands run as nobody, and what root made is locked by its
owner; as any other user, they run as that user, and a locked folder
loses its write bits. Either way the command meets the same refusal from
the system. Used as a context manager, it removes its folder at the end."""

import contextlib
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

from repository import SITE_TOOLS

NOBODY = "nobody"


class Unprivileged:
    def __init__(self):
        self.as_root = os.geteuid() == 0
        self.user = pwd.getpwnam(NOBODY) if self.as_root else None
        # Readable by the user on the way down, as the test's own tmp_path
        # (mode 0700, root's) would not be.
        self.folder = Path(tempfile.mkdtemp(prefix="unprivileged-"))
        os.chmod(self.folder, 0o755)
        self._locked = []
        # The maker's tools as the user can read them: a checkout under a
        # home of mode 0700 (root's, as on a fresh machine) is out of reach.
        self.site_tools = self.folder / "site-tools"
        shutil.copytree(SITE_TOOLS, self.site_tools, ignore=shutil.ignore_patterns("__pycache__"))
        for parent, folders, files in os.walk(self.site_tools):
            os.chmod(parent, 0o755)
            for name in files:
                os.chmod(os.path.join(parent, name), 0o644)

    def own(self, folder):
        """Makes FOLDER (made when missing) the user's to change."""
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        if self.as_root:
            os.chown(folder, self.user.pw_uid, self.user.pw_gid)
        return folder

    def lock(self, folder):
        """FOLDER's entries can no longer be added or removed by the user."""
        if not self.as_root:
            os.chmod(folder, 0o555)
            self._locked.append(folder)

    def give_back(self, folder):
        """FOLDER and all in it become the user's again, as a run through
        sudo gives back what it made."""
        for parent, folders, files in os.walk(folder):
            for path in [parent] + [os.path.join(parent, name) for name in folders + files]:
                if self.as_root:
                    os.chown(path, self.user.pw_uid, self.user.pw_gid, follow_symlinks=False)
                elif not os.path.islink(path):
                    os.chmod(path, os.stat(path).st_mode | 0o200)

    def run(self, arguments, **options):
        if self.as_root:
            options.update(user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[])
        return subprocess.run([str(argument) for argument in arguments], cwd=self.folder, capture_output=True,
                              text=True, timeout=60, **options)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        for folder in self._locked:
            with contextlib.suppress(OSError):
                os.chmod(folder, 0o755)
        shutil.rmtree(self.folder, ignore_errors=True)
