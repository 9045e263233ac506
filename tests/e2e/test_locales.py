"""The program on every Windows its players run: Simplified Chinese (code
page 936), Traditional Chinese (950), English (1252), and Simplified Chinese
under an account whose name lies outside GBK. Each system is a session of
its own, in a prefix made for its locale or account (tests/e2e/CMakeLists.txt);
what a player reads there and what the program does must be what a player
on Simplified Chinese Windows gets, so every expectation here is the
Chinese system's own."""

import pytest

from e2e_boxes import ANNOUNCEMENT_TITLE, NETWORK_ERROR, UNINSTALLED, announcement, new_version, plain_success, seen
from e2e_data import ANNOUNCEMENT, REGION_LIST, SCRBASE_0, SOURCE_NAMES, VERSION_PATH
from e2e_steps import install_and_read_box, install_with_the_voice_patch, uninstall_and_read_box
from e2e_window import CONTROLS
from qv_driver.controls import (CUSTOM_ENTRY, CUSTOM_SOURCE, FORCE_CLOSE, INSTALL, ROLL_BACK, SOURCE_SELECTOR,
                                UNINSTALL, VOICE_SERVER as VOICE_SERVER_BOX)
from qv_driver.ui import IDCANCEL, IDNO

# The ANSI and OEM code pages each session's locale gives.
CODE_PAGES = {"zh_CN": (936, 936), "zh_TW": (950, 950), "en_US": (1252, 437), "profile": (936, 936)}

# A name with a character that GB2312 lacks, as players write them.
EM_DASH_LIST = '{"CurrentRegionIdx":0,"Regions":[{"Name":"社区服 — 东京"}]}'.encode("utf-8")


def test_the_session_is_the_system_it_stands_for(session, config):
    pages = session.driver.code_pages()
    assert (pages["ansi"], pages["oem"]) == CODE_PAGES[config.system]
    if config.account:
        assert session.prefix.profile.name == config.account
        with pytest.raises(UnicodeEncodeError):
            config.account.encode("gbk")


@pytest.mark.systems("en_US")
def test_the_utf8_code_page():
    pytest.skip("Wine 8 takes the ANSI code page from the locale's name and has none for UTF-8 (it ignores "
                "Nls\\CodePage ACP=65001): the host never uses the code page for a text (unit edge_text_test), "
                "and Roll back's choice for a UTF-8 console is checked on the fake host (RollBackForTheConsole)")


@pytest.mark.systems("zh_TW", "en_US", "profile")
def test_window_announcement_and_sources(launcher, session):
    app = launcher.start()
    box = app.wait_box(timeout=60)
    assert seen(box) == announcement(ANNOUNCEMENT)
    app.answer(box, IDCANCEL)
    app.wait_main(timeout=60)
    app.settle()
    main = app.snapshot().main
    assert main.text == "Quorvane"
    for role, control_id, *_, text, _, _ in CONTROLS:
        if text is not None:
            assert main.find(control_id).text == text, role
    assert main.find(SOURCE_SELECTOR).items == SOURCE_NAMES + [CUSTOM_ENTRY]
    assert main.find(CUSTOM_SOURCE).text == f"{session.config.site_root}/Quorvane/serverlist.json"
    assert main.find(VOICE_SERVER_BOX).text == session.config.voice_server_address


@pytest.mark.systems("zh_TW", "en_US")
def test_update_offer_and_network_error(launcher, config):
    launcher.site.set(VERSION_PATH, b"99.0.0.1")
    app = launcher.start()
    box = app.wait_box(timeout=60)
    assert seen(box) == new_version(config.version.decode("ascii"), "99.0.0.1")
    app.answer(box, IDNO)
    assert app.wait_box(timeout=60).title == ANNOUNCEMENT_TITLE

    launcher.site.set(VERSION_PATH, b"", status=500)
    app = launcher.start()
    box = app.wait_box(timeout=60)
    assert seen(box) == NETWORK_ERROR


@pytest.mark.systems("zh_CN", "zh_TW", "en_US")
def test_install_success_box_shows_the_list(launcher, files, site):
    app = launcher.start_to_main()
    assert install_and_read_box(app) == plain_success(REGION_LIST)
    site.set(SCRBASE_0, EM_DASH_LIST)
    assert install_and_read_box(app) == plain_success(EM_DASH_LIST)
    assert files.region_list.read_bytes() == EM_DASH_LIST


@pytest.mark.systems("en_US", "profile")
def test_every_action_works_in_the_profile(launcher, session, files, config):
    """Install with the voice patch, Uninstall, Force-close and Roll back,
    each in the account's own folders, each telling the truth."""
    app = launcher.start_to_main()
    install_with_the_voice_patch(app, files, config.voice_server_address)

    assert uninstall_and_read_box(app) == UNINSTALLED
    assert not files.region_list.exists()

    game = launcher.start_game()
    app.click(FORCE_CLOSE)
    assert session.driver.wait_exit(game, 30000) == 0

    unity = session.prefix.local_low / "Unity"
    (unity / "cache").mkdir(parents=True)
    (unity / "cache" / "data.bin").write_bytes(b"cache")
    files.settings.write_bytes(b"settings")
    app.click(ROLL_BACK)
    assert not unity.exists()
    assert not files.settings.exists()
    assert files.game_data.is_dir()
    assert not app.snapshot().boxes
    assert app.control(INSTALL).enabled and app.control(UNINSTALL).enabled
