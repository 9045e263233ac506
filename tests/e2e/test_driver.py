"""The driver's timed waits, on which the Wine benchmarks' start-up and
Install figures rest: each tells the moment it saw what it waited for, in
milliseconds since the program's process was made; and its starts, which
outlast Wine's own failures to start a program."""

import shutil
import subprocess
import time

import pytest

from qv_driver.controls import INSTALL
from qv_driver.driver import Driver, DriverError, WineStartWarning
from qv_driver.ui import IDCANCEL, IDOK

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


# Loaded into every Unix process the driver's Wine makes, this ends the
# ones that are to run the doomed program, before Wine has started them, as
# often as its count file says: what Wine's loader does now and then on its
# own.
DOOMED_STARTS = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void end_a_doomed_start(void) {
    const char* doomed = getenv("QV_DOOMED_PROGRAM");
    const char* count_path = getenv("QV_DOOMED_COUNT");
    if (!doomed || !count_path) return;
    char command_line[4096] = {0};
    FILE* own = fopen("/proc/self/cmdline", "rb");
    if (!own) return;
    size_t length = fread(command_line, 1, sizeof command_line - 1, own);
    fclose(own);
    for (size_t i = 0; i < length; ++i) if (!command_line[i]) command_line[i] = ' ';
    if (!strstr(command_line, doomed)) return;
    FILE* count = fopen(count_path, "r+");
    int left = 0;
    if (!count || fscanf(count, "%d", &left) != 1 || left <= 0) { if (count) fclose(count); return; }
    rewind(count);
    fprintf(count, "%d\n", left - 1);
    fclose(count);
    _exit(0);
}
"""


@pytest.fixture(scope="module")
def doomed_starts(tmp_path_factory):
    compiler = shutil.which("cc")
    assert compiler, "no C compiler on PATH: scripts/bootstrap installs g++"
    folder = tmp_path_factory.mktemp("doomed")
    (folder / "doomed.c").write_text(DOOMED_STARTS)
    subprocess.run([compiler, "-shared", "-fPIC", "-o", str(folder / "doomed.so"), str(folder / "doomed.c")],
                   check=True, timeout=120)
    return folder


@pytest.mark.parametrize("ends, started, left", [
    (1, True, 0),
    (2, True, 0),
    # Three starts at most: a loader that always fails is reported.
    (4, False, 1),
])
def test_a_start_wine_ends_before_the_program_ran_is_made_again_and_reported(
        launcher, session, config, doomed_starts, ends, started, left):
    doomed = session.games_folder / "qv-doomed.exe"
    shutil.copy2(config.stand_in_game, doomed)
    count = doomed_starts / "count"
    count.write_text(f"{ends}\n")
    env = dict(session.prefix.env, LD_PRELOAD=str(doomed_starts / "doomed.so"),
               QV_DOOMED_PROGRAM="qv-doomed.exe", QV_DOOMED_COUNT=str(count))
    driver = Driver(env, session.tools["driver"])
    try:
        command_line = f'"{session.prefix.windows_path(doomed)}"'
        if started:
            with pytest.warns(WineStartWarning, match=f"{ends} time"):
                pid = driver.start(command_line)
            assert "qv-doomed.exe" in [entry["name"] for entry in driver.processes() if entry["pid"] == pid]
            driver.kill(pid)
        else:
            with pytest.raises(DriverError, match="CreateProcess failed: 1359"):
                driver.start(command_line)
        assert int(count.read_text()) == left, "the driver did not start the program as often as it should"
    finally:
        driver.quit()
