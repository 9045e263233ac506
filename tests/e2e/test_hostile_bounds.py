"""Hostile input, end to end, third round: a region list counts only once it
has come whole, every download ends within its bound of 60 s whatever the
server does, the boxes that show a site's text stay on a 1024x768 screen
with their buttons, and a box never keeps quiet about a change the program
made."""

import time

import pytest

from e2e_boxes import (ANNOUNCEMENT_TITLE, CUT_SHORT, EMPTY_DOWNLOAD, NEW_VERSION_TAIL, NEW_VERSION_TITLE,
                       VOICE_SERVER_CHANGED, plain_success, seen, success)
from e2e_data import (ANNOUNCEMENT_PATH, OLD_REGION_LIST, OLD_SERVER, REGION_LIST, SCRBASE_0, VERSION_PATH,
                      VOICE_SERVER, config_with)
from e2e_steps import (choose_custom_source, close_normally, expect_install_idle, install_and_wait_result,
                       start_voice_chat_install, wait_for_a_box)
from qv_driver.controls import INSTALL, VOICE_SERVER as VOICE_SERVER_BOX
from qv_driver.ui import IDCANCEL, IDNO, IDOK, IDYES
from site_server import SiteServer

# The bound on a whole download, and what the test adds to it for starting
# the wait and for the driver's looks at a program that is busy meanwhile.
DOWNLOAD_BOUND = 60
WAIT_BEYOND_THE_BOUND = 30

# A list whose connection drops after its first region: nothing but the
# list's own shape tells that it is not all there.
CUT_AT = REGION_LIST.index(b'"PingServer"') + len(b'"Ping')


def expect_old_list_and_idle(app, files, box, icon_seen=True):
    # An icon is told by its pixels, which a window lying on the box hides.
    assert seen(box)[:None if icon_seen else 2] == EMPTY_DOWNLOAD[:None if icon_seen else 2]
    app.answer(box, IDOK)
    assert files.region_list.read_bytes() == OLD_REGION_LIST
    expect_install_idle(app)


def test_chunked_list_cut_off_by_a_close_is_no_download(launcher, site, files):
    files.put(files.region_list, OLD_REGION_LIST)
    site.set(SCRBASE_0, REGION_LIST, length="chunked", cut=CUT_AT)
    app = launcher.start_to_main()
    box = install_and_wait_result(app)
    expect_old_list_and_idle(app, files, box)
    assert [r.path for r in site.requested(SCRBASE_0)] == [SCRBASE_0]
    close_normally(app)


def test_redirect_loop_ends_after_ten_redirects(launcher, certificates, servers, files):
    loop = SiteServer(routes=[{"path": "/loop.json", "redirect": "/loop.json"}], tls_dir=str(certificates))
    servers.append(loop)
    files.put(files.region_list, OLD_REGION_LIST)
    app = launcher.start_to_main()
    choose_custom_source(app, loop.url("/loop.json"))
    box = install_and_wait_result(app, timeout=DOWNLOAD_BOUND + WAIT_BEYOND_THE_BOUND)
    assert len(loop.requested("/loop.json")) == 11, "the first request and ten redirects followed"
    expect_old_list_and_idle(app, files, box)
    close_normally(app)


# A Location far longer than any address a site needs is refused like any
# bad redirect, the same way each time, the player's list kept byte for
# byte; the same redirect with a short Location is followed.
# name, letters after the Location's "/far/", whether the list is installed
LOCATION_CASES = [("short", 10, True), ("6000_characters", 6000, False), ("100000_characters", 100000, False)]


@pytest.mark.parametrize("name, filler, followed", LOCATION_CASES, ids=[case[0] for case in LOCATION_CASES])
def test_a_redirect_too_long_to_follow_is_refused_every_time(launcher, site, files, name, filler, followed):
    files.put(files.region_list, OLD_REGION_LIST)
    site.set("/far/" + "a" * filler, REGION_LIST)
    site.set(SCRBASE_0, b"", status=302, redirect="/far/", redirect_filler=filler)
    app = launcher.start_to_main()
    for _ in range(1 if followed else 3):
        box = install_and_wait_result(app, timeout=DOWNLOAD_BOUND + WAIT_BEYOND_THE_BOUND)
        if followed:
            assert seen(box) == plain_success(REGION_LIST)
            app.answer(box, IDOK)
        else:
            expect_old_list_and_idle(app, files, box)
    assert len([r for r in site.requested() if r.path.startswith("/far/")]) == (1 if followed else 0)
    close_normally(app)


# A server's raw UTF-8 in a Location names the file its percent-encoded
# form names, as browsers read it.
def test_a_redirect_with_raw_utf8_reaches_the_file_it_names(launcher, site, files):
    site.set("/%E5%88%97%E8%A1%A8.json", REGION_LIST)
    site.set(SCRBASE_0, b"", status=302, redirect="/列表.json".encode("utf-8").decode("latin-1"))
    app = launcher.start_to_main()
    box = install_and_wait_result(app)
    assert seen(box) == plain_success(REGION_LIST)
    app.answer(box, IDOK)
    assert files.region_list.read_bytes() == REGION_LIST
    close_normally(app)


# Servers that hold a download without end. They run side by side, one
# program each, so that the suite waits out the bound once, not once a case.
# name, the holding server's route (None: its silent listener)
HOLDING_CASES = [
    ("tls_never_starts", None),
    ("head_never_ends", {"path": "/endless-head.json", "endless_headers": 1}),
    ("chunked_list_stalls_half_way", {"path": "/stalled.json", "body": REGION_LIST, "length": "chunked", "cut": CUT_AT,
                                      "cut_by": "stall"}),
]


def test_servers_that_hold_a_download_end_within_the_bound(launcher, certificates, servers, files):
    holding = SiteServer(routes=[route for _, route in HOLDING_CASES if route],
                         tls_dir=str(certificates), listeners=[("https", 0), ("silent", 0)])
    servers.append(holding)
    files.put(files.region_list, OLD_REGION_LIST)
    apps = []
    for name, route in HOLDING_CASES:
        app = launcher.start_to_main()
        choose_custom_source(app, holding.url(route["path"], listener="https") if route else
                             f"https://localhost:{holding.ports['silent']}/list.json")
        apps.append((name, app))
    # The windows lie on one another, so a pointer's click would reach the
    # top one only, and a box's icon may be hidden under another program's
    # window. Each button is found first, then pressed by message.
    buttons = [(name, app, app.control(INSTALL).hwnd) for name, app in apps]
    clicked = {}
    for name, app, button in buttons:
        app.driver.press_button(button)
        clicked[name] = time.monotonic()
    for name, app in apps:
        left = DOWNLOAD_BOUND + WAIT_BEYOND_THE_BOUND - (time.monotonic() - clicked[name])
        box = wait_for_a_box(app, max(left, 1.0)).boxes[0]
        print(f"{name}: the box came {time.monotonic() - clicked[name]:.0f} s after the click")
        expect_old_list_and_idle(app, files, box, icon_seen=False)
    # Each server was reached and held the download as the case says.
    assert holding.connections("silent") >= 1
    for name, route in HOLDING_CASES:
        if route:
            assert len(holding.requested(route["path"])) == 1, name
    for _, app in apps:
        close_normally(app)


# --- boxes with a site's text on a 1024x768 screen ---------------------------

def numbered_lines(count, line):
    return "\r\n".join(line.format(i) for i in range(1, count + 1))


def assert_on_screen(box, screen):
    """The box and each of its buttons lie wholly on the screen."""
    for what, place in [("the box", box.screen)] + [
            (f"button {child.id}", child.screen) for child in box.children if child.record["class"].lower() == "button"]:
        assert (place["left"] >= 0 and place["top"] >= 0 and place["left"] + place["width"] <= screen["width"]
                and place["top"] + place["height"] <= screen["height"]), f"{what} at {place} on a screen of {screen}"


def expect_start_and_cut(body, text):
    assert body.endswith(CUT_SHORT), body[-200:]
    assert text.startswith(body[:-len(CUT_SHORT)]), body[:200]


# name, route, text served there (GBK), the box it makes first
LONG_TEXT_CASES = [
    ("announcement_of_60_lines", ANNOUNCEMENT_PATH, numbered_lines(60, "第{}行：今晚十点维护服务器"), ANNOUNCEMENT_TITLE),
    ("announcement_of_200_lines", ANNOUNCEMENT_PATH, numbered_lines(200, "第{}行：今晚十点维护服务器"),
     ANNOUNCEMENT_TITLE),
    ("version_file_of_60_lines", VERSION_PATH, numbered_lines(60, "<p>请先登录网络 {}</p>"), NEW_VERSION_TITLE),
]


@pytest.mark.parametrize("name, path, text, title", LONG_TEXT_CASES, ids=[case[0] for case in LONG_TEXT_CASES])
def test_box_of_a_long_site_text_stays_on_the_screen(launcher, site, name, path, text, title):
    site.set(path, text.encode("gbk"))
    app = launcher.start()
    shown = app.wait_for(lambda s: s.boxes, "the first box", 60)
    box = shown.boxes[0]
    app.screen.screenshot(str(app.artefacts / f"long-text-box-{name}.png"))
    assert box.title == title
    assert_on_screen(box, shown.screen)
    if title == ANNOUNCEMENT_TITLE:
        assert sorted(box.button_ids) == [IDOK, IDCANCEL]
        expect_start_and_cut(box.body, text)
        app.answer(box, IDCANCEL)
    else:
        assert sorted(box.button_ids) == [IDYES, IDNO]
        latest = box.body.split("最新版本：", 1)[1]
        assert latest.endswith(NEW_VERSION_TAIL)
        expect_start_and_cut(latest[:-len(NEW_VERSION_TAIL)], text)
        app.answer(box, IDNO)
        app.answer(app.wait_box(), IDCANCEL)
    app.wait_main(timeout=60)
    close_normally(app)


# --- boxes that tell all -----------------------------------------------------

def test_voice_patch_then_a_404_list_says_the_server_was_changed(launcher, site, config, files):
    files.put(files.config, config_with(OLD_SERVER))
    files.put(files.region_list, OLD_REGION_LIST)
    site.set(SCRBASE_0, b"<html><body>404 Not Found</body></html>", status=404)
    app = start_voice_chat_install(launcher)
    box = wait_for_a_box(app, 60).boxes[0]
    voice_box_text = app.control(VOICE_SERVER_BOX).text
    assert voice_box_text == config.voice_server_address
    title, text, icon = EMPTY_DOWNLOAD
    assert seen(box) == (title, text + VOICE_SERVER_CHANGED + voice_box_text, icon)
    app.answer(box, IDOK)
    # The change the box tells of is there; the list is the player's own.
    assert files.config.read_bytes() == config_with(VOICE_SERVER)
    assert files.region_list.read_bytes() == OLD_REGION_LIST
    close_normally(app)


def test_list_with_a_nul_is_written_whole_and_shown_cut(launcher, site, files):
    body = b'{"a":1}\x00' + b"x" * 1000
    site.set(SCRBASE_0, body)
    app = launcher.start_to_main()
    box = install_and_wait_result(app)
    assert seen(box) == success('{"a":1}' + CUT_SHORT)
    app.answer(box, IDOK)
    assert files.region_list.read_bytes() == body
    close_normally(app)
