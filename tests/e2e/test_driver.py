"""The driver's timed waits, on which the Wine benchmarks' start-up and
Install figures rest: each tells the moment it saw what it waited for, in
milliseconds since the program's process was made."""

import time

import pytest

from qv_e2e.controls import INSTALL
from qv_e2e.driver import DriverError
from qv_e2e.ui import IDCANCEL, IDOK

TITLE = "Quorvane"
LIMIT_MS = 60000


def test_timed_waits_see_what_the_window_lists_show_in_order_and_within_the_time_waited(launcher):
    before = time.monotonic()
    app = launcher.start()
    first, answered, shown = app.driver.timed_start(app.pid, TITLE, IDCANCEL, LIMIT_MS)
    waited_ms = (time.monotonic() - before) * 1000
    assert first["box"] != 0 and answered["box"] == first["box"], "the announcement was not the box answered"
    snapshot = app.snapshot()
    assert not snapshot.boxes and shown["window"] == snapshot.main.hwnd
    # The process was made after `before`, and each moment was read before
    # its reply was sent.
    assert 0 < first["ms"] <= answered["ms"] <= shown["ms"] <= waited_ms

    clicked, result = app.driver.timed_click(app.pid, shown["window"], INSTALL, LIMIT_MS)
    box = app.snapshot().boxes[0]
    assert (result["box"], box.title) == (box.hwnd, "安装结果：")
    assert shown["ms"] < clicked["ms"] < result["ms"]
    app.driver.answer(app.pid, IDOK)
    assert not app.snapshot().boxes


def test_timed_waits_end_with_the_reason_when_what_they_wait_for_cannot_come(launcher):
    app = launcher.start_to_main()
    with pytest.raises(DriverError, match="no message box is shown"):
        app.driver.answer(app.pid, IDOK)
    with pytest.raises(DriverError, match="not shown within the time-out"):
        app.driver.wait_for(app.pid, "box", 300)
    app.driver.close(app.snapshot().main.hwnd)
    app.wait_exit()
    with pytest.raises(DriverError, match="the program ended first"):
        app.driver.wait_for(app.pid, "window", LIMIT_MS, TITLE)
