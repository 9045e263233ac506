"""Hostile input, end to end: huge, empty, broken and malformed downloads,
servers that stall, cut off or redirect, certificates that must be refused,
and game and BetterCrewLink files that cannot be written. Each case ends in
its one clear box (or, where none is due, in silence), loses nothing, and leaves a
program that still closes normally."""

import gzip
import json

import pytest

from e2e_boxes import (CUT_SHORT, EMPTY_DOWNLOAD, INSTALL_RESULT_TITLE, NETWORK_ERROR, PATCH_FAILURE,
                       PLAIN_SUCCESS_HEAD, WRITE_FAILURE, announcement, plain_success, seen, success)
from e2e_data import (OLD_REGION_LIST, OLD_SERVER, REGION_LIST, SCRBASE_0, SETTINGS, SOURCE_LIST_PATH, VERSION_PATH,
                      VOICE_SERVER, config_with)
from e2e_steps import (choose_custom_source, click_install, close_normally, expect_box, expect_install_idle,
                       install_and_wait_result, start_voice_chat_install, wait_for_a_box)
from qv_driver.controls import CUSTOM_ENTRY, SOURCE_SELECTOR
from file_locker import FileLocker
from qv_driver.ui import IDCANCEL, IDOK
from site_server import SiteServer
from development_ca import server_certificate

MIB = 1024 * 1024
# Beyond http_get's 30-second receive time-out, inside the wait for the box.
STALL_WAIT = 90
# Beyond http_get's 60-second bound on a whole download, well short of the
# time the trickle would take.
TRICKLE_WAIT = 150


# --- region lists from the maker site ---------------------------------------

# A list this size holds a byte that is no UTF-8 near its start; the
# conversion for the box then fails at once, so the box stays short and the
# case is about the download and the write, not the box's layout.
HUGE_REGION_LIST = (b'{"CurrentRegionIdx":0,"Regions":[{"Name":"\xff ' + b"x" * (100 * MIB) +
                    b'"}]}\r\n')

CAPTIVE_PORTAL_PAGE = ('<html><head><meta http-equiv="refresh" content="0; url=http://login.wifi.localhost/">'
                       '</head><body>请先登录网络</body></html>').encode("utf-8")

# name, body served for source 0 with a status of 200, further route options,
# the box's title and text, whether the body ends up in regionInfo.json
# (otherwise the old list stays)
REGION_LIST_CASES = [
    ("100_mib", HUGE_REGION_LIST, {}, success(""), True),
    ("all_nul_bytes", b"\x00" * 4096, {}, EMPTY_DOWNLOAD, False),
    ("nul_first_then_a_list", b"\x00" + REGION_LIST, {}, EMPTY_DOWNLOAD, False),
    ("invalid_utf8", b'{"Regions":[{"Name":"\xff\xfe\xc3\x28 broken"}]}', {}, success(""), True),
    ("gbk_lead_byte_at_the_end", REGION_LIST + b"\x81", {}, success(""), True),
    ("captive_portal_page", CAPTIVE_PORTAL_PAGE, {"content_type": "text/html"}, EMPTY_DOWNLOAD, False),
    # Nothing asks WinINet to decode a body, so it stays compressed.
    ("gzip_encoded_list", gzip.compress(REGION_LIST), {"headers": {"Content-Encoding": "gzip"}}, EMPTY_DOWNLOAD,
     False),
]


@pytest.mark.parametrize("name, body, options, expected, written", REGION_LIST_CASES,
                         ids=[case[0] for case in REGION_LIST_CASES])
def test_region_list_body(launcher, site, files, name, body, options, expected, written):
    files.put(files.region_list, OLD_REGION_LIST)
    files.put(files.settings, SETTINGS)
    site.set(SCRBASE_0, body, **options)
    app = launcher.start_to_main()
    box = install_and_wait_result(app, timeout=180)
    assert seen(box) == expected
    app.answer(box, IDOK)
    assert files.region_list.read_bytes() == (body if written else OLD_REGION_LIST)
    assert files.settings.read_bytes() == SETTINGS
    expect_install_idle(app)
    close_normally(app)


# --- the success box on a 1024x768 screen ----------------------------------

def sixty_regions(**dumps_options):
    """A list of 60 regions, some 17 KB, laid out as json.dumps lays it out
    with these options."""
    regions = [{"$type": "StaticHttpRegionInfo, Assembly-CSharp", "Name": f"社区服务器{i}号",
                "PingServer": f"play{i}.example.com",
                "Servers": [{"Name": "Http-1", "Ip": f"https://play{i}.example.com", "Port": 443, "UseDtls": False,
                             "Players": 0, "ConnectionFailures": 0}],
                "TargetServer": None, "TranslateName": 1003} for i in range(60)]
    text = json.dumps({"CurrentRegionIdx": 0, "Regions": regions}, ensure_ascii=False, **dumps_options)
    return text.replace("\n", "\r\n").encode("utf-8")


# name, the list served; each shows only its start in the box
LONG_LIST_CASES = [
    ("sixty_regions_indented", sixty_regions(indent=2)),
    ("sixty_regions_on_one_line", sixty_regions(separators=(",", ":"))),
    ("sixty_regions_on_one_line_with_blanks", sixty_regions()),
    # Wine widens a box to a run it finds no break in.
    ("one_run_without_a_break", b'{"Name":"' + b"W" * 17000 + b'"}'),
    ("wide_letters_between_blanks", b'{"Name":"' + b"WWWWWWW " * 2000 + b'"}'),
    ("chinese_without_line_breaks", ('{"Name":"' + "服务器" * 3000 + '"}').encode("utf-8")),
    ("100_mib", b'{"Regions":[' + b'{"Name":"x","PingServer":"play.example.com"},\r\n' * (2 * MIB) + b"{}]}"),
]


@pytest.mark.parametrize("name, body", LONG_LIST_CASES, ids=[case[0] for case in LONG_LIST_CASES])
def test_success_box_of_a_long_list_stays_on_the_screen(launcher, site, files, name, body):
    site.set(SCRBASE_0, body)
    app = launcher.start_to_main()
    click_install(app)
    shown = wait_for_a_box(app, 180)
    box, screen = shown.boxes[0], shown.screen
    app.screen.screenshot(str(app.artefacts / f"success-box-{name}.png"))
    assert box.title == INSTALL_RESULT_TITLE
    assert box.body.startswith(PLAIN_SUCCESS_HEAD) and box.body.endswith(CUT_SHORT), box.body[:200]
    # The start of the list, maybe carried on over more lines than its own.
    start = box.body[len(PLAIN_SUCCESS_HEAD):-len(CUT_SHORT)].replace("\r\n", "")
    assert body.decode("utf-8").replace("\r\n", "").startswith(start)
    place = box.screen
    assert (place["left"] >= 0 and place["top"] >= 0 and place["left"] + place["width"] <= screen["width"]
            and place["top"] + place["height"] <= screen["height"]), f"the box at {place} on a screen of {screen}"
    app.answer(box, IDOK)
    assert files.region_list.read_bytes() == body
    close_normally(app)


# --- source lists ---------------------------------------------------------

# name, the first source's name in the list, what the selector shows of it:
# 255 bytes at most, never half a character
LONG_NAME_CASES = [
    ("ascii", "x" * 600, "x" * 255),
    ("chinese", "源" * 600, "源" * 127),
]


@pytest.mark.parametrize("name, source_name, item", LONG_NAME_CASES, ids=[case[0] for case in LONG_NAME_CASES])
def test_source_name_of_600_characters_is_cut_for_the_selector(launcher, site, files, name, source_name, item):
    site.set(SOURCE_LIST_PATH, (source_name + "§乙源").encode("gbk"))
    app = launcher.start_to_main()
    assert app.control(SOURCE_SELECTOR).items == [item, "乙源", CUSTOM_ENTRY]
    box = install_and_wait_result(app)
    assert seen(box) == plain_success(REGION_LIST)
    app.answer(box, IDOK)
    assert [r.path for r in site.requested(SCRBASE_0)] == [SCRBASE_0]
    assert files.region_list.read_bytes() == REGION_LIST
    close_normally(app)


def test_source_list_ending_in_a_gbk_lead_byte_keeps_it_in_the_last_item(launcher, site):
    site.set(SOURCE_LIST_PATH, "甲源§乙源".encode("gbk") + b"\x81")
    app = launcher.start_to_main()
    items = app.control(SOURCE_SELECTOR).items
    assert len(items) == 3 and items[0] == "甲源" and items[2] == CUSTOM_ENTRY
    # The lone lead byte is one character more, however the code page shows it.
    assert items[1].startswith("乙源") and len(items[1]) == len("乙源") + 1
    close_normally(app)


def test_ten_thousand_sources_then_the_custom_entry_and_install_of_item_9999(launcher, site, files):
    names = [f"源{i}" for i in range(10000)]
    site.set(SOURCE_LIST_PATH, "§".join(names).encode("gbk"))
    last_list = b'{"CurrentRegionIdx":0,"Regions":[{"Name":"source 9999"}]}'
    site.set("/Quorvane/scrbase/9999.json", last_list)
    app = launcher.start_to_main()
    selector = app.control(SOURCE_SELECTOR)
    assert selector.items == names + [CUSTOM_ENTRY]
    app.driver.select(selector.hwnd, 9999)
    app.settle()
    box = install_and_wait_result(app)
    assert seen(box) == plain_success(last_list)
    app.answer(box, IDOK)
    assert [r.path for r in site.requested("/Quorvane/scrbase/9999.json")] == ["/Quorvane/scrbase/9999.json"]
    assert files.region_list.read_bytes() == last_list
    close_normally(app)


# --- servers that misbehave, reached through the custom source --------------

REDIRECTED_LIST = b'{"CurrentRegionIdx":0,"Regions":[{"Name":"redirected"}]}'

# name, how the first server answers /list.json (a second one, named by its
# address 127.0.0.1 alone, serves it whole; "redirect" sends the client there),
# expected box, what regionInfo.json holds afterwards, the wait for the box
SERVER_CASES = [
    ("never_answers", {"stall": True}, EMPTY_DOWNLOAD, OLD_REGION_LIST, STALL_WAIT),
    ("closes_mid_body", {"body": REGION_LIST * 64, "cut": len(REGION_LIST) * 32}, EMPTY_DOWNLOAD,
     OLD_REGION_LIST, 60),
    ("redirects_to_another_host", "redirect",
     plain_success(REDIRECTED_LIST), REDIRECTED_LIST, 60),
    ("trickles_a_byte_a_second", {"body": REGION_LIST, "trickle": 1}, EMPTY_DOWNLOAD, OLD_REGION_LIST,
     TRICKLE_WAIT),
]


@pytest.mark.parametrize("name, answer, expected, left, wait", SERVER_CASES, ids=[c[0] for c in SERVER_CASES])
def test_custom_source_server(launcher, certificates, config, servers, files, name, answer, expected, left, wait):
    # Named by its address alone: a certificate whose names include it.
    other_certificate = server_certificate(certificates, config.work / "hostile-certs", "loopback-ip", ["127.0.0.1"])
    other = SiteServer(routes=[{"path": "/list.json", "body": REDIRECTED_LIST}], certificate=other_certificate,
                       hosts=("127.0.0.1",))
    servers.append(other)
    if answer == "redirect":
        answer = {"redirect": other.url("/list.json", host="127.0.0.1")}
    first = SiteServer(routes=[dict(answer, path="/list.json")], tls_dir=str(certificates))
    servers.append(first)
    files.put(files.region_list, OLD_REGION_LIST)
    app = launcher.start_to_main()
    choose_custom_source(app, first.url("/list.json"))
    box = install_and_wait_result(app, timeout=wait)
    assert [r.path for r in first.requested()] == ["/list.json"]
    assert [r.path for r in other.requested()] == (["/list.json"] if name == "redirects_to_another_host" else [])
    assert seen(box) == expected
    app.answer(box, IDOK)
    assert files.region_list.read_bytes() == left
    close_normally(app)


# --- certificates that must be refused ---------------------------------------

CERTIFICATE_CASES = [
    # name, DNS names in the certificate, expired
    ("expired", ["localhost"], True),
    ("for_another_host", ["other.quorvane.test"], False),
]


@pytest.mark.parametrize("name, hosts, expired", CERTIFICATE_CASES, ids=[c[0] for c in CERTIFICATE_CASES])
def test_maker_site_certificate_refused_at_start_up(launcher, site, certificates, config, name, hosts, expired):
    cert, key = server_certificate(certificates, config.work / "hostile-certs", name, hosts, expired)
    with site.presenting(cert, key):
        app = launcher.start()
        app.answer(expect_box(app, NETWORK_ERROR), IDOK)
        empty_announcement = app.wait_box()
        assert seen(empty_announcement) == announcement("")
        app.answer(empty_announcement, IDCANCEL)
        app.wait_main(timeout=60)
        # Nothing came through: the sources are the custom entry alone.
        assert app.control(SOURCE_SELECTOR).items == [CUSTOM_ENTRY]
    assert site.requested(VERSION_PATH) == []
    close_normally(app)


# --- BetterCrewLink's config.json ------------------------------------------


# name, config before, config after the patch
PATCHED_CONFIG_CASES = [
    ("bom", config_with(OLD_SERVER, bom=b"\xef\xbb\xbf"), config_with(VOICE_SERVER, bom=b"\xef\xbb\xbf")),
    ("crlf", config_with(OLD_SERVER, line_end=b"\r\n"), config_with(VOICE_SERVER, line_end=b"\r\n")),
]


@pytest.mark.parametrize("name, before, after", PATCHED_CONFIG_CASES, ids=[c[0] for c in PATCHED_CONFIG_CASES])
def test_config_is_patched_and_every_other_byte_kept(launcher, config, files, name, before, after):
    files.put(files.config, before)
    app = start_voice_chat_install(launcher)
    box = app.wait_box(timeout=60)
    assert seen(box) == success(REGION_LIST.decode("utf-8"), config.voice_server_address)
    app.answer(box, IDOK)
    assert files.config.read_bytes() == after
    assert files.region_list.read_bytes() == REGION_LIST
    close_normally(app)


def expect_patch_failure_then_plain_install(app, files, before):
    """The failure box, the config byte for byte as it was, and the region
    list installed all the same."""
    app.answer(expect_box(app, PATCH_FAILURE), IDOK)
    app.answer(expect_box(app, plain_success(REGION_LIST)), IDOK)
    assert files.config.read_bytes() == before
    assert files.region_list.read_bytes() == REGION_LIST


def test_read_only_config_is_left_unchanged(launcher, files):
    before = config_with(OLD_SERVER)
    files.put(files.config, before)
    files.config.chmod(0o444)  # how Wine keeps the read-only mark
    app = start_voice_chat_install(launcher)
    first = app.wait_box(timeout=60)
    if first.title == INSTALL_RESULT_TITLE and files.config.read_bytes() != before:
        app.answer(first, IDOK)
        close_normally(app)
        pytest.skip("Wine let MoveFileEx replace the read-only config.json (Windows refuses it: access denied); "
                    "the refusal is covered on the fake host")
    expect_patch_failure_then_plain_install(app, files, before)
    close_normally(app)


def test_config_held_open_by_another_process_is_left_unchanged(launcher, files, locker_exe):
    before = config_with(OLD_SERVER)
    files.put(files.config, before)
    FileLocker(launcher, locker_exe, files.config)
    app = start_voice_chat_install(launcher)
    expect_patch_failure_then_plain_install(app, files, before)
    close_normally(app)


# --- regionInfo.json that cannot be written --------------------------------

def test_region_list_held_open_by_another_process(launcher, files, locker_exe):
    files.put(files.region_list, OLD_REGION_LIST)
    files.put(files.settings, SETTINGS)
    FileLocker(launcher, locker_exe, files.region_list)
    app = launcher.start_to_main()
    box = install_and_wait_result(app)
    assert seen(box) == WRITE_FAILURE
    app.answer(box, IDOK)
    assert files.region_list.read_bytes() == OLD_REGION_LIST
    assert files.settings.read_bytes() == SETTINGS
    expect_install_idle(app)
    close_normally(app)
