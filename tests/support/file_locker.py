"""A process that holds a file open with no sharing, as the game or another
program may hold the files that the tool writes."""

import time
from pathlib import Path


class FileLocker:
    """qv_file_locker.exe started in the prefix, holding one file: with no
    sharing, or with `reading`, open for reading and sharing only that."""

    def __init__(self, launcher, locker_exe, unix_file, timeout=30.0, reading=False):
        session = launcher.session
        tool = session.prefix.install_tools({"locker": locker_exe})["locker"]
        ready = Path(str(unix_file) + ".held")
        ready.unlink(missing_ok=True)
        pid = session.driver.start(f'"{tool}" "{session.prefix.windows_path(unix_file)}" '
                                   f'"{session.prefix.windows_path(ready.parent)}\\{ready.name}"' +
                                   (" read" if reading else ""))
        launcher.started.append(pid)
        deadline = time.monotonic() + timeout
        while not ready.exists():
            if session.driver.wait_exit(pid, 100) is not None:
                raise RuntimeError(f"the locker could not hold {unix_file}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"the locker did not hold {unix_file} within {timeout} s")
        ready.unlink()
