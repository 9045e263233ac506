"""Force-close and Roll back: the game's processes and data as the user
finds them afterwards. Neither shows a box."""

import pytest

from qv_driver.controls import FORCE_CLOSE, ROLL_BACK
from file_locker import FileLocker


@pytest.fixture
def app(launcher):
    return launcher.start_to_main()


def game_order(session, games):
    """The stand-in games in the order the system's process snapshot lists them."""
    return [entry["pid"] for entry in session.driver.processes() if entry["pid"] in games]


def test_force_close_ends_one_game_per_click(app, launcher, session):
    games = [launcher.start_game("first"), launcher.start_game("second")]
    order = game_order(session, games)
    assert sorted(order) == sorted(games)
    for ended_so_far, game in enumerate(order, start=1):
        app.click(FORCE_CLOSE)
        assert session.driver.wait_exit(game, 30000) == 0
        still_running = [g for g in order[ended_so_far:] if session.driver.wait_exit(g, 0) is None]
        assert still_running == order[ended_so_far:]
        assert not app.snapshot().boxes


def test_force_close_without_a_game_changes_nothing(app, session):
    def visible_state():
        main = app.snapshot().main
        return [(c.id, c.text, c.visible, c.enabled, c.place) for c in main.walk()], main.screen
    before = visible_state()
    app.click(FORCE_CLOSE)
    assert not app.snapshot().boxes
    assert visible_state() == before
    assert app.snapshot().running


def test_roll_back_removes_the_unity_cache_and_the_settings(app, session):
    local_low = session.prefix.local_low
    unity = local_low / "Unity"
    (unity / "Innersloth" / "Among Us" / "deep").mkdir(parents=True)
    (unity / "cache.bin").write_bytes(b"c" * 4096)
    (unity / "Innersloth" / "Among Us" / "deep" / "nested.dat").write_bytes(b"n")
    game = local_low / "Innersloth" / "Among Us"
    game.mkdir(parents=True)
    (game / "settings.amogus").write_bytes(b"settings")
    (game / "regionInfo.json").write_bytes(b"regions")
    (game / "playerPrefs").write_bytes(b"prefs")
    (local_low / "Other Company").mkdir()
    (local_low / "Other Company" / "keep.txt").write_bytes(b"keep")
    own_script = session.work_folder / "Speed.bat"
    own_script.write_bytes(b"@echo the user's own script\r\n")

    app.click(ROLL_BACK)

    assert not unity.exists()
    assert not (game / "settings.amogus").exists()
    assert (game / "regionInfo.json").read_bytes() == b"regions"
    assert (game / "playerPrefs").read_bytes() == b"prefs"
    assert (local_low / "Other Company" / "keep.txt").read_bytes() == b"keep"
    assert not (session.temp / "Speed.bat").exists()
    assert own_script.read_bytes() == b"@echo the user's own script\r\n"
    assert not app.snapshot().boxes


def test_roll_back_without_a_cache_still_deletes_the_settings(app, session):
    game = session.prefix.local_low / "Innersloth" / "Among Us"
    game.mkdir(parents=True)
    (game / "settings.amogus").write_bytes(b"settings")
    app.click(ROLL_BACK)
    assert not (game / "settings.amogus").exists()
    assert not (session.temp / "Speed.bat").exists()


def game_data_to_roll_back(session):
    """A Unity cache and the game's settings; returns both paths."""
    unity = session.prefix.local_low / "Unity"
    (unity / "Innersloth").mkdir(parents=True)
    (unity / "Innersloth" / "cache.bin").write_bytes(b"c" * 4096)
    settings = session.prefix.local_low / "Innersloth" / "Among Us" / "settings.amogus"
    settings.parent.mkdir(parents=True)
    settings.write_bytes(b"settings")
    return unity, settings


def test_roll_back_through_a_temporary_folder_whose_name_cmd_would_expand(launcher, session):
    # cmd replaces %OS% on a command line (Windows_NT); the folder must reach
    # the script unchanged all the same.
    temp = session.work_folder / "tmp dir" / "%OS%x"
    temp.mkdir(parents=True)
    windows_temp = session.prefix.windows_path(temp)
    app = launcher.start_to_main(environment={"TEMP": windows_temp, "TMP": windows_temp})
    unity, settings = game_data_to_roll_back(session)
    app.click(ROLL_BACK)
    assert not unity.exists(), "the script did not run"
    assert not settings.exists()
    assert not (temp / "Speed.bat").exists(), "the script did not delete itself"
    assert not (session.work_folder / "Speed.bat").exists()
    assert not app.snapshot().boxes


def test_roll_back_never_runs_a_script_it_could_not_write(launcher, session, locker_exe):
    ran = session.work_folder / "foreign-script-ran.txt"
    script = session.temp / "Speed.bat"
    foreign = f'echo ran> "{session.prefix.windows_path(session.work_folder)}\\{ran.name}"\r\n'.encode("ascii")
    script.write_bytes(foreign)
    # Readable by all, writable by none: another program holds it open.
    FileLocker(launcher, locker_exe, script, reading=True)
    app = launcher.start_to_main()
    unity, settings = game_data_to_roll_back(session)
    app.click(ROLL_BACK)
    assert not ran.exists(), "the old Speed.bat was run"
    assert script.read_bytes() == foreign
    assert (unity / "Innersloth" / "cache.bin").exists()
    assert not settings.exists()
    assert not app.snapshot().boxes


# Profiles whose path the console's code page spells differently from the
# program (€), cannot spell (ḿ, 𠮷), or would expand (%OS%). The script
# removes the cache of exactly this profile; a folder whose name the console
# would read instead (ḿ read as U+E7C7) keeps its own.
PROFILE_CASES = [("euro_and_percent", "€%OS%x"), ("m_acute", "ḿ"), ("outside_gbk_beside_euro_and_m_acute", "€ḿ𠮷"),
                 ("percent_beside_all_three", "€ḿ%𠮷")]
# A path that reaches the script through its environment, and holds a %.
WINE_EXPANDS_AGAIN = ("Wine's cmd expands the script's variable again and drops or replaces each % in its value, "
                      "where Windows' cmd takes the value as it is; the script for such a path is checked on the fake "
                      "host (RollBackForTheConsole.gbk_console_euro_m_acute_percent_outside_gbk)")


@pytest.mark.parametrize("name, profile_name", PROFILE_CASES, ids=[case[0] for case in PROFILE_CASES])
def test_roll_back_removes_the_cache_of_exactly_this_profile(launcher, session, name, profile_name):
    if name == "percent_beside_all_three":
        pytest.skip(WINE_EXPANDS_AGAIN)
    profile = session.work_folder / "users" / profile_name
    decoy = session.work_folder / "users" / profile_name.replace("ḿ", "\ue7c7")
    for folder in {profile, decoy}:
        (folder / "AppData" / "Roaming").mkdir(parents=True)
        (folder / "AppData" / "LocalLow" / "Unity" / "cache").mkdir(parents=True)
        (folder / "AppData" / "LocalLow" / "Unity" / "cache" / "data.bin").write_bytes(b"cache")
    settings = profile / "AppData" / "LocalLow" / "Innersloth" / "Among Us" / "settings.amogus"
    settings.parent.mkdir(parents=True)
    settings.write_bytes(b"settings")
    with session.prefix.roaming_folder_at(session.prefix.windows_path(profile / "AppData" / "Roaming")):
        app = launcher.start_to_main()
        app.click(ROLL_BACK)
    assert not (profile / "AppData" / "LocalLow" / "Unity").exists(), "the cache stayed"
    assert not settings.exists()
    if decoy != profile:
        assert (decoy / "AppData" / "LocalLow" / "Unity" / "cache" / "data.bin").read_bytes() == b"cache"
    assert not app.snapshot().boxes
