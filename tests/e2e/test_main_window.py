"""The main window as a user meets it: its frame, its controls at start,
the two layouts, the source box swap, the credit label and closing."""

import pytest

from e2e_window import CONTROLS
from qv_driver.controls import (BS_MULTILINE, CREDIT, CUSTOM_ENTRY, CUSTOM_SOURCE, FORCE_CLOSE, INSTALL,
                                ROLL_BACK, SOURCE_GROUP, SOURCE_HINT, SOURCE_SELECTOR, UNINSTALL, VOICE_CHAT_CHECK,
                                VOICE_GROUP, VOICE_SERVER)
from qv_driver.screen import dark_rows
from qv_driver.ui import VK_TAB, eventually

# The window's own children from the top of the stacking order down.
TOP_LEVEL_STACKING = [ROLL_BACK, FORCE_CLOSE, VOICE_CHAT_CHECK, CREDIT, UNINSTALL, INSTALL, SOURCE_GROUP,
                      VOICE_GROUP]


@pytest.fixture
def app(launcher):
    started = launcher.start_to_main()
    yield started
    if started.snapshot().running:
        started.driver.close(started.snapshot().main.hwnd)
        started.wait_exit()


def test_window_frame_size_and_place(app):
    snapshot = app.snapshot()
    main = snapshot.main
    assert main.text == "Quorvane"
    screen = main.screen
    assert (screen["width"], screen["height"]) == (372, 160)
    assert screen["left"] == (snapshot.screen["width"] - 372) // 2
    assert screen["top"] == (snapshot.screen["height"] - 160) // 2
    app.screenshot("collapsed")


@pytest.mark.parametrize("row", CONTROLS, ids=[row[0] for row in CONTROLS])
def test_control_at_start(app, row):
    _, control_id, parent, left, top, width, height, text, shown, visible = row
    control = app.control(control_id)
    assert control.parent_id == parent
    place = control.place
    assert place[:3] == (left, top, width)
    if height is not None:
        assert place[3] == height
    if text is not None:
        assert control.text == text
    assert control.own_visible == shown
    assert control.visible == visible
    assert control.enabled


def test_texts_filled_at_start(app, session):
    assert app.control(CUSTOM_SOURCE).text == f"{session.config.site_root}/Quorvane/serverlist.json"
    assert app.control(VOICE_SERVER).text == session.config.voice_server_address
    assert app.control(VOICE_CHAT_CHECK).checked == 0


@pytest.mark.parametrize("control_id", [FORCE_CLOSE, ROLL_BACK], ids=["force_close", "roll_back"])
def test_narrow_buttons_wrap_their_captions(app, control_id):
    # 16 pixels hold one character a line: the caption shows as a column.
    assert app.control(control_id).style & BS_MULTILINE


@pytest.mark.parametrize("control_id", [FORCE_CLOSE, ROLL_BACK], ids=["force_close", "roll_back"])
def test_narrow_buttons_show_their_captions_as_columns(app, control_id):
    button = app.control(control_id)
    screen_shot = app.screen.screenshot(str(app.artefacts / f"narrow-{control_id:#06x}.png"))
    rows = dark_rows(screen_shot, button.screen)
    span = rows[-1] - rows[0] + 1 if rows else 0
    # Four characters one under the other span well over three text lines.
    assert span >= 36, f"the caption's text spans {span} pixel rows"


def test_stacking_order_of_the_window_children(app):
    main = app.snapshot().main
    assert [child.id for child in main.children] == TOP_LEVEL_STACKING
    source_group = main.find(SOURCE_GROUP)
    assert [child.id for child in source_group.children] == [CUSTOM_SOURCE, SOURCE_HINT, SOURCE_SELECTOR]


def test_tab_visits_every_shown_tab_control_once_in_stacking_order(app):
    expected = {ROLL_BACK, FORCE_CLOSE, SOURCE_SELECTOR, VOICE_CHAT_CHECK, UNINSTALL, INSTALL}
    visited = []
    for _ in range(2 * len(expected) + 1):
        app.driver.key(app.pid, VK_TAB)
        app.settle()
        focused = app.snapshot().focused
        visited.append(focused.id if focused is not None else None)
    first_cycle = visited[1:1 + len(expected)]
    assert set(first_cycle) == expected, f"Tab visited {[hex(i) for i in visited if i is not None]}"
    assert visited[1 + len(expected):1 + 2 * len(expected)] == first_cycle, "the second round differs"
    top_level = [i for i in first_cycle if i in TOP_LEVEL_STACKING]
    start = top_level.index(ROLL_BACK)
    rotated = top_level[start:] + top_level[:start]
    assert rotated == [i for i in TOP_LEVEL_STACKING if i in expected]


LAYOUTS = [
    # ticked, window height, both buttons' top, voice group shown
    (1, 241, 176, True),
    (0, 160, 96, False),
]


def test_check_box_switches_the_layouts(app):
    top_at_start = app.snapshot().main.screen["top"]
    for ticked, height, buttons_top, group_shown in LAYOUTS:
        app.click(VOICE_CHAT_CHECK)
        main = app.snapshot().main
        assert main.find(VOICE_CHAT_CHECK).checked == ticked
        assert main.screen["height"] == height
        assert main.screen["width"] == 372
        assert main.screen["top"] == top_at_start
        assert main.find(INSTALL).place[1] == buttons_top
        assert main.find(UNINSTALL).place[1] == buttons_top
        assert main.find(VOICE_GROUP).visible == group_shown
        assert main.find(VOICE_SERVER).visible == group_shown
        app.screenshot("expanded" if ticked else "collapsed-again")


def test_selecting_the_custom_entry_swaps_the_boxes_and_keeps_typed_text(app, session):
    items = app.control(SOURCE_SELECTOR).items
    assert items[-1] == CUSTOM_ENTRY
    custom_index = len(items) - 1
    selector = app.control(SOURCE_SELECTOR).hwnd

    app.driver.select(selector, custom_index)
    app.settle()
    main = app.snapshot().main
    assert main.find(CUSTOM_SOURCE).visible and not main.find(SOURCE_HINT).visible
    assert main.find(CUSTOM_SOURCE).text == f"{session.config.site_root}/Quorvane/serverlist.json"
    app.screenshot("custom-source")

    typed = "https://localhost:1/typed.json"
    app.driver.type(main.find(CUSTOM_SOURCE).hwnd, typed, replace=True)
    app.settle()
    for index, custom_shown in [(1, False), (0, False), (custom_index, True)]:
        app.driver.select(selector, index)
        app.settle()
        main = app.snapshot().main
        assert main.find(CUSTOM_SOURCE).visible == custom_shown
        assert main.find(SOURCE_HINT).visible == (not custom_shown)
    assert main.find(CUSTOM_SOURCE).text == typed


def test_credit_label_opens_the_site_root_on_the_press(app, session):
    before = app.snapshot().main
    credit = before.find(CREDIT)
    app.driver.press(credit.hwnd)
    app.settle()
    assert eventually(session.opened_addresses, "the site root to open") == [session.config.site_root]
    opened = app.snapshot()
    app.driver.release(credit.hwnd)
    app.settle()
    after = app.snapshot().main
    assert after.screen == before.screen
    assert not opened.boxes
    assert session.opened_addresses() == [session.config.site_root]


def test_closing_the_window_ends_the_program_with_exit_code_0(launcher):
    app = launcher.start_to_main()
    app.driver.close(app.snapshot().main.hwnd)
    assert app.wait_exit() == 0
