"""The Linux and Steam Deck launcher, end to end: in a Steam home made for
the test, a stand-in for Proton's `proton` script records how it was called
and runs the system Wine on the prefix it is given, as Proton's runinprefix
does. That library's game prefix is a real Wine prefix. The launcher starts
the real quorvane.exe through it against the suite's site, and Install puts
the region list where the game reads it: in that prefix, and nowhere else."""

import subprocess
import time

import pytest

from conftest import REGION_LIST
from qv_e2e.controls import INSTALL
from qv_e2e.driver import Driver
from qv_e2e.screen import Screen
from qv_e2e.ui import IDCANCEL, IDOK, App
from qv_e2e.wine import REPOSITORY, WINE_LIBRARY

LAUNCHER = REPOSITORY / "linux" / "quorvane-linux"
GAME = "945360"
STAND_IN_PROTON = """#!/bin/sh
# Stands in for Proton: says how it was called, then does what runinprefix
# does, on the system's Wine.
{{
  printf 'argument %s\\n' "$@"
  printf 'STEAM_COMPAT_DATA_PATH %s\\n' "$STEAM_COMPAT_DATA_PATH"
  printf 'STEAM_COMPAT_CLIENT_INSTALL_PATH %s\\n' "$STEAM_COMPAT_CLIENT_INSTALL_PATH"
}} > "{record}"
[ "$1" = runinprefix ] || exit 64
shift
WINEPREFIX="$STEAM_COMPAT_DATA_PATH/pfx" exec wine "$@"
"""


class SteamHome:
    """A home with native Steam, one library holding the game, and the
    game's prefix made as Proton would have made it: a Wine prefix."""

    def __init__(self, folder, session, certificates, import_ca):
        self.home = folder / "home"
        self.steam = self.home / ".local" / "share" / "Steam"
        steamapps = self.steam / "steamapps"
        (steamapps / "common" / "Among Us").mkdir(parents=True)
        (steamapps / f"appmanifest_{GAME}.acf").write_text(f'"AppState"\n{{\n\t"appid"\t\t"{GAME}"\n}}\n')
        (steamapps / "libraryfolders.vdf").write_text(
            f'"libraryfolders"\n{{\n\t"0"\n\t{{\n\t\t"path"\t\t"{self.steam}"\n\t}}\n}}\n')
        (self.home / ".steam").mkdir()
        (self.home / ".steam" / "steam").symlink_to(self.steam)
        proton_folder = steamapps / "common" / "Proton 9.0"
        proton_folder.mkdir()
        self.record = folder / "proton-called-with.txt"
        (proton_folder / "proton").write_text(STAND_IN_PROTON.format(record=self.record))
        (proton_folder / "proton").chmod(0o755)
        self.compatdata = steamapps / "compatdata" / GAME
        self.prefix = self.compatdata / "pfx"
        self.env = dict(session.prefix.env, WINEPREFIX=str(self.prefix))
        subprocess.run(["bash", str(WINE_LIBRARY), "qv_fresh_prefix", str(self.prefix)], env=self.env,
                       check=True, timeout=300, capture_output=True)
        subprocess.run(["bash", str(WINE_LIBRARY), "qv_trust_ca", str(certificates / "ca.crt"), import_ca],
                       env=self.env, check=True, timeout=300, capture_output=True)
        users = [p for p in (self.prefix / "drive_c" / "users").iterdir() if p.name != "Public" and p.is_dir()]
        assert len(users) == 1, users
        self.local_low = users[0] / "AppData" / "LocalLow"
        self.local_low.mkdir(parents=True, exist_ok=True)

    def launcher_environment(self):
        """The player's environment: their home, their PATH, no prefix of
        anyone's chosen, and the suite's display and locale."""
        env = {name: value for name, value in self.env.items()
               if not name.startswith(("WINE", "STEAM"))}
        env["HOME"] = str(self.home)
        return env

    def recorded(self):
        lines = self.record.read_text().splitlines() if self.record.exists() else []
        return [line.split(" ", 1) for line in lines]


@pytest.fixture
def steam_home(tmp_path, session, site, certificates, config, launcher):
    home = SteamHome(tmp_path, session, certificates, config.import_ca)
    yield home
    subprocess.run(["wineserver", "-k"], env=home.env, timeout=60, check=False)


def test_install_through_the_launcher_lands_in_the_games_prefix(steam_home, session, config):
    dry_run = subprocess.run([str(LAUNCHER), "--dry-run", "--exe", config.quorvane],
                             env=steam_home.launcher_environment(), capture_output=True, text=True, timeout=60)
    assert dry_run.returncode == 0, dry_run.stderr
    assert dry_run.stdout.splitlines()[0] == f"prefix: {steam_home.prefix}"

    player = subprocess.Popen([str(LAUNCHER), "--exe", config.quorvane], env=steam_home.launcher_environment(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(steam_home.env, config.driver)
    try:
        # The driver sees the program only because both run under the
        # prefix's one wineserver, as Force-close must see the game.
        deadline = time.monotonic() + 120
        pid = None
        while pid is None:
            pid = next((p["pid"] for p in driver.processes() if p["name"].lower() == "quorvane.exe"), None)
            assert pid is not None or time.monotonic() < deadline, "quorvane.exe never ran in the game's prefix"
            time.sleep(0.2)
        driver.attach(pid)
        app = App(driver, pid, Screen(), config.artefacts)
        box = app.wait_box(timeout=120)
        assert box.title == "公告", f"expected the announcement from the suite's site, got {box.title!r}"
        app.answer(box, IDCANCEL)
        app.wait_main(timeout=60)
        app.settle()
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
        driver.quit()

    written = steam_home.local_low / "Innersloth" / "Among Us" / "regionInfo.json"
    assert written.read_bytes() == REGION_LIST
    assert ["argument", "runinprefix"] in steam_home.recorded()
    assert ["STEAM_COMPAT_DATA_PATH", str(steam_home.compatdata)] in steam_home.recorded()
    assert ["STEAM_COMPAT_CLIENT_INSTALL_PATH", str(steam_home.steam)] in steam_home.recorded()
    # No other prefix got it: not the suite's own, and no default one.
    assert not (session.prefix.local_low / "Innersloth" / "Among Us" / "regionInfo.json").exists()
    assert not (steam_home.home / ".wine").exists()
