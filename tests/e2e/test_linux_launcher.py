"""The Linux and Steam Deck launcher, end to end, in a Steam home made for
the test. Two stand-in Proton builds hold the system Wine in their
files/bin, as a Proton build holds its own: their `proton` says how it was
called, starts its own wineserver for the prefix Steam names and runs the
program there, as Proton's verbs do. Both require Steam Linux Runtime 3.0,
whose stand-in `_v2-entry-point` says how it was called and runs the
command after "--", as the container does, sharing /tmp. The game's prefix
is a real Wine prefix.

The launcher starts the real quorvane.exe, against the suite's site: with
the game closed, Install puts the region list in that prefix and nowhere
else; with a stand-in game running, quorvane.exe joins the game's one
wineserver, whatever Steam's settings name, and Force-close ends the game."""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from e2e_data import REGION_LIST
from qv_driver.controls import FORCE_CLOSE, INSTALL
from qv_driver.driver import Driver
from qv_driver.screen import Screen
from qv_driver.ui import IDOK, App, eventually
from qv_driver.wine import REPOSITORY, WINE_LIBRARY

LAUNCHER = REPOSITORY / "linux" / "quorvane-linux"
ENDED_MEANWHILE = re.compile(r"quorvane-linux: note: whether Wine server process \d+ serves Among Us is not known: "
                             r".*(the process has ended|No such process|No such file or directory).*")
GAME = "945360"
SNIPER = "1628350"
SETTINGS_BUILD = "GE-Proton9-20"  # what Steam's settings name for the game
GAME_SYNC = {"PROTON_NO_FSYNC": "1", "PROTON_NO_NTSYNC": "1"}

RECORD = """#!{python}
import json, os, sys
with open({record!r}, "a") as f:
    f.write(json.dumps({{"argv": sys.argv, "env": dict(os.environ)}}) + "\\n")
"""
STAND_IN_ENTRY_POINT = RECORD + """
# What the runtime's container does with a command: runs it, sharing the
# host's /tmp, and so the sockets of the wineservers.
arguments = sys.argv[1:]
if not arguments or not arguments[0].startswith("--verb=") or "--" not in arguments:
    sys.exit(64)
command = arguments[arguments.index("--") + 1:]
os.execv(command[0], command)
"""
STAND_IN_PROTON = RECORD + """
import subprocess
if len(sys.argv) < 3 or sys.argv[1] not in ("runinprefix", "waitforexitandrun"):
    sys.exit(64)
wine_bin = os.path.join(os.path.dirname(os.path.abspath(__file__)), "files", "bin")
env = dict(os.environ, WINEPREFIX=os.environ["STEAM_COMPAT_DATA_PATH"] + "/pfx/",
           PATH=wine_bin + ":" + os.environ.get("PATH", ""), WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
# The build's own server for the prefix; one that already serves it stays,
# and this one ends at once.
subprocess.run([os.path.join(wine_bin, "wineserver")], env=env, stdin=subprocess.DEVNULL,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
wine = os.path.join(wine_bin, "wine")
os.execve(wine, [wine] + sys.argv[2:], env)
"""


def system_wineserver():
    """The system Wine's wineserver program itself: Debian's `wineserver`
    is a script that starts wineserver64, whose process /proc would name
    after the script's folder, not the build's."""
    found = shutil.which("wineserver")
    assert found, "no wineserver on PATH: scripts/bootstrap installs Wine"
    real = Path(os.path.realpath(found))
    for candidate in (real, real.with_name("wineserver64"), Path("/usr/lib/wine/wineserver64")):
        if candidate.is_file() and candidate.read_bytes()[:4] == b"\x7fELF":
            return candidate
    pytest.fail(f"the system Wine's wineserver program is not beside {real}")


def wineservers(prefix):
    """(pid, program) of every wineserver serving the prefix, from /proc."""
    found = []
    for process in Path("/proc").iterdir():
        if not process.name.isdigit():
            continue
        try:
            if "wineserver" not in (process / "comm").read_text():
                continue
            env = (process / "environ").read_bytes().split(b"\0")
            program = os.readlink(process / "exe")
        except OSError:
            continue  # ended meanwhile, or another user's
        served = [os.fsdecode(item[len(b"WINEPREFIX="):]).rstrip("/") for item in env
                  if item.startswith(b"WINEPREFIX=")]
        if served == [str(prefix)]:
            found.append((int(process.name), program))
    return found


class SteamHome:
    """A home with native Steam: one library holding the game, Steam Linux
    Runtime 3.0, Valve's Proton 9.0 and a custom build that Steam's settings
    name for the game, and the game's prefix made as Proton would have
    made it: a Wine prefix."""

    def __init__(self, folder, session, config, certificates):
        self.home = folder / "home"
        self.steam = self.home / ".local" / "share" / "Steam"
        self.record = folder / "called.jsonl"
        steamapps = self.steam / "steamapps"
        self.game_folder = steamapps / "common" / "Among Us"
        self.game_folder.mkdir(parents=True)
        self.game_exe = self.game_folder / "Among Us.exe"
        shutil.copy2(config.stand_in_game, self.game_exe)
        (steamapps / f"appmanifest_{GAME}.acf").write_text(
            f'"AppState"\n{{\n\t"appid"\t\t"{GAME}"\n\t"installdir"\t\t"Among Us"\n}}\n')
        (steamapps / "libraryfolders.vdf").write_text(
            f'"libraryfolders"\n{{\n\t"0"\n\t{{\n\t\t"path"\t\t"{self.steam}"\n\t}}\n}}\n')
        (self.home / ".steam").mkdir()
        (self.home / ".steam" / "steam").symlink_to(self.steam)

        (steamapps / f"appmanifest_{SNIPER}.acf").write_text(
            f'"AppState"\n{{\n\t"appid"\t\t"{SNIPER}"\n\t"installdir"\t\t"SteamLinuxRuntime_sniper"\n}}\n')
        self.entry_point = self.stand_in(steamapps / "common" / "SteamLinuxRuntime_sniper" / "_v2-entry-point",
                                         STAND_IN_ENTRY_POINT)
        self.valve_build = self.proton_build(steamapps / "common" / "Proton 9.0")
        self.settings_build = self.proton_build(self.steam / "compatibilitytools.d" / SETTINGS_BUILD)
        (self.settings_build / "compatibilitytool.vdf").write_text(
            f'"compatibilitytools"\n{{\n\t"compat_tools"\n\t{{\n\t\t"{SETTINGS_BUILD}"\n\t\t{{\n'
            f'\t\t\t"install_path"\t\t"."\n\t\t\t"display_name"\t\t"{SETTINGS_BUILD}"\n\t\t}}\n\t}}\n}}\n')
        (self.steam / "config").mkdir()
        (self.steam / "config" / "config.vdf").write_text(
            f'"InstallConfigStore"\n{{\n\t"Software"\n\t{{\n\t\t"Valve"\n\t\t{{\n\t\t\t"Steam"\n\t\t\t{{\n'
            f'\t\t\t\t"CompatToolMapping"\n\t\t\t\t{{\n\t\t\t\t\t"{GAME}"\n\t\t\t\t\t{{\n'
            f'\t\t\t\t\t\t"name"\t\t"{SETTINGS_BUILD}"\n\t\t\t\t\t}}\n\t\t\t\t}}\n\t\t\t}}\n\t\t}}\n\t}}\n}}\n')

        self.compatdata = steamapps / "compatdata" / GAME
        self.prefix = self.compatdata / "pfx"
        self.env = dict(session.prefix.env, WINEPREFIX=str(self.prefix))
        for step in (["qv_fresh_prefix", str(self.prefix)],
                     ["qv_trust_ca", str(certificates / "ca.crt"), config.import_ca]):
            done = subprocess.run(["bash", str(WINE_LIBRARY), *step], env=self.env, timeout=300,
                                  capture_output=True)
            assert done.returncode == 0, f"{step[0]} failed: {done.stderr.decode(errors='replace')[-2000:]}"
        # The system Wine's server that made the prefix goes, so that a
        # build's own serves it from now on.
        subprocess.run(["wineserver", "-w"], env=self.env, check=True, timeout=60)
        users = [p for p in (self.prefix / "drive_c" / "users").iterdir() if p.name != "Public" and p.is_dir()]
        assert len(users) == 1, users
        self.local_low = users[0] / "AppData" / "LocalLow"
        self.local_low.mkdir(parents=True, exist_ok=True)

    def stand_in(self, path, source):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(source.format(python=sys.executable, record=str(self.record)))
        path.chmod(0o755)
        return path

    def proton_build(self, folder):
        self.stand_in(folder / "proton", STAND_IN_PROTON)
        (folder / "toolmanifest.vdf").write_text(
            f'"manifest"\n{{\n\t"commandline"\t\t"/proton %verb%"\n\t"require_tool_appid"\t\t"{SNIPER}"\n}}\n')
        wine_bin = folder / "files" / "bin"
        wine_bin.mkdir(parents=True)
        (wine_bin / "wine").symlink_to(shutil.which("wine"))
        shutil.copy2(system_wineserver(), wine_bin / "wineserver")
        return folder

    def player_environment(self):
        """The player's shell: their home, and the suite's display, locale
        and Wine settings, a WINEPREFIX of another prefix among them."""
        env = {name: value for name, value in self.env.items() if not name.startswith("STEAM")}
        env.update(HOME=str(self.home), WINEPREFIX=str(self.home / ".wine"))
        return env

    def start_game(self, build, log):
        """Starts the stand-in game as Steam starts a game under Proton."""
        env = dict(self.player_environment(), STEAM_COMPAT_DATA_PATH=str(self.compatdata),
                   STEAM_COMPAT_CLIENT_INSTALL_PATH=str(self.steam), STEAM_COMPAT_APP_ID=GAME, SteamAppId=GAME,
                   STEAM_COMPAT_INSTALL_PATH=str(self.game_folder),
                   STEAM_COMPAT_TOOL_PATHS=f"{build}:{self.entry_point.parent}", **GAME_SYNC)
        return subprocess.Popen([str(self.entry_point), "--verb=waitforexitandrun", "--", str(build / "proton"),
                                 "waitforexitandrun", str(self.game_exe)],
                                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def launcher(self, *arguments, **options):
        return subprocess.Popen([str(LAUNCHER), *arguments], env=self.player_environment(), **options)

    def dry_run(self, exe):
        done = subprocess.run([str(LAUNCHER), "--dry-run", "--exe", exe], env=self.player_environment(),
                              capture_output=True, text=True, timeout=60)
        # Wine servers of other prefixes on this machine come and go; one
        # that ended while the launcher read it is rightly noted, and is
        # none of this test's business.
        said = [line for line in done.stderr.splitlines() if not ENDED_MEANWHILE.fullmatch(line)]
        assert (done.returncode, said) == (0, []), done.stderr
        fields = dict(line.split(": ", 1) for line in done.stdout.splitlines())
        # Each value is written as one shell word; these hold no control character.
        for name in ("prefix", "build", "game"):
            [fields[name]] = shlex.split(fields[name])
        return fields

    def calls(self):
        if not self.record.exists():
            return []
        return [json.loads(line) for line in self.record.read_text().splitlines()]

    def expected_command(self, build, exe):
        return [str(self.entry_point), "--verb=runinprefix", "--", str(build / "proton"), "runinprefix",
                os.path.realpath(exe)]

    def the_server(self, build, timeout=60):
        """Waits until one wineserver serves the prefix; it must be the
        build's own."""
        servers = eventually(lambda: wineservers(self.prefix), "a wineserver for the game's prefix", timeout)
        assert servers == [(servers[0][0], str(build / "files" / "bin" / "wineserver"))], servers
        return servers[0]


@pytest.fixture
def steam_home(tmp_path, session, site, config, certificates, launcher):
    home = SteamHome(tmp_path, session, config, certificates)
    yield home
    subprocess.run(["wineserver", "-k"], env=home.env, timeout=60, check=False)


def quorvane_in_prefix(driver, config):
    """The App of the quorvane.exe the launcher started, once it shows its
    main window after the site's announcement."""
    pid = eventually(lambda: next((p["pid"] for p in driver.processes() if p["name"].lower() == "quorvane.exe"),
                                  None), "quorvane.exe running in the game's prefix", timeout=120)
    driver.attach(pid)
    return App(driver, pid, Screen(), config.artefacts).through_announcement(timeout=120)


def test_install_through_the_launcher_lands_in_the_games_prefix(steam_home, session, config):
    dry_run = steam_home.dry_run(config.quorvane)
    assert dry_run["prefix"] == str(steam_home.prefix)
    assert (dry_run["game"], dry_run["build"]) == ("not running", str(steam_home.settings_build))

    player = steam_home.launcher("--exe", config.quorvane, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = None
    try:
        steam_home.the_server(steam_home.settings_build)
        # The driver sees the program only because both run under the
        # prefix's one wineserver, as Force-close must see the game.
        driver = Driver(steam_home.env, config.driver)
        app = quorvane_in_prefix(driver, config)
        driver.click(app.control(INSTALL).hwnd)
        result = app.wait_box(timeout=60)
        assert result.title == "安装结果：" and result.body.startswith("安装成功!"), (result.title, result.body)
        app.answer(result, IDOK)
        driver.close(app.snapshot().main.hwnd)
        assert app.wait_exit() == 0
        assert player.wait(timeout=60) == 0
    finally:
        if player.poll() is None:
            player.kill()
        if driver is not None:
            driver.quit()

    written = steam_home.local_low / "Innersloth" / "Among Us" / "regionInfo.json"
    assert written.read_bytes() == REGION_LIST
    [through_runtime, through_proton] = steam_home.calls()
    assert through_runtime["argv"] == steam_home.expected_command(steam_home.settings_build, config.quorvane)
    assert through_proton["argv"][1:] == ["runinprefix", os.path.realpath(config.quorvane)]
    env = through_runtime["env"]
    assert (env["STEAM_COMPAT_DATA_PATH"], env["STEAM_COMPAT_CLIENT_INSTALL_PATH"]) == \
        (str(steam_home.compatdata), str(steam_home.steam))
    assert env["STEAM_COMPAT_TOOL_PATHS"] == f"{steam_home.settings_build}:{steam_home.entry_point.parent}"
    # The player's WINEPREFIX and other Wine settings never reached Proton.
    assert [name for name in env if name.startswith("WINE")] == []
    # No other prefix got it: not the suite's own, and no default one.
    assert not (session.prefix.local_low / "Innersloth" / "Among Us" / "regionInfo.json").exists()
    assert not (steam_home.home / ".wine").exists()


def test_force_close_through_the_launcher_ends_the_running_game(steam_home, config, tmp_path):
    with open(tmp_path / "game.log", "wb") as log:
        game = steam_home.start_game(steam_home.valve_build, log)
    driver = player = None
    try:
        server = steam_home.the_server(steam_home.valve_build)
        driver = Driver(steam_home.env, config.driver)
        game_pid = eventually(lambda: next((p["pid"] for p in driver.processes()
                                            if p["name"].lower() == "among us.exe"), None),
                              "the stand-in game running", timeout=120)
        driver.attach(game_pid)

        # Steam's settings name another build; the game's own is the one used.
        dry_run = steam_home.dry_run(config.quorvane)
        assert (dry_run["game"], dry_run["build"]) == ("running", str(steam_home.valve_build))
        assert dry_run["prefix"] == str(steam_home.prefix)

        player = steam_home.launcher("--exe", config.quorvane, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        app = quorvane_in_prefix(driver, config)
        assert wineservers(steam_home.prefix) == [server], "quorvane.exe started a wineserver of its own"
        app.click(FORCE_CLOSE)
        assert driver.wait_exit(game_pid, 30000) == 0, "Force-close did not end the game"
        game.wait(timeout=30)
        driver.close(app.snapshot().main.hwnd)
        assert app.wait_exit() == 0
        assert player.wait(timeout=60) == 0
    finally:
        for process in (game, player):
            if process is not None and process.poll() is None:
                process.kill()
        if driver is not None:
            driver.quit()

    calls = steam_home.calls()
    launched = [call for call in calls if "--verb=runinprefix" in call["argv"]]
    assert [call["argv"] for call in launched] == [steam_home.expected_command(steam_home.valve_build,
                                                                               config.quorvane)]
    assert not [call for call in calls if call["argv"][0] == str(steam_home.settings_build / "proton")]
    # The sync variables came from the game's wineserver, not from the player.
    env = launched[0]["env"]
    assert {name: env.get(name) for name in GAME_SYNC} == GAME_SYNC
    assert [name for name in env if name.startswith("WINE")] == []
