"""What a player does with the program, as the end-to-end tests do it
through the driver: clicks, typing, and the boxes that answer them."""

import time

from e2e_boxes import seen, success
from e2e_data import BCL_CONFIG, REGION_LIST, VOICE_SERVER
from qv_driver.controls import CUSTOM_ENTRY, CUSTOM_SOURCE, INSTALL, SOURCE_SELECTOR, UNINSTALL, VOICE_CHAT_CHECK
from qv_driver.driver import DriverError
from qv_driver.ui import IDOK


def click_install(app):
    # No settle: the handler runs until its box, and the box is what is waited for.
    app.driver.click(app.control(INSTALL).hwnd)


def expect_box(app, expected, timeout=60):
    box = app.wait_box(timeout=timeout)
    assert seen(box) == expected
    return box


def close_normally(app):
    """Answers nothing more: the window is closed and the program must end
    with exit code 0, which a crash or a hang would not give."""
    snapshot = app.wait_for(lambda s: s.main is not None and not s.boxes, "the main window without boxes")
    app.driver.close(snapshot.main.hwnd)
    assert app.wait_exit() == 0


def choose_custom_source(app, address):
    selector = app.control(SOURCE_SELECTOR)
    app.driver.select(selector.hwnd, selector.items.index(CUSTOM_ENTRY))
    app.settle()
    app.driver.type(app.control(CUSTOM_SOURCE).hwnd, address, replace=True)
    app.settle()


def wait_for_a_box(app, timeout):
    """The first look at the program's windows that finds a box, within
    `timeout` seconds whatever the looks meet on the way."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return app.drawn(app.wait_for(lambda s: s.boxes, "a message box", max(1.0, deadline - time.monotonic())))
        except DriverError:
            if time.monotonic() > deadline:
                raise


def install_and_wait_result(app, timeout=60):
    """Clicks Install and waits for its box."""
    click_install(app)
    return wait_for_a_box(app, timeout).boxes[0]


def expect_install_idle(app):
    install = app.control(INSTALL)
    assert (install.text, install.enabled) == ("安装", True), "the Install button did not come back"


def install_and_read_boxes(app, count):
    """Clicks Install and answers the boxes it shows, one after the other."""
    app.click(INSTALL)
    results = []
    for _ in range(count):
        box = app.wait_box(timeout=60)
        results.append(seen(box))
        app.answer(box, IDOK)
    app.settle()
    expect_install_idle(app)
    return results


def install_and_read_box(app):
    return install_and_read_boxes(app, 1)[0]


def uninstall_and_read_box(app):
    app.click(UNINSTALL)
    box = app.wait_box(timeout=60)
    result = seen(box)
    app.answer(box, IDOK)
    app.settle()
    return result


def tick_voice_chat(app):
    app.click(VOICE_CHAT_CHECK)
    assert app.control(VOICE_CHAT_CHECK).checked == 1


def start_voice_chat_install(launcher):
    app = launcher.start_to_main()
    app.click(VOICE_CHAT_CHECK)
    click_install(app)
    return app


def install_with_the_voice_patch(app, files, voice_server_address):
    """Install with the box ticked over BetterCrewLink's usual config: the
    config names the community server, the list is in, and the box says both."""
    files.put(files.config, BCL_CONFIG)
    tick_voice_chat(app)
    assert install_and_read_box(app) == success(REGION_LIST.decode("utf-8"), voice_server_address)
    assert files.config.read_bytes() == BCL_CONFIG.replace(b"https://bettercrewl.ink", VOICE_SERVER)
    assert files.region_list.read_bytes() == REGION_LIST
