"""linux/quorvane-linux as a module, for the tests.

Imported, load() gives the module, whose parts the tests call. Run as a
script, it runs the launcher's main() in this process with what the
launcher reads of the machine given as parameters, as the tests set them:

    python3 launcher_module.py LAUNCHER PROC_ROOT TOOL_FOLDERS UID INTERRUPT -- ARGS...

TOOL_FOLDERS is a ':'-separated list, UID empty for the real one, and
INTERRUPT, when not empty, the name of a launcher function on whose first
call this process gets SIGINT, as from Ctrl-C."""

import importlib.util
import sys
from importlib.machinery import SourceFileLoader
from pathlib import Path

from interrupted import interrupt_on_call

LAUNCHER = Path(__file__).resolve().parents[2] / "linux" / "quorvane-linux"


class _Loader(SourceFileLoader):
    def set_data(self, path, data, *, _mode=0o666):
        pass  # no __pycache__ beside the launcher that is shipped


def load(path=LAUNCHER, name="quorvane_linux"):
    # A file without .py: the loader must be named, not guessed from the name.
    loader = _Loader(name, str(path))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(name, loader))
    # dataclasses looks the module up by name while the file runs.
    sys.modules[name] = module
    loader.exec_module(module)
    return module


if __name__ == "__main__":
    launcher, proc_root, tool_folders, uid, interrupt, separator, *args = sys.argv[1:]
    assert separator == "--", sys.argv
    module = load(launcher)
    if interrupt:
        interrupt_on_call(interrupt)
    sys.exit(module.main(args, proc_root=proc_root, uid=int(uid) if uid else None,
                         system_tool_folders=[p for p in tool_folders.split(":") if p]))
