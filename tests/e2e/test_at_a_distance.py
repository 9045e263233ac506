"""The program far from its maker site: every download of a run on one kept
connection when the server allows it, the source list and the voice-server
address fetched while the player reads the announcement, a window that
answers and paints while a download holds it, waits that add up bounded as
one, and a close that is never lost."""

import time

import pytest

from e2e_boxes import ANNOUNCEMENT_TITLE, seen, plain_success
from e2e_data import (ANNOUNCEMENT_PATH, OLD_REGION_LIST, REGION_LIST, SCRBASE_0, SOURCE_LIST_PATH, VERSION_PATH,
                      VOICE_SERVER_ADDRESS_PATH)
from e2e_steps import click_install, close_normally, install_and_read_box, wait_for_a_box
from qv_driver.controls import CUSTOM_ENTRY, INSTALL, SOURCE_SELECTOR, VOICE_SERVER
from qv_driver.ui import IDCANCEL, IDOK, eventually

START_PATHS = [VERSION_PATH, ANNOUNCEMENT_PATH, VOICE_SERVER_ADDRESS_PATH, SOURCE_LIST_PATH]
# What one download bound allows, and what a check adds for the looks and
# the program's start.
DOWNLOAD_BOUND = 60
SLACK = 20


def asks_to_keep(request):
    return request.headers.get("Connection", "").lower() == "keep-alive"


@pytest.mark.web_server
def test_a_start_and_an_install_go_over_one_connection(launcher, site):
    app = launcher.start_to_main()
    assert install_and_read_box(app) == plain_success(REGION_LIST)
    requests = site.requested()
    assert [r.path for r in requests] == START_PATHS + [SCRBASE_0]
    assert all(asks_to_keep(r) and r.request_line.endswith(" HTTP/1.0") for r in requests)
    assert len({r.connection for r in requests}) == 1, [r.connection for r in requests]
    close_normally(app)


def test_a_server_that_keeps_no_connection_still_serves_every_download(launcher, site):
    with site.keeping_no_connections():
        app = launcher.start_to_main()
        assert install_and_read_box(app) == plain_success(REGION_LIST)
    requests = site.requested()
    assert [r.path for r in requests] == START_PATHS + [SCRBASE_0]
    assert len({r.connection for r in requests}) == len(requests)
    close_normally(app)


def test_a_kept_connection_dropped_before_the_install_is_made_again(launcher, site, files):
    app = launcher.start_to_main()
    site.drop_idle_connections()
    assert install_and_read_box(app) == plain_success(REGION_LIST)
    assert files.region_list.read_bytes() == REGION_LIST
    start, install = site.requested()[-2], site.requested()[-1]
    assert (start.path, install.path) == (SOURCE_LIST_PATH, SCRBASE_0)
    assert install.connection != start.connection
    close_normally(app)


def test_the_source_list_comes_while_the_announcement_is_read(launcher, site, session):
    """Fetched after the answer, the source list would keep the window
    back by its whole delay; fetched meanwhile, by none of it."""
    delay = 3
    site.set(SOURCE_LIST_PATH, "测试源一§测试源二".encode("gbk"), delay=delay)
    app = launcher.start()
    box = app.wait_box(timeout=60)
    assert box.title == ANNOUNCEMENT_TITLE
    eventually(lambda: site.requested(SOURCE_LIST_PATH), "the source list asked for while the box is open")
    time.sleep(delay + 1)
    assert [b.hwnd for b in app.snapshot().boxes] == [box.hwnd], "the box is still open"
    answered, shown = session.driver.calls([("answer", app.pid, IDCANCEL, 30000),
                                           ("wait_for", app.pid, "window", 60000, "Quorvane")], timeout=90)
    assert shown["ms"] - answered["ms"] < delay * 1000 / 2, (answered, shown)
    assert [r.path for r in site.requested()] == START_PATHS
    assert app.control(SOURCE_SELECTOR).items == ["测试源一", "测试源二", CUSTOM_ENTRY]
    close_normally(app)


def test_a_held_install_leaves_the_window_answering_and_painting(launcher, site, files):
    hold = 10
    site.set(SCRBASE_0, REGION_LIST, delay=hold)
    app = launcher.start_to_main()
    main = app.snapshot().main.hwnd
    click_install(app)
    eventually(lambda: site.requested(SCRBASE_0), "the list asked for")
    life = app.driver.liveness(main, 6)
    assert life["looks"] > 10, life
    assert (life["unanswered"], life["unpainted"], life["hung"]) == (0, 0, 0), life
    assert life["longest_answer_ms"] < 500, life
    # Still busy, and says so.
    install = app.control(INSTALL)
    assert (install.text, install.enabled) == ("安装中...", False)
    box = wait_for_a_box(app, hold + 30).boxes[0]
    assert seen(box) == plain_success(REGION_LIST)
    app.answer(box, IDOK)
    assert files.region_list.read_bytes() == REGION_LIST
    close_normally(app)


CLOSE_WAYS = ["frame", "button", "alt_f4"]


@pytest.mark.parametrize("how", CLOSE_WAYS)
def test_a_close_during_a_held_download_ends_the_program_and_writes_nothing(launcher, site, files, how):
    hold = 15
    files.put(files.region_list, OLD_REGION_LIST)
    site.set(SCRBASE_0, REGION_LIST, delay=hold)
    app = launcher.start_to_main()
    main = app.snapshot().main.hwnd
    click_install(app)
    eventually(lambda: site.requested(SCRBASE_0), "the list asked for")
    asked_at = time.monotonic()
    if how == "frame":
        app.driver.close(main)
    else:
        app.driver.frame_close(main, how)
    assert app.wait_exit(timeout=hold / 2) == 0
    # Until after the download would have come, nothing is written.
    time.sleep(max(0.0, hold + 2 - (time.monotonic() - asked_at)))
    assert files.region_list.read_bytes() == OLD_REGION_LIST


def test_two_trickling_start_downloads_end_within_one_bound(launcher, site):
    """Each would take 100 s; alone, each is given up after 60 s. Taken as
    one wait, both are given up within 60 s of the first box."""
    site.set(VOICE_SERVER_ADDRESS_PATH, b"x" * 100, trickle=1)
    site.set(SOURCE_LIST_PATH, b"y" * 100, trickle=1)
    app = launcher.start()
    box = app.wait_box(timeout=60)
    shown_at = time.monotonic()
    app.answer(box, IDCANCEL)
    app.wait_main(timeout=DOWNLOAD_BOUND * 2 + SLACK)
    waited = time.monotonic() - shown_at
    assert waited < DOWNLOAD_BOUND + SLACK, f"the window came {waited:.0f} s after the box"
    assert app.control(VOICE_SERVER).text == ""
    assert app.control(SOURCE_SELECTOR).items == [CUSTOM_ENTRY]
    close_normally(app)
