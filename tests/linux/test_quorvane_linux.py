"""quorvane-linux against fake Steam homes built in tmp_path.

The launcher runs as a subprocess with HOME pointing at the fake home, a
PATH holding only the test's own bin folder and an empty fake /proc, so
nothing on this machine (a real Steam, STEAM_DIR, a running game,
protontricks) takes part."""

import ast
import os
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

LAUNCHER = Path(__file__).resolve().parents[2] / "linux" / "quorvane-linux"
APP = "945360"
NO_PREFIX_HINT = "start Among Us once from Steam so that its prefix exists"
SYNC_VARIABLES = ("WINEFSYNC", "WINEESYNC", "PROTON_NO_FSYNC", "PROTON_NO_ESYNC")
T0 = 1_700_000_000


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
    path.write_text(text)
    return path


class FakeHome:
    def __init__(self, root):
        self.root = root
        self.home = root / "home"
        self.bin = root / "bin"
        self.proc = root / "proc"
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

    # Proton builds

    def proton(self, folder, prefix_version="9.0-203", body=None):
        script = folder / "proton"
        write(script, body or f'#!/usr/bin/env python3\nCURRENT_PREFIX_VERSION="{prefix_version}"\n')
        script.chmod(0o755)
        return folder

    def official(self, library, name, prefix_version="9.0-203"):
        return self.proton(library / "steamapps" / "common" / name, prefix_version)

    def custom(self, steam, folder_name, declares=None):
        folder = self.proton(steam / "compatibilitytools.d" / folder_name, folder_name)
        if declares:
            write(folder / "compatibilitytool.vdf", vdf({"compatibilitytools": {"compat_tools": {
                declares: {"install_path": ".", "display_name": declares,
                           "from_oslist": "windows", "to_oslist": "linux"}}}}))
        return folder

    def mapping(self, steam, name, section="CompatToolMapping"):
        write(steam / "config" / "config.vdf", vdf({"InstallConfigStore": {"Software": {"Valve": {
            "Steam": {"AutoUpdateWindowEnabled": "0", section: {
                "0": {"name": "proton_experimental", "config": "", "priority": "75"},
                APP: {"name": name, "config": "", "priority": "250"}}}}}}}))

    # The run

    def process(self, pid, **env):
        write(self.proc / str(pid) / "environ",
              "".join(f"{key}={value}\0" for key, value in env.items()))

    def env(self, **extra):
        env = {"HOME": str(self.home), "PATH": str(self.bin), "QUORVANE_LINUX_PROC": str(self.proc)}
        env.update(extra)
        return env

    def run(self, *args, launcher=LAUNCHER, **extra_env):
        return subprocess.run([sys.executable, str(launcher), *args], env=self.env(**extra_env),
                              capture_output=True, text=True, timeout=60)

    def dry_run(self, *args, **extra_env):
        done = self.run("--dry-run", "--exe", str(self.exe), *args, **extra_env)
        assert (done.returncode, done.stderr) == (0, ""), done.stderr
        lines = done.stdout.splitlines()
        assert len(lines) == 2 and lines[0].startswith("prefix: ") \
            and lines[1].startswith("command: "), done.stdout
        return lines[0][len("prefix: "):], shlex.split(lines[1][len("command: "):])

    def fails(self, *args, **extra_env):
        done = self.run("--exe", str(self.exe), *args, **extra_env)
        assert done.returncode == 1, (done.stdout, done.stderr)
        assert "Traceback" not in done.stderr
        lines = done.stderr.splitlines()
        assert len(lines) == 1 and lines[0].startswith("quorvane-linux: "), done.stderr
        return lines[0]


@pytest.fixture
def fake(tmp_path):
    return FakeHome(tmp_path.resolve())


def proton_command(fake, proton_folder):
    return [str(proton_folder / "proton"), "runinprefix", str(fake.exe)]


def test_native_steam_reached_through_its_symlinks(fake):
    steam = fake.steam()
    fake.library_folders(steam, [])
    fake.game(steam)
    pfx = fake.prefix(steam)
    proton = fake.official(steam, "Proton 9.0")
    assert fake.dry_run() == (str(pfx), proton_command(fake, proton))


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
    assert fake.dry_run() == (str(pfx), proton_command(fake, proton))


def test_game_on_second_library_prefix_on_the_first(fake):
    steam = fake.steam()
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    fake.game(sd)
    pfx = fake.prefix(steam)
    proton = fake.official(steam, "Proton 9.0")
    prefix, command = fake.dry_run()
    assert prefix == str(pfx)
    assert command == proton_command(fake, proton)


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
    assert fake.dry_run() == (str(pfx), proton_command(fake, proton))


@pytest.mark.parametrize("first, second, winner", [
    pytest.param({"lock_time": T0 + 50, "folder_time": T0}, {"lock_time": T0 + 10, "folder_time": T0 + 90},
                 0, id="pfx.lock time wins over folder time"),
    pytest.param({"lock_time": T0 + 10, "folder_time": T0 + 90}, {"lock_time": T0 + 50, "folder_time": T0},
                 1, id="pfx.lock time, other way round"),
    pytest.param({"folder_time": T0 + 90}, {"folder_time": T0 + 10}, 0, id="folder time without locks"),
    pytest.param({"folder_time": T0 + 10}, {"folder_time": T0 + 90}, 1, id="folder time, other way round"),
])
def test_most_recently_used_of_two_prefixes(fake, first, second, winner):
    steam = fake.steam()
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    fake.game(sd)
    fake.official(steam, "Proton 9.0")
    prefixes = [fake.prefix(steam, **first), fake.prefix(sd, **second)]
    prefix, _ = fake.dry_run()
    assert prefix == str(prefixes[winner])


PROTON_CASES = [
    # id, official builds, custom builds {folder: declared tool name}, config.vdf mapping,
    # prefix version, config_info paths (inside a build named first, or absolute), expected build
    ("mapped official build beats newer ones",
     ["Proton 8.0", "Proton 9.0", "Proton 10.0"], {}, "proton_9", None, None, "Proton 9.0"),
    ("two-digit major version",
     ["Proton 9.0", "Proton 10.0"], {"GE-Proton10-4": None}, "proton_10", None, None, "Proton 10.0"),
    ("major and minor packed together",
     ["Proton 5.0", "Proton 5.13", "Proton 9.0"], {}, "proton_513", None, None, "Proton 5.13"),
    ("experimental branch",
     ["Proton 9.0", "Proton - Experimental"], {}, "proton_experimental", None, None,
     "Proton - Experimental"),
    ("beta build's folder suffix",
     ["Proton 9.0", "Proton 10.0 (Beta)"], {"GE-Proton10-4": None}, "proton_10", None, None,
     "Proton 10.0 (Beta)"),
    ("custom build named by its compatibilitytool.vdf",
     ["Proton 10.0"], {"ge9": "GE-Proton9-20"}, "GE-Proton9-20", None, None,
     "compatibilitytools.d/ge9"),
    ("custom build named by its folder",
     ["Proton 10.0"], {"GE-Proton9-20": None}, "GE-Proton9-20", None, None,
     "compatibilitytools.d/GE-Proton9-20"),
    ("mapping to a removed build falls back to the prefix's record",
     ["Proton 8.0", "Proton 10.0"], {}, "proton_9", "8.0-104", None, "Proton 8.0"),
    ("config_info names the build",
     ["Proton 8.0", "Proton 9.0", "Proton 10.0"], {}, None, "8.0-104",
     ["Proton 9.0/files/share/fonts/", "Proton 9.0/files/lib/"],
     "Proton 9.0"),
    ("config_info from a build that moved, matched by its folder name",
     ["Proton 8.0", "Proton 10.0"], {}, None, None,
     ["/elsewhere/steamapps/common/Proton 8.0/dist/share/fonts/"], "Proton 8.0"),
    ("prefix version matched to a build's proton script",
     ["Proton 8.0", "Proton 9.0", "Proton 10.0"], {}, None, "8.0-104", None, "Proton 8.0"),
    ("prefix version naming a custom build",
     ["Proton 10.0"], {"GE-Proton9-20": None}, None, "GE-Proton9-20", None,
     "compatibilitytools.d/GE-Proton9-20"),
    ("newest by version number, not by name",
     ["Proton 8.0", "Proton 10.0", "Proton 9.0", "Proton - Experimental"], {}, None, None, None,
     "Proton 10.0"),
    ("newest may be a custom build",
     ["Proton 9.0"], {"GE-Proton10-4": None, "GE-Proton9-20": None}, None, None, None,
     "compatibilitytools.d/GE-Proton10-4"),
]


@pytest.mark.parametrize("official, custom, mapped, version, config_info, expected",
                         [pytest.param(*case[1:], id=case[0]) for case in PROTON_CASES])
def test_proton_build_choice(fake, official, custom, mapped, version, config_info, expected):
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
        built["compatibilitytools.d/" + folder] = fake.custom(steam, folder, declares)
    if mapped:
        fake.mapping(steam, mapped)
    def info_line(entry):
        if entry.startswith("/"):
            return entry
        build, inside = entry.split("/", 1)
        return f"{built[build]}/{inside}"
    fake.prefix(steam, version=version, config_info=config_info and
                ["1718906000 proton-9.0-2"] + [info_line(entry) for entry in config_info])
    _, command = fake.dry_run()
    assert command == proton_command(fake, built[expected])


def test_config_info_naming_a_build_outside_the_searched_folders(fake):
    # e.g. a build from the system's own compatibilitytools.d
    steam = fake.steam()
    fake.game(steam)
    fake.official(steam, "Proton 10.0")
    system = fake.proton(fake.root / "usr/share/steam/compatibilitytools.d/proton-9.0-2")
    fake.prefix(steam, config_info=["1718906000 proton-9.0-2", f"{system}/files/share/fonts/"])
    assert fake.dry_run()[1] == proton_command(fake, system)


def test_mapping_keys_match_without_case(fake):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam, version="10.0-100")
    fake.official(steam, "Proton 8.0", "8.0-104")
    fake.official(steam, "Proton 10.0", "10.0-100")
    fake.mapping(steam, "proton_8", section="compattoolmapping")
    _, command = fake.dry_run()
    assert Path(command[0]).parent.name == "Proton 8.0"


def test_protontricks_launch_when_no_proton_is_installed(fake):
    steam = fake.steam()
    fake.game(steam)
    pfx = fake.prefix(steam)
    protontricks = write(fake.bin / "protontricks-launch", "#!/bin/sh\nexit 0\n")
    protontricks.chmod(0o755)
    assert fake.dry_run() == (str(pfx), [str(protontricks), "--appid", APP, str(fake.exe)])


def test_no_proton_and_no_protontricks(fake):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    # A runtime folder named Proton* is not a Proton build.
    (steam / "steamapps" / "common" / "Proton EasyAntiCheat Runtime").mkdir(parents=True)
    assert "no Proton found" in fake.fails("--dry-run")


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

    assert fake.dry_run() == (str(usual_pfx), proton_command(fake, usual_proton))
    # STEAM_DIR adds a Steam to the search, and its newer prefix runs with its own Proton.
    assert fake.dry_run(STEAM_DIR=str(other)) == (str(other_pfx), proton_command(fake, other_proton))
    # --steam uses that folder alone.
    assert fake.dry_run("--steam", str(usual), STEAM_DIR=str(other)) == \
        (str(usual_pfx), proton_command(fake, usual_proton))


def test_default_exe_is_beside_the_launcher_through_a_symlink(fake):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    proton = fake.official(steam, "Proton 9.0")
    shipped = fake.exe.parent / "quorvane-linux"
    shipped.write_bytes(LAUNCHER.read_bytes())
    linked = fake.home / ".local" / "bin" / "quorvane-linux"
    linked.parent.mkdir(parents=True)
    linked.symlink_to(shipped)
    done = fake.run("--dry-run", launcher=linked)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[1] == "command: " + shlex.join(proton_command(fake, proton))


STAND_IN = """#!/bin/sh
{{
  printf 'argv0=%s\\n' "$0"
  for arg in "$@"; do printf 'arg=%s\\n' "$arg"; done
  for name in {names}; do
    eval "set=\\${{$name+x}} value=\\${{$name}}"
    [ -n "$set" ] && printf '%s=%s\\n' "$name" "$value"
  done
}} > '{record}'
exit {code}
"""


def stand_in(fake, script, code):
    """A tool that records its arguments and environment, then exits with code."""
    record = fake.root / "record.txt"
    names = ("STEAM_COMPAT_DATA_PATH", "STEAM_COMPAT_CLIENT_INSTALL_PATH", "SteamAppId", "STEAM_DIR")
    write(script, STAND_IN.format(names=" ".join(names + SYNC_VARIABLES), record=record, code=code))
    script.chmod(0o755)
    return record


def recorded(record):
    lines = record.read_text().splitlines()
    args = [line[4:] for line in lines if line.startswith("arg=")]
    values = dict(line.split("=", 1) for line in lines if not line.startswith("arg="))
    return args, values


@pytest.mark.parametrize("tool", ["proton", "protontricks-launch"])
def test_real_run_replaces_itself_with_the_tool_and_passes_its_exit_code(fake, tool):
    steam = fake.steam()
    sd = fake.library("sdcard")
    fake.library_folders(steam, [sd])
    fake.game(sd)
    fake.prefix(sd)
    if tool == "proton":
        script = steam / "steamapps" / "common" / "Proton 9.0" / "proton"
        expected_args = ["runinprefix", str(fake.exe)]
    else:
        script = fake.bin / "protontricks-launch"
        expected_args = ["--appid", APP, str(fake.exe)]
    record = stand_in(fake, script, code=7)
    done = fake.run("--exe", str(fake.exe))
    assert done.returncode == 7, done.stderr
    args, values = recorded(record)
    assert args == expected_args
    assert values["argv0"] == str(script)
    assert values["STEAM_COMPAT_DATA_PATH"] == str(sd / "steamapps" / "compatdata" / APP)
    assert values["STEAM_COMPAT_CLIENT_INSTALL_PATH"] == str(steam)
    assert values["SteamAppId"] == APP
    # protontricks-launch looks for Steam itself; it is told which one.
    assert values.get("STEAM_DIR") == (str(steam) if tool != "proton" else None)


@pytest.mark.parametrize("processes, expected", [
    pytest.param([], {"WINEESYNC": "1"}, id="game not running: the user's setting is left alone"),
    pytest.param(
        [(40, {"SteamAppId": "12345", "WINEPREFIX": "/x", "WINEFSYNC": "1"}),
         (100, {"SteamAppId": APP, "PROTON_NO_FSYNC": "1"}),
         (200, {"STEAM_COMPAT_DATA_PATH": "{compatdata}", "WINEPREFIX": "{compatdata}/pfx",
                "WINEFSYNC": "1", "PROTON_NO_ESYNC": "1"})],
        {"WINEFSYNC": "1", "PROTON_NO_ESYNC": "1"},
        id="the game's wine process, not another game's nor Steam's reaper"),
    pytest.param([(300, {"SteamAppId": APP, "PROTON_NO_FSYNC": "1"})],
                 {"PROTON_NO_FSYNC": "1"}, id="only the app id tells the game"),
])
def test_sync_mode_of_the_running_game_is_carried(fake, processes, expected):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    record = stand_in(fake, steam / "steamapps" / "common" / "Proton 9.0" / "proton", code=0)
    # The game names its compatdata through the ~/.steam/steam symlink.
    compatdata = fake.home / ".steam" / "steam" / "steamapps" / "compatdata" / APP
    for pid, env in processes:
        fake.process(pid, **{k: v.format(compatdata=compatdata) for k, v in env.items()})
    (fake.proc / "self").mkdir()  # not a process id: skipped
    done = fake.run("--exe", str(fake.exe), WINEESYNC="1")
    assert done.returncode == 0, done.stderr
    _, values = recorded(record)
    assert {k: v for k, v in values.items() if k in SYNC_VARIABLES} == expected


@pytest.mark.parametrize("build, expected", [
    pytest.param(lambda fake: None, "Steam not found; looked in: ", id="no Steam"),
    pytest.param(lambda fake: fake.steam(), "Among Us is not installed in any Steam library",
                 id="no game"),
    pytest.param(lambda fake: fake.game(fake.steam()), NO_PREFIX_HINT, id="no prefix"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path" "/x"\n'),
                 "libraryfolders.vdf: unexpected end of file", id="libraryfolders.vdf cut short"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders"\n{\n\t"0" "/x\n}\n'),
                 "libraryfolders.vdf: line 3: a quoted string is not closed",
                 id="libraryfolders.vdf unclosed string"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders" { }\n}\n'),
                 "libraryfolders.vdf: line 2: '}' without a matching '{'",
                 id="libraryfolders.vdf extra brace"),
    pytest.param(lambda fake: write(fake.steam() / "steamapps" / "libraryfolders.vdf",
                                    '"libraryfolders"\n{\n\t"1"\n}\n'),
                 "libraryfolders.vdf: line 3: key \"1\" has no value",
                 id="libraryfolders.vdf key without value"),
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


def test_malformed_config_vdf_is_one_line(fake):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    fake.official(steam, "Proton 9.0")
    write(steam / "config" / "config.vdf", '"InstallConfigStore"\n{\n\t"Software"\n\t{\n')
    assert "config.vdf: unexpected end of file" in fake.fails("--dry-run")


def test_missing_exe(fake):
    steam = fake.steam()
    fake.game(steam)
    fake.prefix(steam)
    fake.official(steam, "Proton 9.0")
    missing = fake.root / "nowhere" / "quorvane.exe"
    assert f"quorvane.exe not found: {missing}" in fake.fails("--exe", str(missing))


def test_unknown_option_is_one_line(fake):
    assert "--frobnicate" in fake.fails("--frobnicate")


def test_launcher_runs_as_shipped_on_python_3_9(fake):
    # SteamOS starts it by its #! line; older SteamOS builds have Python 3.9.
    ast.parse(LAUNCHER.read_text(), feature_version=(3, 9))
    done = subprocess.run([str(LAUNCHER), "--help"], capture_output=True, text=True, timeout=60,
                          env=fake.env(PATH=str(Path(sys.executable).parent)))
    assert done.returncode == 0 and "--dry-run" in done.stdout, done.stderr
