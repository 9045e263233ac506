"""quorvane-linux against fake Steam homes built in tmp_path.

The launcher runs as a subprocess with HOME pointing at the fake home and a
PATH holding only the test's own bin folder. launcher_module.py runs it with
a fake /proc and no system tool folders given as parameters, so nothing on
this machine (a real Steam, STEAM_DIR, a running game, protontricks) takes
part. A "running game" is a wineserver in the fake /proc: its comm,
environ, exe, status and cgroup and, for a sandboxed one, root."""

import ast
import json
import os
import pwd
import resource
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from launcher_module import LAUNCHER

RUNNER = Path(__file__).resolve().parents[1] / "support" / "launcher_module.py"
APP = "945360"
SNIPER = "1628350"
NO_PREFIX_HINT = "start Among Us once from Steam so that its prefix exists"
SYNC_VARIABLES = ("WINEFSYNC", "WINEESYNC", "WINENTSYNC", "PROTON_NO_FSYNC", "PROTON_NO_ESYNC",
                  "PROTON_NO_NTSYNC", "PROTON_USE_NTSYNC", "STEAM_COMPAT_CONFIG")
T0 = 1_700_000_000
# Far above what the launcher needs for the largest file it accepts, far
# below what a parser that copies per character or works quadratically needs.
MEMORY_LIMIT = 1 << 30
RUN_TIMEOUT = 60


def vdf(data, indent=0):
    """Valve KeyValues text, as Steam writes it."""
    def quote(text):
        return '"' + str(text).replace("\\", "\\\\").replace('"', '\\"') + '"'
    pad = "\t" * indent
    lines = []
    for key, value in data.items():
        if isinstance(value, dict):
            lines += [pad + quote(key), pad + "{", vdf(value, indent + 1).rstrip("\n"), pad + "}"]
        else:
            lines.append(f"{pad}{quote(key)}\t\t{quote(value)}")
    return "\n".join(line for line in lines if line) + "\n"


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text)
    return path


# A stand-in for a tool the launcher starts: appends its arguments, its
# environment and which standard descriptors it was given to the record as
# one JSON line, then runs the command after "--" (an entry point) or exits
# with the given code (Proton).
STAND_IN = """#!{python}
import json, os, sys
given = []
for fd in (0, 1, 2):
    try:
        os.fstat(fd)
        given.append(fd)
    except OSError:
        pass
with open({record!r}, "a") as f:
    f.write(json.dumps({{"argv": [os.fsdecode(os.fsencode(a)) for a in sys.argv],
                        "env": dict(os.environ), "given": given}}, ensure_ascii=True) + "\\n")
if "--" in sys.argv:
    command = sys.argv[sys.argv.index("--") + 1:]
    os.execv(command[0], command)
sys.exit({code})
"""


class Run:
    def __init__(self, done):
        self.returncode = done.returncode
        self.stdout = done.stdout.decode("utf-8", "surrogateescape")
        self.stderr = done.stderr.decode("utf-8", "surrogateescape")
        self.raw_stdout = done.stdout
        for fault in ("Traceback", "internal error", "Exception ignored"):
            assert fault not in self.stderr, self.stderr

    @property
    def notes(self):
        return [line for line in self.stderr.splitlines() if line.startswith("quorvane-linux: note: ")]


def shell_words(*texts):
    """Each text read by bash as the words of a command line, decoded as the
    launcher decodes paths: what a user who copies the output gets."""
    done = subprocess.run(["bash", "-c", 'for line; do eval "set -- $line"; printf "%s\\0" "$#" "$@"; done',
                           "bash", *texts], capture_output=True, timeout=RUN_TIMEOUT)
    assert done.returncode == 0 and done.stderr == b"", done.stderr
    items = [os.fsdecode(item) for item in done.stdout.split(b"\0")[:-1]]
    words = []
    while items:
        count = int(items.pop(0))
        words.append(items[:count])
        del items[:count]
    return words


class DryRun:
    def __init__(self, run):
        # Split as a reader that splits lines as Python does: a value that
        # breaks its line shows here.
        lines = run.stdout.splitlines()
        names = ["prefix", "command", "build", "game", "env"]
        assert [line.split(": ", 1)[0] for line in lines] == names, run.stdout
        fields = dict(line.split(": ", 1) for line in lines)
        # Every value one shell word, the command and env lists of them.
        [self.prefix], self.command, [self.build], [self.game], env = shell_words(*map(fields.get, names))
        self.env = dict(item.split("=", 1) for item in env)
        self.notes = run.notes
        self.raw_stdout = run.raw_stdout


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


class FakeHome:
    def __init__(self, root):
        self.root = root
        self.home = root / "home"
        self.bin = root / "bin"
        self.proc = root / "proc"
        self.record = root / "record.jsonl"
        for folder in (self.home, self.bin, self.proc):
            folder.mkdir()
        self.exe = root / "dist" / "quorvane.exe"
        write(self.exe, "MZ")

    # Steam and libraries

    def steam(self, where=".local/share/Steam", links=(".steam/steam", ".steam/root")):
        root = self.home / where
        (root / "steamapps").mkdir(parents=True)
        for link in links:
            (self.home / link).parent.mkdir(parents=True, exist_ok=True)
            (self.home / link).symlink_to(root)
        return root

    def library(self, name):
        path = self.root / "media" / name
        (path / "steamapps").mkdir(parents=True)
        return path

    def library_folders(self, steam, libraries):
        # Steam lists its own folder as library "0".
        folders = {str(i): {"path": str(lib), "label": "", "apps": {APP: "1234"} if i else {}}
                   for i, lib in enumerate([steam] + list(libraries))}
        write(steam / "steamapps" / "libraryfolders.vdf", vdf({"libraryfolders": folders}))

    def game(self, library):
        write(library / "steamapps" / f"appmanifest_{APP}.acf",
              vdf({"AppState": {"appid": APP, "installdir": "Among Us"}}))
        (library / "steamapps" / "common" / "Among Us").mkdir(parents=True)

    def prefix(self, library, folder_time=None, lock_time=None, version=None, config_info=None):
        compatdata = library / "steamapps" / "compatdata" / APP
        pfx = compatdata / "pfx"
        (pfx / "drive_c" / "users" / "steamuser").mkdir(parents=True)
        if lock_time is not None:
            write(compatdata / "pfx.lock", "")
            os.utime(compatdata / "pfx.lock", (lock_time, lock_time))
        if version is not None:
            write(compatdata / "version", version + "\n")
        if config_info is not None:
            write(compatdata / "config_info", "\n".join(config_info) + "\n")
        if folder_time is not None:
            os.utime(pfx, (folder_time, folder_time))
        return pfx

    def basic(self):
        """Native Steam with the game, its prefix and Valve's Proton 9.0 chosen for it."""
        steam = self.steam()
        self.game(steam)
        pfx = self.prefix(steam)
        self.mapping(steam, "proton_9")
        return steam, pfx, self.official(steam, "Proton 9.0")

    # Proton builds and runtimes

    def proton(self, folder, prefix_version="9.0-203", runtime=None):
        script = folder / "proton"
        write(script, f'#!/usr/bin/env python3\nCURRENT_PREFIX_VERSION="{prefix_version}"\n')
        script.chmod(0o755)
        if runtime is not None:
            write(folder / "toolmanifest.vdf", vdf({"manifest": {
                "version": "2", "commandline": "/proton %verb%", "require_tool_appid": runtime,
                "use_sessions": "1", "compatmanager_layer_name": "proton"}}))
        return folder

    def official(self, library, name, prefix_version="9.0-203", runtime=None):
        return self.proton(library / "steamapps" / "common" / name, prefix_version, runtime)

    def custom(self, tools_folder, folder_name, declares=None, runtime=None, from_os="windows"):
        folder = self.proton(tools_folder / folder_name, folder_name, runtime)
        if declares:
            write(folder / "compatibilitytool.vdf", vdf({"compatibilitytools": {"compat_tools": {
                declares: {"install_path": ".", "display_name": declares,
                           "from_oslist": from_os, "to_oslist": "linux"}}}}))
        return folder

    def runtime(self, library, app_id=SNIPER, installdir="SteamLinuxRuntime_sniper"):
        write(library / "steamapps" / f"appmanifest_{app_id}.acf",
              vdf({"AppState": {"appid": app_id, "installdir": installdir}}))
        return self.stand_in(library / "steamapps" / "common" / installdir / "_v2-entry-point")

    def mapping(self, steam, name, default="proton_experimental", section="CompatToolMapping"):
        entries = {}
        if default is not None:
            entries["0"] = {"name": default, "config": "", "priority": "75"}
        if name is not None:
            entries[APP] = {"name": name, "config": "", "priority": "250"}
        write(steam / "config" / "config.vdf", vdf({"InstallConfigStore": {"Software": {"Valve": {
            "Steam": {"AutoUpdateWindowEnabled": "0", section: entries}}}}}))

    def stand_in(self, script, code=0):
        write(script, STAND_IN.format(python=sys.executable, record=str(self.record), code=code))
        script.chmod(0o755)
        return script

    def recorded(self):
        return [json.loads(line) for line in self.record.read_text().splitlines()]

    # The running game

    def process(self, pid, name=None, exe=None, root=None, uid=None, cgroup=None, flatpak_info=None, cmdline=None,
                start=None, **env):
        folder = self.proc / str(pid)
        write(folder / "environ", "".join(f"{key}={value}\0" for key, value in env.items()))
        if cmdline is not None:
            write(folder / "cmdline", "".join(f"{arg}\0" for arg in cmdline))
        if start is not None:
            # Its start time is the 22nd field.
            write(folder / "stat", f"{pid} ({name}) S {' '.join(['0'] * 18)} {start} 0 0\n")
        if name is not None:
            write(folder / "comm", name + "\n")
        if exe is not None:
            (folder / "exe").symlink_to(exe)
        if flatpak_info is not None:
            root = root or self.root / f"root-{pid}"
            write(root / ".flatpak-info", flatpak_info)
        if root is not None:
            (folder / "root").symlink_to(root)
        if uid is not None:
            write(folder / "status", f"Name:\t{name}\nUmask:\t0022\nUid:\t{uid}\t{uid}\t{uid}\t{uid}\n")
        if cgroup is not None:
            write(folder / "cgroup", f"0::{cgroup}\n")

    def wineserver(self, pid, build, prefix, **env):
        """The wineserver Proton starts for a prefix, as /proc shows it."""
        server = write(build / "files" / "bin" / "wineserver", "\x7fELF")
        env.setdefault("WINEPREFIX", f"{prefix}/")
        env.setdefault("PATH", f"{build}/files/bin:/usr/bin:/bin")
        self.process(pid, name="wineserver", exe=env.pop("exe", server), **env)

    @staticmethod
    def user(uid):
        """A user as the launcher's messages name one."""
        try:
            return f"{pwd.getpwuid(uid).pw_name} (uid {uid})"
        except KeyError:
            return f"uid {uid}"

    # The run

    def env(self, **extra):
        env = {"HOME": str(self.home), "PATH": str(self.bin), "LC_ALL": "C.UTF-8"}
        env.update(extra)
        return env

    def run(self, *args, launcher=LAUNCHER, tools=(), uid=None, interrupt="", direct=False,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, closed=(), sigint_ignored=False, **extra_env):
        """The launcher with this fake's /proc, the system tool folders
        given and the uid it is to take as its own; direct, as a program
        instead, with what the machine has. closed names the standard
        descriptors it starts without; sigint_ignored starts it as a
        background job of a script is started."""
        hooks = [str(RUNNER), str(launcher), str(self.proc), ":".join(map(str, tools)),
                 "" if uid is None else str(uid), interrupt, "--"]
        if direct:
            hooks = [str(launcher)]

        def start():
            limit_memory()
            for fd in closed:
                os.close(fd)
            if sigint_ignored:
                signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            done = subprocess.run([sys.executable, *hooks, *args], env=self.env(**extra_env),
                                  stdout=stdout, stderr=stderr, timeout=RUN_TIMEOUT, cwd=self.root,
                                  preexec_fn=start)
        except subprocess.TimeoutExpired:
            pytest.fail(f"quorvane-linux {' '.join(args)} did not end within {RUN_TIMEOUT} s: it hangs")
        done.stdout = done.stdout or b""
        done.stderr = done.stderr or b""
        return Run(done)

    def dry_run(self, *args, **extra_env):
        done = self.run("--dry-run", "--exe", str(self.exe), *args, **extra_env)
        errors = [line for line in done.stderr.splitlines() if line not in done.notes]
        assert (done.returncode, errors) == (0, []), done.stderr
        return DryRun(done)

    def fails(self, *args, **extra_env):
        done = self.run("--exe", str(self.exe), *args, **extra_env)
        assert done.returncode == 1, (done.stdout, done.stderr)
        lines = done.stderr.splitlines()
        assert len(lines) == 1 and lines[0].startswith("quorvane-linux: "), done.stderr
        assert done.stdout == "" and not done.notes, done.stdout
        return lines[0]


@pytest.fixture
def fake(tmp_path):
    return FakeHome(tmp_path.resolve())


def proton_command(fake, proton_folder):
    return [str(proton_folder / "proton"), "runinprefix", str(fake.exe)]


def runtime_command(fake, entry_point, proton_folder):
    return [str(entry_point), "--verb=runinprefix", "--"] + proton_command(fake, proton_folder)


# --- Steam, its libraries and the game's prefix --------------------------------------------

def test_native_steam_reached_through_its_symlinks(fake):
    steam = fake.steam()
    fake.library_folders(steam, [])
    fake.game(steam)
    pfx = fake.prefix(steam)
    proton = fake.official(steam, "Proton 9.0")
    result = fake.dry_run()
    assert (result.prefix, result.command) == (str(pfx), proton_command(fake, proton))
    assert (result.build, result.game) == (str(proton), "not running")


@pytest.mark.parametrize("where", [
    ".local/share/Steam",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam",
    ".var/app/com.valvesoftware.Steam/data/Steam",
    "snap/steam/common/.local/share/Steam",
])
def test_steam_found_in_each_usual_place(fake, where):
    steam = fake.steam(where, links=())
    fake.game(steam)
    pfx = fake.prefix(steam)
    proton = fake.official(steam, "Proton 9.0")
    result = fake.dry_run()
    assert (result.prefix, result.command) == (str(pfx), proton_command(fake, proton))


def test_game_on_second_library_prefix_on_the_first(fake):
    steam = fake.steam()
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    fake.game(sd)
    pfx = fake.prefix(steam)
    proton = fake.official(steam, "Proton 9.0")
    result = fake.dry_run()
    assert (result.prefix, result.command) == (str(pfx), proton_command(fake, proton))
    assert result.env["STEAM_COMPAT_INSTALL_PATH"] == str(sd / "steamapps" / "common" / "Among Us")


def test_flatpak_steam_with_the_old_library_list(fake):
    steam = fake.steam(".var/app/com.valvesoftware.Steam/.local/share/Steam", links=())
    library = fake.root / "media" / 'games "SD"\\x'
    (library / "steamapps").mkdir(parents=True)
    escaped = str(library).replace("\\", "\\\\").replace('"', '\\"')
    write(steam / "steamapps" / "libraryfolders.vdf", (
        '// written by an older Steam\n'
        '"LibraryFolders"\n{\n'
        '\t"TimeNextStatsReport"\t\t"1700000000"\n'
        '\t"ContentStatsID"\t\t"-4231462385063186812"\n'
        f'\t"1"\t\t"{escaped}"  // the SD card\n'
        '}\n'))
    fake.game(library)
    pfx = fake.prefix(library)
    proton = fake.official(steam, "Proton 8.0")
    result = fake.dry_run()
    assert (result.prefix, result.command) == (str(pfx), proton_command(fake, proton))


LAST_USED, GAMES_LIBRARY = "the one used last", "the one in the library that holds the game"


@pytest.mark.parametrize("first, second, game_in, winner, why", [
    pytest.param({"lock_time": T0 + 50, "folder_time": T0}, {"lock_time": T0 + 10, "folder_time": T0 + 90},
                 (0, 1), 0, LAST_USED, id="pfx.lock time wins over folder time"),
    pytest.param({"lock_time": T0 + 10, "folder_time": T0 + 90}, {"lock_time": T0 + 50, "folder_time": T0},
                 (0, 1), 1, LAST_USED, id="pfx.lock time, other way round"),
    pytest.param({"folder_time": T0 + 90}, {"folder_time": T0 + 10}, (0, 1), 0, LAST_USED,
                 id="folder time without locks"),
    pytest.param({"folder_time": T0 + 10}, {"folder_time": T0 + 90}, (0, 1), 1, LAST_USED,
                 id="folder time, other way round"),
    pytest.param({"lock_time": T0 + 10}, {"lock_time": T0 + 50}, (0,), 0, GAMES_LIBRARY,
                 id="the game's library over the one used last"),
    pytest.param({"lock_time": T0 + 50}, {"lock_time": T0 + 10}, (1,), 1, GAMES_LIBRARY,
                 id="the game's library over the one used last, other way round"),
    pytest.param({"lock_time": T0 + 50}, {"lock_time": T0 + 10}, (), 0, LAST_USED,
                 id="the game in a third library: the one used last"),
])
def test_the_prefix_of_two_is_chosen_and_said(fake, first, second, game_in, winner, why):
    steam = fake.steam()
    sd = fake.library("sdcard")
    games = fake.library("games")
    fake.library_folders(steam, [sd, games])
    for library in [[steam, sd][index] for index in game_in] or [games]:
        fake.game(library)
    fake.official(steam, "Proton 9.0")
    prefixes = [fake.prefix(steam, **first), fake.prefix(sd, **second)]
    result = fake.dry_run()
    assert result.prefix == str(prefixes[winner])
    [line] = [line for line in result.notes if "more than one library" in line]
    assert line.endswith(f'using "{prefixes[winner]}", {why}, not "{prefixes[1 - winner]}"'), line


# --- Which Proton build, with the game closed -------------------------------------------------

PROTON_CASES = [
    # id, official builds, custom builds {folder: declared tool name, or (name, from_oslist)},
    # config.vdf mapping (the game's entry, the default entry), prefix version, config_info paths
    # (inside a build named first, or absolute), expected build, what the one note says (None:
    # no note)
    ("mapped official build beats newer ones",
     ["Proton 8.0", "Proton 9.0", "Proton 10.0"], {}, ("proton_9", None), None, None, "Proton 9.0", None),
    ("two-digit major version",
     ["Proton 9.0", "Proton 10.0"], {"GE-Proton10-4": None}, ("proton_10", None), None, None, "Proton 10.0",
     None),
    ("major and minor packed together",
     ["Proton 5.0", "Proton 5.13", "Proton 9.0"], {}, ("proton_513", None), None, None, "Proton 5.13", None),
    ("experimental branch",
     ["Proton 9.0", "Proton - Experimental"], {}, ("proton_experimental", None), None, None,
     "Proton - Experimental", None),
    ("beta build's folder suffix",
     ["Proton 9.0", "Proton 10.0 (Beta)"], {"GE-Proton10-4": None}, ("proton_10", None), None, None,
     "Proton 10.0 (Beta)", None),
    ("the release before its beta",
     ["Proton 10.0 (Beta)", "Proton 10.0"], {}, ("proton_10", None), None, None, "Proton 10.0", None),
    ("custom build named by its compatibilitytool.vdf",
     ["Proton 10.0"], {"ge9": "GE-Proton9-20"}, ("GE-Proton9-20", None), None, None,
     "compatibilitytools.d/ge9", None),
    ("custom build named by its folder",
     ["Proton 10.0"], {"GE-Proton9-20": None}, ("GE-Proton9-20", None), None, None,
     "compatibilitytools.d/GE-Proton9-20", None),
    ("the default for every game when the game has no entry",
     ["Proton 8.0", "Proton 9.0", "Proton 10.0"], {}, (None, "proton_8"), "9.0-203", None, "Proton 8.0", None),
    ("the game's entry names a removed build: the prefix's record before the default",
     ["Proton 8.0", "Proton 10.0"], {}, ("proton_9", "proton_8"), "10.0-100", None, "Proton 10.0",
     'Steam\'s settings for Among Us name "proton_9", which is not installed; using "{build}", '
     "the build that last ran the game's prefix"),
    ("the game's entry names a removed build, the prefix no build: the default",
     ["Proton 8.0", "Proton 10.0"], {}, ("proton_9", "proton_8"), "7.0-1", None, "Proton 8.0",
     'name "proton_9", which is not installed; using "{build}", Steam\'s default for all games'),
    ("the default names a removed build: the prefix's record",
     ["Proton 8.0", "Proton 10.0"], {}, (None, "proton_7"), "8.0-104", None, "Proton 8.0",
     'Steam\'s default for all games is "proton_7", which is not installed; using "{build}", '
     "the build that last ran the game's prefix"),
    ("both entries name removed builds and the prefix none: Valve's newest",
     ["Proton 8.0", "Proton 10.0"], {}, ("proton_9", "proton_7"), None, None, "Proton 10.0",
     'name "proton_9", which is not installed; Steam\'s default for all games is "proton_7", which is not '
     'installed; using the newest of Valve\'s, "{build}"'),
    ("a mapped tool declared for Linux games is passed over",
     ["Proton 9.0"], {"slr": ("SteamLinuxRuntime", "linux"), "GE-Proton9-20": None},
     ("SteamLinuxRuntime", "GE-Proton9-20"), None, None, "compatibilitytools.d/GE-Proton9-20",
     'name "SteamLinuxRuntime", which is declared for "linux" games, not Windows ones; using "{build}"'),
    ("a tool declared for Windows and Linux games",
     ["Proton 9.0"], {"both": ("GE-Both", "windows,linux")}, ("GE-Both", None), None, None,
     "compatibilitytools.d/both", None),
    ("config_info names the build",
     ["Proton 8.0", "Proton 9.0", "Proton 10.0"], {}, (None, None), "8.0-104",
     ["Proton 9.0/files/share/fonts/", "Proton 9.0/files/lib/"],
     "Proton 9.0", None),
    ("config_info from a build that moved, matched by its folder name",
     ["Proton 8.0", "Proton 10.0"], {}, (None, None), None,
     ["/elsewhere/steamapps/common/Proton 8.0/dist/share/fonts/"], "Proton 8.0", None),
    ("prefix version matched to a build's proton script",
     ["Proton 8.0", "Proton 9.0", "Proton 10.0"], {}, (None, None), "8.0-104", None, "Proton 8.0", None),
    ("prefix version naming a custom build",
     ["Proton 10.0"], {"GE-Proton9-20": None}, (None, None), "GE-Proton9-20", None,
     "compatibilitytools.d/GE-Proton9-20", None),
    ("nothing names one: Valve's newest by version number, not by name",
     ["Proton 8.0", "Proton 10.0", "Proton 9.0", "Proton - Experimental"], {}, (None, None), None, None,
     "Proton 10.0", "neither Steam's settings nor the game's prefix name an installed Proton build; "
                    'using the newest of Valve\'s, "{build}"'),
    ("nothing names one: Valve's newest is a release, not the beta of the same version",
     ["Proton 10.0 (Beta)", "Proton 10.0", "Proton 9.0"], {}, (None, None), None, None,
     "Proton 10.0", "using the newest of Valve's"),
    ("nothing names one: Valve's newest, never a custom build",
     ["Proton 9.0"], {"GE-Proton10-4": None, "GE-Proton9-20": None}, (None, None), None, None,
     "Proton 9.0", "using the newest of Valve's"),
]


@pytest.mark.parametrize("official, custom, mapped, version, config_info, expected, expected_note",
                         [pytest.param(*case[1:], id=case[0]) for case in PROTON_CASES])
def test_proton_build_choice(fake, official, custom, mapped, version, config_info, expected, expected_note):
    steam = fake.steam()
    # A library whose path has a "files" folder, like the inside of a Proton build.
    sd = fake.library("files")
    fake.library_folders(steam, [sd])
    fake.game(sd)
    # Official builds spread over both libraries: any library may hold them.
    prefix_versions = {"Proton 8.0": "8.0-104", "Proton 9.0": "9.0-203", "Proton 10.0": "10.0-100"}
    built = {}
    for i, name in enumerate(official):
        built[name] = fake.official([steam, sd][i % 2], name, prefix_versions.get(name, "7.0-1"))
    for folder, declares in custom.items():
        declares, from_os = declares if isinstance(declares, tuple) else (declares, "windows")
        built["compatibilitytools.d/" + folder] = fake.custom(steam / "compatibilitytools.d", folder, declares,
                                                              from_os=from_os)
    if mapped != (None, None):
        fake.mapping(steam, mapped[0], default=mapped[1])

    def info_line(entry):
        if entry.startswith("/"):
            return entry
        build, inside = entry.split("/", 1)
        return f"{built[build]}/{inside}"
    fake.prefix(steam, version=version, config_info=config_info and
                ["1718906000 proton-9.0-2"] + [info_line(entry) for entry in config_info])
    result = fake.dry_run()
    assert result.command == proton_command(fake, built[expected])
    assert result.build == str(built[expected])
    # Only a build that is not the first one named is announced.
    if expected_note is None:
        assert result.notes == [], result.notes
    else:
        [line] = result.notes
        assert expected_note.format(build=built[expected]) in line, line


def test_config_info_naming_a_build_outside_the_searched_folders(fake):
    steam = fake.steam()
    fake.game(steam)
    fake.official(steam, "Proton 10.0")
    elsewhere = fake.proton(fake.root / "opt/proton-9.0-2")
    fake.prefix(steam, config_info=["1718906000 proton-9.0-2", f"{elsewhere}/files/share/fonts/"])
    assert fake.dry_run().command == proton_command(fake, elsewhere)


def test_mapping_keys_match_without_case(fake):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam, version="10.0-100")
    fake.official(steam, "Proton 8.0", "8.0-104")
    fake.official(steam, "Proton 10.0", "10.0-100")
    fake.mapping(steam, "proton_8", section="compattoolmapping")
    assert Path(fake.dry_run().command[0]).parent.name == "Proton 8.0"


@pytest.mark.parametrize("where", ["system", "extra"])
def test_custom_builds_in_the_system_and_extra_tool_folders(fake, where):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    fake.official(steam, "Proton 10.0")
    system = [fake.root / "usr/share/steam/compatibilitytools.d",
              fake.root / "usr/local/share/steam/compatibilitytools.d"]
    extra = [fake.root / "tools-a", fake.root / "tools-b"]
    folders = system if where == "system" else extra
    declared = fake.custom(folders[1], "proton-cachyos", declares="proton-cachyos-10")
    by_folder = fake.custom(folders[0], "GE-Proton9-20")
    env = {}
    if where == "extra":
        # A relative entry would be a folder under wherever the launcher was started.
        env["STEAM_EXTRA_COMPAT_TOOLS_PATHS"] = "relative/tools:" + ":".join(map(str, extra))
    for name, folder in (("proton-cachyos-10", declared), ("GE-Proton9-20", by_folder)):
        fake.mapping(steam, name)
        assert fake.dry_run(tools=system, **env).build == str(folder)


def test_protontricks_launch_when_no_proton_is_installed(fake):
    steam = fake.steam()
    fake.game(steam)
    pfx = fake.prefix(steam)
    protontricks = write(fake.bin / "protontricks-launch", "#!/bin/sh\nexit 0\n")
    protontricks.chmod(0o755)
    result = fake.dry_run()
    assert (result.prefix, result.command) == (str(pfx), [str(protontricks), "--appid", APP, str(fake.exe)])
    assert result.build == "chosen by protontricks-launch"


@pytest.mark.parametrize("custom", [False, True], ids=["nothing installed", "only an unnamed custom build"])
def test_no_proton_and_no_protontricks(fake, custom):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    # A runtime folder named Proton* is not a Proton build.
    (steam / "steamapps" / "common" / "Proton EasyAntiCheat Runtime").mkdir(parents=True)
    if custom:
        # Steam never chose it for the game: no build is made up.
        fake.custom(steam / "compatibilitytools.d", "GE-Proton10-4")
    assert "no Proton found" in fake.fails("--dry-run")


# --- The Steam Linux Runtime --------------------------------------------------------------------

@pytest.mark.parametrize("runtime_in", ["steam", "sdcard"])
def test_build_runs_inside_the_runtime_it_names(fake, runtime_in):
    steam = fake.steam()
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    fake.game(sd)
    pfx = fake.prefix(steam)
    proton = fake.official(steam, "Proton 9.0", runtime=SNIPER)
    entry_point = fake.runtime(steam if runtime_in == "steam" else sd)
    result = fake.dry_run()
    assert (result.prefix, result.command) == (str(pfx), runtime_command(fake, entry_point, proton))
    assert result.env["STEAM_COMPAT_TOOL_PATHS"] == f"{proton}:{entry_point.parent}"
    assert result.env["STEAM_COMPAT_MOUNTS"] == str(fake.exe.parent)


@pytest.mark.parametrize("tree, version, manifest, expected_note", [
    pytest.param("dist", "5.0-10", None, None, id="a build before containers"),
    pytest.param("files", "9.0-203", None, "it has no toolmanifest.vdf to name its runtime",
                 id="a build made for one without a manifest"),
    pytest.param("files", "GE-Proton9-20", "", 'toolmanifest.vdf" names no runtime',
                 id="a custom build made for one, its manifest empty"),
    pytest.param("files", "9.0-203", '"manifest" { "commandline" "/proton %verb%" }',
                 'toolmanifest.vdf" names no runtime', id="a manifest without require_tool_appid"),
    pytest.param("files", "9.0-203", '"manifest" { "require_tool_appid" ', 'toolmanifest.vdf": line 1',
                 id="a malformed manifest"),
    pytest.param("dist", "5.0-10", '"manifest" { ', 'toolmanifest.vdf": unexpected end of file',
                 id="a malformed manifest of a build before containers"),
])
def test_build_without_a_runtime_runs_on_the_host(fake, tree, version, manifest, expected_note):
    steam, _, proton = fake.basic()
    fake.proton(proton, prefix_version=version)
    (proton / tree / "bin").mkdir(parents=True)
    if manifest is not None:
        write(proton / "toolmanifest.vdf", manifest)
    fake.runtime(steam)  # installed, but named by no manifest
    result = fake.dry_run()
    assert result.command == proton_command(fake, proton)
    assert result.env["STEAM_COMPAT_TOOL_PATHS"] == str(proton)
    assert "STEAM_COMPAT_MOUNTS" not in result.env
    if expected_note is None:
        assert result.notes == []
    else:
        [line] = result.notes
        assert f'"{proton}" runs outside the Steam Linux Runtime, where it may fail: ' in line, line
        assert expected_note in line, line


def test_a_damaged_runtime_manifest_is_passed_over_for_a_good_one(fake):
    steam, _, proton = fake.basic()
    fake.proton(proton, runtime=SNIPER)
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    damaged = write(steam / "steamapps" / f"appmanifest_{SNIPER}.acf", '"AppState" { "installdir" ')
    entry_point = fake.runtime(sd)
    result = fake.dry_run()
    assert result.command == runtime_command(fake, entry_point, proton)
    [line] = result.notes
    assert f'passed over: cannot read "{damaged}": ' in line, line


@pytest.mark.parametrize("app_id, manifest, expected", [
    (SNIPER, False, "Steam Linux Runtime 3.0 (sniper) is not installed"),
    ("4183110", False, "Steam Linux Runtime 4 is not installed"),
    ("1391110", False, "Steam Linux Runtime 2.0 (soldier) is not installed"),
    ("2180100", False, "The Steam runtime with app id 2180100 is not installed"),
    # Uninstalled, its manifest left behind.
    (SNIPER, True, "Steam Linux Runtime 3.0 (sniper) is not installed"),
])
def test_a_required_runtime_that_is_missing_is_one_line(fake, app_id, manifest, expected):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    fake.official(steam, "Proton 9.0", runtime=app_id)
    fake.mapping(steam, "proton_9")
    if manifest:
        write(steam / "steamapps" / f"appmanifest_{app_id}.acf",
              vdf({"AppState": {"appid": app_id, "installdir": "SteamLinuxRuntime_sniper"}}))
        (steam / "steamapps" / "common" / "SteamLinuxRuntime_sniper").mkdir(parents=True)
    message = fake.fails("--dry-run")
    assert expected in message and "start Among Us once from Steam" in message, message


def test_real_run_goes_through_the_entry_point_with_steams_environment(fake):
    steam = fake.steam()
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    fake.game(sd)
    fake.prefix(steam)
    proton = fake.stand_in(fake.official(steam, "Proton 9.0", runtime=SNIPER) / "proton", code=7)
    entry_point = fake.runtime(steam)
    user = {"WINESERVER": "/usr/bin/wineserver", "WINELOADER": "/usr/bin/wine", "WINEPREFIX": "/tmp/pfx",
            "WINEDLLOVERRIDES": "d3d11=n", "WINEESYNC": "1", "PROTON_NO_FSYNC": "1",
            "STEAM_COMPAT_LAUNCHER_SERVICE": "proton", "KEEP_ME": "yes"}
    done = fake.run("--exe", str(fake.exe), **user)
    assert done.returncode == 7, done.stderr
    through_entry, through_proton = fake.recorded()
    assert through_entry["argv"] == runtime_command(fake, entry_point, proton.parent)
    assert through_proton["argv"] == proton_command(fake, proton.parent)
    env = through_entry["env"]
    assert {name: env.get(name) for name in (
        "STEAM_COMPAT_DATA_PATH", "STEAM_COMPAT_CLIENT_INSTALL_PATH", "STEAM_COMPAT_APP_ID", "SteamAppId",
        "STEAM_COMPAT_INSTALL_PATH", "STEAM_COMPAT_TOOL_PATHS", "STEAM_COMPAT_MOUNTS")} == {
        "STEAM_COMPAT_DATA_PATH": str(steam / "steamapps" / "compatdata" / APP),
        "STEAM_COMPAT_CLIENT_INSTALL_PATH": str(steam),
        "STEAM_COMPAT_APP_ID": APP,
        "SteamAppId": APP,
        "STEAM_COMPAT_INSTALL_PATH": str(sd / "steamapps" / "common" / "Among Us"),
        "STEAM_COMPAT_TOOL_PATHS": f"{proton.parent}:{entry_point.parent}",
        "STEAM_COMPAT_MOUNTS": str(fake.exe.parent),
    }
    # Proton sets the WINE* variables it needs; the user's would steer it elsewhere.
    assert [name for name in env if name.startswith("WINE")] == []
    assert "STEAM_COMPAT_LAUNCHER_SERVICE" not in env
    # With the game closed, the user's own Proton settings stand.
    assert (env["PROTON_NO_FSYNC"], env["KEEP_ME"]) == ("1", "yes")


def test_protontricks_launch_is_run_with_the_steam_it_is_for(fake):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    script = fake.stand_in(fake.bin / "protontricks-launch", code=5)
    done = fake.run("--exe", str(fake.exe), WINEPREFIX="/tmp/elsewhere")
    assert done.returncode == 5, done.stderr
    [call] = fake.recorded()
    assert call["argv"] == [str(script), "--appid", APP, str(fake.exe)]
    assert call["env"]["STEAM_DIR"] == str(steam) and "WINEPREFIX" not in call["env"]


# --- The running game -------------------------------------------------------------------------------

def test_the_running_games_prefix_build_and_sync_win(fake):
    steam = fake.steam()
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    fake.game(sd)
    # Steam's settings and the newest prefix point elsewhere.
    fake.prefix(steam, lock_time=T0 + 100)
    running_pfx = fake.prefix(sd, lock_time=T0)
    fake.official(steam, "Proton 9.0", runtime=SNIPER)
    fake.mapping(steam, "proton_9")
    running = fake.custom(steam / "compatibilitytools.d", "GE-Proton10-4", runtime="4183110")
    entry_point = fake.runtime(steam, "4183110", "SteamLinuxRuntime_4")
    fake.runtime(steam)
    game_sync = {"WINEFSYNC": "1", "PROTON_NO_ESYNC": "1", "WINENTSYNC": "1", "STEAM_COMPAT_CONFIG": "noxalia"}
    # Another game's server, and the game's own wine process, come first.
    other = sd / "steamapps" / "compatdata" / "1234" / "pfx"
    other.mkdir(parents=True)
    fake.wineserver(100, steam / "steamapps" / "common" / "Proton 9.0", other, WINEESYNC="1")
    fake.process(150, name="Among Us.exe", WINEPREFIX=f"{running_pfx}/", WINEESYNC="1", SteamAppId=APP)
    (fake.proc / "self").mkdir()  # not a process id: passed over
    fake.wineserver(200, running, running_pfx, SteamAppId=APP, **game_sync)
    result = fake.dry_run(WINEESYNC="1", PROTON_NO_NTSYNC="1")
    assert result.game == "running"
    assert result.prefix == str(running_pfx)
    assert result.build == str(running)
    assert result.command == runtime_command(fake, entry_point, running)
    assert {name: value for name, value in result.env.items() if name in SYNC_VARIABLES} == game_sync
    assert result.env["STEAM_COMPAT_DATA_PATH"] == str(running_pfx.parent)

    # The real run carries exactly the server's sync variables, none of the user's.
    fake.stand_in(running / "proton")
    done = fake.run("--exe", str(fake.exe), WINEESYNC="1", PROTON_NO_NTSYNC="1")
    assert done.returncode == 0, done.stderr
    env = fake.recorded()[-1]["env"]
    assert {name: env[name] for name in SYNC_VARIABLES if name in env} == game_sync


@pytest.mark.parametrize("server", [
    pytest.param({"exe": None}, id="its exe unreadable: the first folder of its PATH"),
    pytest.param({"exe": "/usr/lib/wine/wineserver64", "PATH": "/usr/bin",
                  "STEAM_COMPAT_TOOL_PATHS": "{build}:/runtime"},
                 id="its exe outside the build: the tool paths Steam gave"),
])
def test_the_running_build_found_other_ways(fake, server):
    steam, pfx, _ = fake.basic()
    fake.mapping(steam, "proton_9")
    running = fake.official(steam, "Proton 8.0", "8.0-104")
    env = {name: value if value is None else value.format(build=running) for name, value in server.items()}
    fake.wineserver(300, running, pfx, **env)
    result = fake.dry_run()
    assert (result.game, result.build) == ("running", str(running))


def another_path_to(fake, pfx):
    link = fake.root / "elsewhere"
    link.symlink_to(pfx.parents[2])
    return link / "compatdata" / APP / "pfx"


# name, the other wineservers beside the game's (process 300, on its
# prefix, started at tick 2000), the one whose sync settings are joined
ONE_PREFIX = [
    ("proton_waits_for_the_server", [dict(cmdline=["wineserver", "-w"], WINEFSYNC="0")], 300),
    ("proton_ends_the_server", [dict(cmdline=["/usr/bin/wineserver", "--wait", "-k"])], 300),
    ("the_server_is_killed_with_a_signal", [dict(cmdline=["wineserver", "--kill=9"])], 300),
    ("a_second_server_that_ends_on_finding_the_first", [dict(start=2500, WINEFSYNC="0")], 300),
    ("the_first_started_is_the_game_s_whatever_its_id", [dict(start=1000, WINEFSYNC="0")], 301),
    ("the_same_prefix_by_another_path", [dict(prefix=another_path_to, start=2500, WINEFSYNC="0")], 300),
]


@pytest.mark.parametrize("others, joined", [case[1:] for case in ONE_PREFIX], ids=[case[0] for case in ONE_PREFIX])
def test_the_servers_of_one_prefix_are_one_game(fake, others, joined):
    _, pfx, proton = fake.basic()
    fake.wineserver(300, proton, pfx, start=2000, WINEFSYNC="1")
    for pid, server in enumerate(others, start=301):
        server = dict(server)
        prefix = server.pop("prefix", lambda fake, pfx: pfx)(fake, pfx)
        fake.wineserver(pid, proton, prefix, **server)
    result = fake.dry_run()
    assert (result.game, result.prefix, result.build) == ("running", str(pfx), str(proton))
    assert result.env["WINEFSYNC"] == ("1" if joined == 300 else "0")


def test_a_game_in_a_library_steam_does_not_list_is_joined_with_a_note(fake):
    steam, _, proton = fake.basic()
    fake.proton(proton, runtime=SNIPER)
    fake.runtime(steam)
    fake.library_folders(steam, [])
    # A library taken out of Steam's list while the game runs from it.
    gone = fake.library("removed")
    pfx = fake.prefix(gone)
    fake.wineserver(300, proton, pfx, STEAM_COMPAT_CLIENT_INSTALL_PATH=str(steam))
    result = fake.dry_run()
    assert (result.game, result.prefix, result.build) == ("running", str(pfx), str(proton))
    assert result.env["STEAM_COMPAT_DATA_PATH"] == str(pfx.parent)
    [line] = result.notes
    assert f'Among Us is running on "{pfx}", a prefix in no library Steam lists' in line


def player_uid(path):
    """The uid of a player who owns path, not root: as root, path is given to uid 1000."""
    if os.geteuid() == 0:
        os.chown(path, 1000, 1000)
    return os.stat(path).st_uid


def two_games(fake, steam, pfx, proton):
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    stale = fake.prefix(sd)
    fake.wineserver(300, proton, stale)
    fake.wineserver(301, proton, pfx)
    # Neither a second server of one prefix nor Proton's waiting one
    # counts as another game.
    fake.wineserver(302, proton, pfx)
    fake.wineserver(303, proton, stale, cmdline=["wineserver", "-w"])
    return [f'"{stale}": Wine server process 300,', f'"{pfx}": Wine server processes 301, 302)']


def unreachable_game(fake, steam, pfx, proton):
    elsewhere = "/nowhere/steamapps/compatdata/945360/pfx"
    fake.wineserver(300, proton, elsewhere)
    return [f'on "{elsewhere}", which cannot be reached from here']


def unlisted_game_of_another_user(fake, steam, pfx, proton):
    gone = fake.prefix(fake.library("removed"))
    uid = player_uid(gone)
    fake.wineserver(300, proton, gone, uid=os.geteuid())
    return [f'the game\'s prefix "{gone}" belongs to {fake.user(uid)}', f"runs as {fake.user(os.geteuid())}"]


def game_of_the_player(fake, steam, pfx, proton):
    uid = player_uid(pfx)
    fake.wineserver(300, proton, pfx, uid=uid)
    return [f"the running Among Us (Wine server process 300) belongs to {fake.user(uid)}",
            f"run quorvane-linux as {fake.user(uid)}, without sudo"]


def prefix_of_the_player(fake, steam, pfx, proton):
    uid = player_uid(pfx)
    return [f'the game\'s prefix "{pfx}" belongs to {fake.user(uid)}', "runs as root (uid 0)",
            f"run quorvane-linux as {fake.user(uid)}, without sudo"]


def replaced_build(fake, steam, pfx, proton):
    fake.wineserver(300, proton, pfx, exe=f"{proton}/files/bin/wineserver (deleted)")
    return ["process 300", "restart Among Us so that it runs on the build now installed"]


def untold_build(fake, steam, pfx, proton):
    fake.wineserver(300, fake.root / "gone", pfx, exe="/usr/lib/wine/wineserver64", PATH="/usr/bin")
    return ["Among Us is running, but no Proton build can be told", "process 300", "close the game"]


@pytest.mark.parametrize("running, uid", [
    pytest.param(two_games, None, id="two game servers on two prefixes"),
    pytest.param(unreachable_game, None, id="a game prefix in no listed library that is not here"),
    pytest.param(unlisted_game_of_another_user, None, id="a game prefix in no listed library of another user"),
    pytest.param(game_of_the_player, 0, id="the player's game, the launcher as root"),
    pytest.param(prefix_of_the_player, 0, id="the player's prefix, the game closed, the launcher as root"),
    pytest.param(replaced_build, None, id="the game's build replaced since it started"),
    pytest.param(untold_build, None, id="the game's build cannot be told"),
])
def test_a_running_game_that_cannot_be_joined_is_one_line(fake, running, uid):
    steam, pfx, proton = fake.basic()
    fake.stand_in(proton / "proton")
    expected = running(fake, steam, pfx, proton)
    message = fake.fails(uid=uid)
    assert all(text in message for text in expected), message
    assert not fake.record.exists()


def test_another_users_prefix_names_whose_it_is(fake):
    fake.basic()
    uid = os.geteuid() + 4242  # a user without a name
    message = fake.fails("--dry-run", uid=uid)
    assert message.endswith(f"belongs to {fake.user(os.geteuid())}, but quorvane-linux runs as uid {uid}: "
                            f"run quorvane-linux as {fake.user(os.geteuid())}"), message


@pytest.mark.parametrize("environ, reason", [
    pytest.param(None, "the process has ended", id="vanished"),
    pytest.param("folder", "not a regular file", id="not a file"),
    pytest.param(17 << 20, "is larger than 16 MiB", id="over the cap"),
])
def test_a_server_whose_environment_cannot_be_read_is_noted(fake, environ, reason):
    _, pfx, proton = fake.basic()
    fake.wineserver(300, proton, pfx)
    path = fake.proc / "300" / "environ"
    path.unlink()
    if environ == "folder":
        path.mkdir()
    elif environ is not None:
        with open(path, "wb") as f:
            f.truncate(environ)
    result = fake.dry_run()
    assert result.game == "not running"
    # Its build has a files/ tree now, and no runtime: that is noted too.
    [line] = [line for line in result.notes if "process 300" in line]
    assert "whether Wine server process 300 serves Among Us is not known" in line and reason in line, line


SANDBOX_ROOT_STEAM = "/home/deck/.local/share/Steam"
FLATPAK_INFO = "[Application]\nname={}\nruntime=runtime/org.freedesktop.Platform/x86_64/23.08\n"


@pytest.mark.parametrize("where, process, refused_as", [
    pytest.param("flatpak", {"flatpak_info": FLATPAK_INFO.format("com.valvesoftware.Steam")}, "Flatpak Steam",
                 id="Flatpak Steam, told by its .flatpak-info, without FLATPAK_ID"),
    pytest.param("flatpak", {"flatpak_info": FLATPAK_INFO.format("com.valvesoftware.Steam"),
                             "FLATPAK_ID": "com.valvesoftware.Steam"}, "Flatpak Steam", id="Flatpak Steam"),
    pytest.param("flatpak", {"flatpak_info": FLATPAK_INFO.format("com.usebottles.bottles")},
                 'the Flatpak app "com.usebottles.bottles"', id="another Flatpak app"),
    pytest.param("snap", {"cgroup": "/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                    "snap.steam.steam-5d0c.scope"}, "Snap Steam", id="Snap Steam by its cgroup"),
    pytest.param("snap", {"SNAP_NAME": "steam"}, "Snap Steam", id="Snap Steam by the server's own SNAP_NAME"),
    pytest.param("native", {"SNAP_NAME": "code", "SNAP": "/snap/code/180",
                            "cgroup": "/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                      "snap.code.code-c0de.scope"},
                 None, id="native Steam started from a snap's terminal"),
    pytest.param("native", {"FLATPAK_ID": "com.visualstudio.code"}, None,
                 id="native Steam with an inherited FLATPAK_ID"),
])
def test_a_game_is_told_sandboxed_by_its_own_process(fake, where, process, refused_as):
    folder = {"flatpak": ".var/app/com.valvesoftware.Steam/.local/share/Steam",
              "snap": "snap/steam/common/.local/share/Steam", "native": ".local/share/Steam"}[where]
    steam = fake.steam(folder, links=())
    fake.game(steam)
    pfx = fake.prefix(steam)
    proton = fake.official(steam, "Proton 9.0", runtime=SNIPER)
    fake.runtime(steam)
    fake.stand_in(proton / "proton")
    if where == "native":
        fake.wineserver(400, proton, pfx, **process)
        result = fake.dry_run()
        assert (result.game, result.prefix, result.notes) == ("running", str(pfx), [])
        return
    # Inside the sandbox the same folder has another path; its root shows it.
    root = fake.root / "sandbox-root"
    (root / "home" / "deck" / ".local" / "share").mkdir(parents=True)
    (root / "home" / "deck" / ".local" / "share" / "Steam").symlink_to(steam)
    fake.wineserver(400, proton, SANDBOX_ROOT_STEAM + "/steamapps/compatdata/945360/pfx",
                    exe="/run/host" + str(proton / "files/bin/wineserver"), root=root, **process)
    message = fake.fails()
    assert f"Among Us is running inside {refused_as}, whose wineserver cannot be reached" in message, message
    assert "close the game" in message
    assert not fake.record.exists()
    # With the game closed, the prefix is run with its own server.
    (fake.proc / "400" / "comm").unlink()
    result = fake.dry_run()
    assert (result.prefix, result.game) == (str(pfx), "not running")


def test_test_hooks_in_the_environment_move_nothing(fake):
    # Names the launcher once read as hooks: a player's environment may hold anything.
    steam, pfx, _ = fake.basic()
    other_proc = fake.root / "other-proc"
    (other_proc / "300").mkdir(parents=True)
    write(other_proc / "300" / "comm", "wineserver\n")
    write(other_proc / "300" / "environ", f"WINEPREFIX={pfx}/\0")
    tools = fake.root / "system-tools"
    fake.custom(tools, "GE-Proton9-20", declares="GE-Proton9-20")
    fake.mapping(steam, "GE-Proton9-20", default="proton_9")
    result = fake.dry_run(QUORVANE_LINUX_PROC=str(other_proc), QUORVANE_LINUX_SYSTEM_TOOLS=str(tools))
    assert result.game == "not running"
    assert result.build == str(steam / "steamapps" / "common" / "Proton 9.0")


# --- Hostile and damaged input ----------------------------------------------------------------------

def deep(depth):
    return '"a"\n' + '{ "a"\n' * depth + "{ }" + "\n}" * depth + "\n"


def fifo(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.unlink(missing_ok=True)
    os.mkfifo(path)


def unmapped(steam):
    """Steam's settings name no build, so the prefix's record is read."""
    (steam / "config" / "config.vdf").unlink()


def library_list(fake, steam, *paths):
    entries = "".join(f'\t"{i}"\t{{\n\t\t"path"\t\t"{p}"\n\t}}\n' for i, p in enumerate(paths, 1))
    write(steam / "steamapps" / "libraryfolders.vdf",
          f'"libraryfolders"\n{{\n\t"0"\t{{ "path" "{steam}" }}\n{entries}}}\n'.encode("utf-8", "surrogateescape"))


def non_utf8_library(fake, steam, pfx, proton):
    sd = Path(os.fsdecode(os.fsencode(str(fake.root / "media")) + b"/SD-\xff\xfe"))
    (sd / "steamapps").mkdir(parents=True)
    library_list(fake, steam, sd)
    pfx.parent.parent.rename(sd / "steamapps" / "compatdata")  # the prefix moves there
    return sd


FLATPAK = ".var/app/com.valvesoftware.Steam/.local/share/Steam"
SNAP = "snap/steam/common/.local/share/Steam"
CUT_SHORT = '"libraryfolders"\n{ "0" { "path" "/home/deck/.var\n'


def damaged_steam(fake, where=FLATPAK):
    """A Steam besides the usual one, whose libraryfolders.vdf is cut short."""
    steam = fake.steam(where, links=())
    write(steam / "steamapps" / "libraryfolders.vdf", CUT_SHORT)
    return steam


def damaged_steam_with_the_game(fake):
    """The usual Steam with the game and its prefix, its libraryfolders.vdf cut short."""
    steam = fake.steam()
    fake.game(steam)
    pfx = fake.prefix(steam)
    write(steam / "steamapps" / "libraryfolders.vdf", CUT_SHORT)
    return pfx


HOSTILE_CASES = [
    # id, how to damage the fake home (given fake, steam, pfx, proton), options,
    # what follows: ("ok", "field: text in its value, read back by a shell") | ("note", text in exactly one
    # note) | ("error", text in the line)
    ("unrelated custom tool's compatibilitytool.vdf nested 100,000 deep",
     lambda f, s, p, b: (f.mapping(s, "GE-Proton9-20"), f.custom(s / "compatibilitytools.d", "ge", "GE-Proton9-20"),
                         write(f.custom(s / "compatibilitytools.d", "aaa") / "compatibilitytool.vdf",
                               deep(100_000))),
     (), "ok", "build: {steam}/compatibilitytools.d/ge"),
    ("libraryfolders.vdf nested 100,000 deep",
     lambda f, s, p, b: write(s / "steamapps" / "libraryfolders.vdf", '"libraryfolders" {\n' + deep(100_000) + "}"),
     (), "ok", "prefix: {pfx}"),
    ("libraryfolders.vdf nested 100,000 deep and cut short",
     lambda f, s, p, b: write(s / "steamapps" / "libraryfolders.vdf", '"a" {' * 100_000),
     (), "error", "libraryfolders.vdf\": unexpected end of file"),
    ("unrelated broken compatibilitytool.vdf, Valve's Proton mapped",
     lambda f, s, p, b: (f.mapping(s, "proton_9"),
                         write(f.custom(s / "compatibilitytools.d", "odd") / "compatibilitytool.vdf", '"a" {')),
     (), "ok", "build: {proton}"),
    ("unrelated broken compatibilitytool.vdf, a custom build mapped",
     lambda f, s, p, b: (f.mapping(s, "GE-Proton9-20"), f.custom(s / "compatibilitytools.d", "ge", "GE-Proton9-20"),
                         write(f.custom(s / "compatibilitytools.d", "aaa") / "compatibilitytool.vdf", '"a" {')),
     (), "note", "passed over: cannot read"),
    ("unrelated broken compatibilitytool.vdf, the game's build not installed, the default a custom build",
     lambda f, s, p, b: (f.mapping(s, "GE-Proton8-1", default="GE-Proton9-20"),
                         f.custom(s / "compatibilitytools.d", "ge", "GE-Proton9-20"),
                         write(f.custom(s / "compatibilitytools.d", "aaa") / "compatibilitytool.vdf", '"a" {')),
     (), "note", "passed over: cannot read"),
    ("NUL in a quoted library path",
     lambda f, s, p, b: library_list(f, s, "/media/sd\0card"),
     (), "error", "holds a NUL byte"),
    ("relative library path",
     lambda f, s, p, b: library_list(f, s, "media/sd"),
     (), "error", 'library "media/sd" is not an absolute path'),
    ("a leftover Flatpak Steam's libraryfolders.vdf cut short",
     lambda f, s, p, b: damaged_steam(f),
     (), "note", f'{FLATPAK}/steamapps/libraryfolders.vdf": line 2: a quoted string is not closed'),
    ("a leftover Flatpak Steam listing a relative library path",
     lambda f, s, p, b: library_list(f, f.steam(FLATPAK, links=()), "media/sd"),
     (), "note", 'library "media/sd" is not an absolute path'),
    ("two leftover Steams damaged",
     lambda f, s, p, b: (damaged_steam(f), library_list(f, f.steam(SNAP, links=()), "media/sd")),
     (), "note", 'library "media/sd" is not an absolute path'),
    ("a leftover Steam damaged, the game running",
     lambda f, s, p, b: (damaged_steam(f), f.wineserver(300, b, p)),
     (), "note", f'{FLATPAK}/steamapps/libraryfolders.vdf": line 2: a quoted string is not closed'),
    ("library path of 4 KB: the line quotes 200 characters of it",
     lambda f, s, p, b: library_list(f, s, "x" * 4096),
     (), "error", 'library "' + "x" * 200 + '"...'),
    ("a 15 MB quoted string",
     lambda f, s, p, b: write(s / "steamapps" / "libraryfolders.vdf",
                              '"libraryfolders" { "note" "' + "x" * 15_000_000 + '" }'),
     (), "ok", "prefix: {pfx}"),
    ("a 15 MB quoted string of escapes",
     lambda f, s, p, b: write(s / "steamapps" / "libraryfolders.vdf",
                              '"libraryfolders" { "note" "' + "\\n" * 7_500_000 + '" }'),
     (), "ok", "prefix: {pfx}"),
    ("a 15 MB key",
     lambda f, s, p, b: write(s / "steamapps" / "libraryfolders.vdf",
                              '"libraryfolders" { "' + "k" * 15_000_000 + '" "1" }'),
     (), "ok", "prefix: {pfx}"),
    ("a file over the size cap",
     lambda f, s, p, b: write(s / "steamapps" / "libraryfolders.vdf", " " * (17 << 20)),
     (), "error", "is larger than 16 MiB"),
    ("proton_ and 200,000 digits",
     lambda f, s, p, b: f.mapping(s, "proton_" + "9" * 200_000, default="proton_9"),
     (), "note", '"..., which is not installed; using "{proton}", Steam\'s default for all games'),
    ("a library path that is not UTF-8",
     lambda f, s, p, b: non_utf8_library(f, s, p, b),
     (), "ok", "prefix: SD-\udcff\udcfe/steamapps/compatdata/945360/pfx"),
    ("FIFO named libraryfolders.vdf",
     lambda f, s, p, b: fifo(s / "steamapps" / "libraryfolders.vdf"),
     (), "note", "libraryfolders.vdf\": not a regular file"),
    ("device named libraryfolders.vdf",
     lambda f, s, p, b: (s / "steamapps" / "libraryfolders.vdf").symlink_to("/dev/zero"),
     (), "note", "libraryfolders.vdf\": not a regular file"),
    ("FIFO named config.vdf",
     lambda f, s, p, b: fifo(s / "config" / "config.vdf"),
     (), "note", "config.vdf\": not a regular file"),
    ("FIFO named config_info",
     lambda f, s, p, b: (unmapped(s), fifo(p.parent / "config_info")),
     (), "note", "config_info\": not a regular file"),
    ("FIFO named version",
     lambda f, s, p, b: (unmapped(s), fifo(p.parent / "version")),
     (), "note", "version\": not a regular file"),
    ("FIFO named toolmanifest.vdf",
     lambda f, s, p, b: fifo(b / "toolmanifest.vdf"),
     (), "note", "toolmanifest.vdf\": not a regular file"),
    ("NUL in a config_info line",
     lambda f, s, p, b: (unmapped(s),
                         write(p.parent / "config_info", "1718906000 proton-9.0-2\n/opt/Pro\0ton/files/\n")),
     (), "error", 'config_info" line 2 holds a NUL byte'),
    ("config_info naming ./files/ beside a proton in the current folder",
     lambda f, s, p, b: (unmapped(s),
                         write(p.parent / "config_info", "1718906000 proton-9.0-2\n./files/share/fonts/\n"),
                         f.proton(f.root)),
     (), "note", "using the newest of Valve's"),
    ("require_tool_appid that is no app id",
     lambda f, s, p, b: write(b / "toolmanifest.vdf", '"manifest" { "require_tool_appid" "../../x" }'),
     (), "note", 'toolmanifest.vdf" requires "../../x", which is not a Steam app id'),
    ("runtime installdir that is a path",
     lambda f, s, p, b: (f.proton(b, runtime=SNIPER),
                         write(s / "steamapps" / f"appmanifest_{SNIPER}.acf",
                               '"AppState" { "installdir" "../../../../bin" }')),
     (), "error", 'installdir "../../../../bin" is not a folder name'),
    ("empty --exe",
     lambda f, s, p, b: None, ("--exe", ""), "error", "--exe needs a value, and it is empty"),
    ("empty --steam",
     lambda f, s, p, b: None, ("--steam=",), "error", "--steam needs a value, and it is empty"),
]


@pytest.mark.parametrize("damage, options, outcome, expected",
                         [pytest.param(*case[1:], id=case[0]) for case in HOSTILE_CASES])
def test_hostile_input_is_never_a_traceback_nor_a_hang(fake, damage, options, outcome, expected):
    steam, pfx, proton = fake.basic()
    damage(fake, steam, pfx, proton)
    done = fake.run("--dry-run", "--exe", str(fake.exe), *options)
    expected = expected.format(steam=steam, pfx=pfx, proton=proton)
    if outcome == "error":
        lines = done.stderr.splitlines()
        assert done.returncode == 1 and len(lines) == 1 and done.stdout == "", done.stderr
        assert lines[0].startswith("quorvane-linux: ") and expected in lines[0], lines[0]
        assert len(lines[0]) < 600, "an error line repeats what it read"
    else:
        assert done.returncode == 0, done.stderr
        if outcome == "note":
            assert [expected in line for line in done.notes].count(True) == 1, done.stderr
        else:
            field, text = expected.split(": ", 1)
            assert done.stderr == "" and text in getattr(DryRun(done), field), (done.stdout, done.stderr)


def test_output_that_is_not_utf8_reads_back_as_the_bytes_it_is(fake):
    steam, pfx, proton = fake.basic()
    sd = non_utf8_library(fake, steam, pfx, proton)
    # Whatever the locale says: an ASCII one would otherwise fail to encode it.
    for locale in ("C.UTF-8", "C"):
        result = fake.dry_run(LC_ALL=locale)
        assert result.prefix == str(sd / "steamapps" / "compatdata" / APP / "pfx")
        assert result.raw_stdout.isascii(), result.raw_stdout


def test_a_newline_in_a_steam_path_stays_inside_its_value(fake):
    steam = fake.steam()
    forged = "sd\nprefix: /tmp/forged\x1b[2J 'quoted' \u2028"
    sd = fake.library(forged)
    fake.library_folders(steam, [sd])
    fake.game(sd)
    pfx = fake.prefix(sd)
    proton = fake.official(sd, "Proton 9.0", runtime=SNIPER)
    entry_point = fake.runtime(sd)
    result = fake.dry_run()  # five lines, each read back by a shell
    assert (result.prefix, result.build) == (str(pfx), str(proton))
    assert result.command == runtime_command(fake, entry_point, proton)
    assert result.env["STEAM_COMPAT_INSTALL_PATH"] == str(sd / "steamapps" / "common" / "Among Us")


def test_a_closed_pipe_ends_quietly(fake):
    fake.basic()
    reader, writer = os.pipe()
    os.close(reader)
    try:
        done = fake.run("--dry-run", "--exe", str(fake.exe), stdout=writer)
    finally:
        os.close(writer)
    assert (done.returncode, done.stderr) == (1, "")


@pytest.mark.parametrize("args, stream, state, code, expected, direct", [
    pytest.param(("--dry-run",), 1, "closed", 1, "cannot write to standard output: it is closed", False,
                 id="dry run, stdout closed"),
    pytest.param(("--dry-run",), 1, "full", 1, "cannot write to standard output: No space left on device", False,
                 id="dry run, stdout full"),
    # Run as a program too: nothing left for Python to fail on as it exits.
    pytest.param(("--help",), 1, "closed", 1, "cannot write to standard output: it is closed", True,
                 id="help, stdout closed"),
    pytest.param(("--help",), 1, "full", 1, "cannot write to standard output: No space left on device", True,
                 id="help, stdout full"),
    # The note that nothing names a build has nowhere to go; the run goes on.
    pytest.param(("--dry-run",), 2, "closed", 0, None, False, id="dry run with a note, stderr closed"),
    pytest.param(("--dry-run",), 2, "full", 0, None, False, id="dry run with a note, stderr full"),
    pytest.param(("--steam", "/nowhere"), 2, "full", 1, None, False, id="an error, stderr full"),
])
def test_closed_or_full_output_is_one_line_or_silence(fake, args, stream, state, code, expected, direct):
    steam, _, _ = fake.basic()
    (steam / "config" / "config.vdf").unlink()
    with open("/dev/full", "wb") as full:
        output = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        if state == "full":
            output["stdout" if stream == 1 else "stderr"] = full
        if stream == 1:
            output["stderr"] = subprocess.PIPE
        done = fake.run("--exe", str(fake.exe), *args, direct=direct, closed=(stream,) if state == "closed" else (),
                        **output)
    assert done.returncode == code, done.stderr
    if expected is not None:
        assert done.stderr.splitlines()[-1] == f"quorvane-linux: {expected}", done.stderr


def test_a_launch_without_standard_descriptors_gives_proton_dev_null(fake):
    # Else the first file Proton opens takes the number, and its output goes there.
    _, _, proton = fake.basic()
    fake.stand_in(proton / "proton")
    done = fake.run("--exe", str(fake.exe), closed=(0, 1), stdout=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    [call] = fake.recorded()
    assert call["given"] == [0, 1, 2]


@pytest.mark.parametrize("sigint_ignored", [False, True], ids=["from a terminal", "started with SIGINT ignored"])
def test_ctrl_c_before_the_launch_is_one_line(fake, sigint_ignored):
    _, _, proton = fake.basic()
    fake.stand_in(proton / "proton")
    done = fake.run("--exe", str(fake.exe), interrupt="plan_run", sigint_ignored=sigint_ignored)
    assert (done.returncode, done.stdout, done.stderr) == (130, "", "quorvane-linux: interrupted\n")
    assert not fake.record.exists()


# --- Other failures ---------------------------------------------------------------------------------

@pytest.mark.parametrize("build, expected", [
    pytest.param(lambda fake: None, "Steam not found; looked in: ", id="no Steam"),
    pytest.param(lambda fake: fake.steam(), "Among Us is not installed in any Steam library",
                 id="no game"),
    pytest.param(lambda fake: fake.game(fake.steam()), NO_PREFIX_HINT, id="no prefix"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path" "/x"\n'),
                 "libraryfolders.vdf\": unexpected end of file", id="libraryfolders.vdf cut short"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders"\n{\n\t"0" "/x\n}\n'),
                 "libraryfolders.vdf\": line 3: a quoted string is not closed",
                 id="libraryfolders.vdf unclosed string"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders" { }\n}\n'),
                 "libraryfolders.vdf\": line 2: '}' without a matching '{'",
                 id="libraryfolders.vdf extra brace"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders"\n{\n\t"1"\n}\n'),
                 "libraryfolders.vdf\": line 3: key \"1\" has no value",
                 id="libraryfolders.vdf key without value"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders"\n{\n\t{ }\n}\n'),
                 "libraryfolders.vdf\": line 3: '{' where a key was expected",
                 id="libraryfolders.vdf block without a key"),
    # A Steam whose list cannot be read, and nothing else to go by: its file may be why.
    pytest.param(lambda fake: (damaged_steam_with_the_game(fake), fake.steam(FLATPAK, links=())),
                 'libraryfolders.vdf": line 2: a quoted string is not closed',
                 id="a damaged Steam holds the game, the other Steam nothing"),
    pytest.param(lambda fake: (damaged_steam_with_the_game(fake), fake.prefix(fake.steam(FLATPAK, links=()))),
                 'libraryfolders.vdf": line 2: a quoted string is not closed',
                 id="a damaged Steam holds the game, the other Steam a stale prefix"),
    pytest.param(lambda fake: (library_list(fake, fake.steam(), "media/sd"), fake.prefix(damaged_steam(fake))),
                 f'{FLATPAK}/steamapps/libraryfolders.vdf": line 2: a quoted string is not closed',
                 id="two damaged Steams: the file of the one that holds the game"),
    pytest.param(lambda fake: (fake.wineserver(300, fake.root / "proton", damaged_steam_with_the_game(fake)),
                               fake.steam(FLATPAK, links=())),
                 'libraryfolders.vdf": line 2: a quoted string is not closed',
                 id="the game running on the prefix of a damaged Steam"),
])
def test_failures_are_one_line(fake, build, expected):
    build(fake)
    assert expected in fake.fails()


def test_no_steam_names_every_folder_it_looked_in(fake):
    message = fake.fails(STEAM_DIR=str(fake.root / "custom-steam"))
    for folder in [fake.root / "custom-steam", fake.home / ".steam/steam", fake.home / ".steam/root",
                   fake.home / ".local/share/Steam",
                   fake.home / ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                   fake.home / ".var/app/com.valvesoftware.Steam/data/Steam",
                   fake.home / "snap/steam/common/.local/share/Steam"]:
        assert str(folder) in message
    # --steam replaces the search.
    only = fake.fails("--steam", str(fake.root / "elsewhere"))
    assert str(fake.root / "elsewhere") in only and str(fake.home) not in only


def test_steam_dir_and_steam_option(fake):
    usual = fake.steam()
    fake.game(usual)
    usual_pfx = fake.prefix(usual, folder_time=T0)
    usual_proton = fake.official(usual, "Proton 9.0")
    other = fake.root / "opt" / "steam"
    (other / "steamapps").mkdir(parents=True)
    fake.game(other)
    other_pfx = fake.prefix(other, folder_time=T0 + 100)
    other_proton = fake.official(other, "Proton 8.0")

    def chosen(*args, **env):
        result = fake.dry_run(*args, **env)
        return result.prefix, result.command

    assert chosen() == (str(usual_pfx), proton_command(fake, usual_proton))
    # STEAM_DIR adds a Steam to the search, and its newer prefix runs with its own Proton.
    assert chosen(STEAM_DIR=str(other)) == (str(other_pfx), proton_command(fake, other_proton))
    # --steam uses that folder alone.
    assert chosen("--steam", str(usual), STEAM_DIR=str(other)) == \
        (str(usual_pfx), proton_command(fake, usual_proton))


def test_malformed_config_vdf_is_one_line(fake):
    steam, _, _ = fake.basic()
    write(steam / "config" / "config.vdf", '"InstallConfigStore"\n{\n\t"Software"\n\t{\n')
    assert "config.vdf\": unexpected end of file" in fake.fails("--dry-run")


def exe_fifo(fake):
    fifo(fake.root / "pipe.exe")
    return str(fake.root / "pipe.exe")


@pytest.mark.parametrize("exe, expected", [
    pytest.param(lambda fake: str(fake.root / "nowhere" / "quorvane.exe"),
                 'quorvane.exe not found: "{root}/nowhere/quorvane.exe"', id="missing"),
    pytest.param(lambda fake: str(fake.exe.parent), '"{root}/dist" is a folder; name quorvane.exe itself, '
                 'such as "{root}/dist/quorvane.exe"', id="a folder"),
    pytest.param(exe_fifo, '"{root}/pipe.exe" is a FIFO, not quorvane.exe', id="a FIFO"),
    pytest.param(lambda fake: "/dev/null", '"/dev/null" is a device, not quorvane.exe', id="a device"),
    pytest.param(lambda fake: "-", "--exe - would read quorvane.exe from standard input", id="standard input"),
])
def test_an_exe_that_is_not_a_file_is_one_line(fake, exe, expected):
    fake.basic()
    message = fake.fails("--exe", exe(fake), "--dry-run")
    assert expected.format(root=fake.root) in message, message


def test_an_exe_through_a_symbolic_link_is_run_from_its_own_folder(fake):
    steam, _, proton = fake.basic()
    fake.proton(proton, runtime=SNIPER)
    entry_point = fake.runtime(steam)
    link = fake.home / "Desktop" / "quorvane.exe"
    link.parent.mkdir()
    link.symlink_to(fake.exe)
    result = fake.dry_run("--exe", str(link))
    # The runtime shares the folder of the file itself: the link's would
    # leave the link pointing at nothing inside the container.
    assert result.command == runtime_command(fake, entry_point, proton)
    assert result.env["STEAM_COMPAT_MOUNTS"] == str(fake.exe.parent)


def test_unknown_option_is_one_line(fake):
    assert "--frobnicate" in fake.fails("--frobnicate")


def test_default_exe_is_beside_the_launcher_through_a_symlink(fake):
    _, _, proton = fake.basic()
    shipped = fake.exe.parent / "quorvane-linux"
    shipped.write_bytes(LAUNCHER.read_bytes())
    linked = fake.home / ".local" / "bin" / "quorvane-linux"
    linked.parent.mkdir(parents=True)
    linked.symlink_to(shipped)
    done = fake.run("--dry-run", launcher=linked)
    assert done.returncode == 0, done.stderr
    assert DryRun(done).command == proton_command(fake, proton)


def test_launcher_keeps_to_python_3_9_grammar_and_runs_by_its_first_line(fake):
    # Older SteamOS builds have Python 3.9, which this machine lacks: its
    # grammar is what can be checked here. SteamOS starts the launcher by
    # its #! line, as this run does with the Python at hand.
    ast.parse(LAUNCHER.read_text(), feature_version=(3, 9))
    done = subprocess.run([str(LAUNCHER), "--help"], capture_output=True, text=True, timeout=RUN_TIMEOUT,
                          env=fake.env(PATH=str(Path(sys.executable).parent)))
    assert done.returncode == 0 and "--dry-run" in done.stdout, done.stderr
