#!/usr/bin/python3
"""The run command's unattended run: starts a Windows program through the
driver on the session's display, and meets its start as a cautious user
would. Every message box is captured and answered (No to an offer, Cancel
where it can be cancelled, OK to an error); the main window is captured
once it stands alone and then closed from its frame. Prints what it saved,
and exits with the program's exit code as Wine reports it (0 to 255).

  unattended.py --driver QV_DRIVER_EXE --program PROGRAM --shots FOLDER
"""

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from qv_driver.driver import Driver, DriverError  # noqa: E402
from qv_driver.screen import Screen  # noqa: E402
from qv_driver.ui import IDCANCEL, IDNO, IDOK, App, TimedOut  # noqa: E402
from qv_driver.wine import wine_path  # noqa: E402

STARTUP_SECONDS = 180  # Wine's first start in a new prefix is slow
CLOSE_SECONDS = 30
SETTLE_MS = 10000


def say(message):
    print(f"run: {message}", file=sys.stderr, flush=True)


def cautious_answer(box):
    """No where the box offers a choice, Cancel where it can be cancelled
    (the announcement's Cancel closes no game), else OK."""
    for button_id in (IDNO, IDCANCEL, IDOK):
        if button_id in box.button_ids:
            return button_id
    return box.button_ids[0] if box.button_ids else IDCANCEL


def capture(app, window, file_name):
    """A picture of the window as it stands on the screen, once it has
    handled what it was sent, paint included."""
    app.driver.settle(window.hwnd, SETTLE_MS)
    try:
        path = app.screen.screenshot(str(app.artefacts / file_name), window.screen)
    except (subprocess.SubprocessError, OSError) as error:
        say(f"could not capture {window.text} ({error})")
        return
    say(f"screenshot: {path} ({window.text})")


def meet_the_start(app):
    """Answers the boxes until the main window stands alone, then captures
    and closes it; True once it is closed, False when the program ended or
    the time ran out first."""
    deadline = time.monotonic() + STARTUP_SECONDS
    captured = set()
    while True:
        snapshot = app.snapshot()
        if not snapshot.running:
            return False
        if time.monotonic() > deadline:
            say(f"no main window after {STARTUP_SECONDS} s")
            return False
        if snapshot.boxes:
            box = snapshot.boxes[0]
            if box.hwnd not in captured:
                captured.add(box.hwnd)
                capture(app, box, f"box-{len(captured)}.png")
            try:
                app.driver.answer(app.pid, cautious_answer(box))
            except DriverError as error:
                say(f"the box {box.title!r} was not answered ({error})")
        elif snapshot.main is not None and snapshot.main.visible:
            capture(app, snapshot.main, "main.png")
            app.driver.close(snapshot.main.hwnd)
            return True
        else:
            time.sleep(0.1)


def clear(shots):
    """The folder made ready, without the pictures of an earlier run."""
    shots.mkdir(parents=True, exist_ok=True)
    for old in [*shots.glob("box-*.png"), shots / "main.png"]:
        old.unlink(missing_ok=True)


def run(driver_exe, program, shots):
    """The program's exit code, after its start was met."""
    clear(shots)
    driver = Driver(dict(os.environ), driver_exe)
    try:
        pid = driver.start(f'"{wine_path(program)}"')
        app = App(driver, pid, Screen(), shots)
        if meet_the_start(app):
            try:
                return app.wait_exit(CLOSE_SECONDS) & 0xFF
            except TimedOut:
                say(f"the program did not end within {CLOSE_SECONDS} s of its window's closing; ending it")
        # Whatever still runs now is stuck: it is ended, and its exit code is
        # the one it is ended with.
        return driver.kill(pid) & 0xFF
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--shots", required=True, type=Path)
    args = parser.parse_args()
    try:
        status = run(args.driver, args.program, args.shots)
    except (DriverError, TimedOut, RuntimeError, OSError, subprocess.SubprocessError) as error:
        say(f"could not drive {os.path.basename(args.program)}: {error}")
        return 1
    except KeyboardInterrupt:
        return 130
    say(f"screenshots in {args.shots}")
    say(f"{os.path.basename(args.program)} exited with code {status}")
    return status


if __name__ == "__main__":
    sys.exit(main())
