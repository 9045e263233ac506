"""Install, the voice-chat patch and Uninstall, seen from the game's files
and the boxes the user reads."""

import os
import stat

import pytest

from e2e_boxes import EMPTY_DOWNLOAD, MISSING_CONFIG, PATCH_FAILURE, UNINSTALL_FAILED, UNINSTALLED, plain_success, seen
from e2e_data import BCL_CONFIG, OTHER_REGION_LIST, REGION_LIST, SCRBASE_0, VOICE_SERVER_PATH
from e2e_steps import (install_and_read_box, install_and_read_boxes, install_with_the_voice_patch, tick_voice_chat,
                       uninstall_and_read_box)
from qv_driver.controls import CUSTOM_SOURCE, INSTALL, SOURCE_SELECTOR, UNINSTALL, VOICE_CHAT_CHECK, VOICE_GROUP
from qv_driver.ui import IDOK


@pytest.fixture
def app(launcher):
    return launcher.start_to_main()


@pytest.mark.web_server
def test_install_into_a_profile_where_the_game_never_ran(app, files):
    assert not files.game_data.exists()
    assert install_and_read_box(app) == plain_success(REGION_LIST)
    assert files.region_list.read_bytes() == REGION_LIST


@pytest.mark.web_server
def test_install_replaces_a_read_only_region_list_and_keeps_the_settings(app, files):
    files.game_data.mkdir(parents=True)
    files.region_list.write_bytes(b"old list")
    os.chmod(files.region_list, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    files.settings.write_bytes(b"\x01\x02settings")
    for _ in range(2):
        assert install_and_read_box(app) == plain_success(REGION_LIST)
        assert files.region_list.read_bytes() == REGION_LIST
        assert files.settings.read_bytes() == b"\x01\x02settings"


@pytest.mark.web_server
def test_install_of_the_second_source_fetches_its_numbered_list(app, files, site):
    app.driver.select(app.control(SOURCE_SELECTOR).hwnd, 1)
    app.settle()
    assert install_and_read_box(app) == plain_success(OTHER_REGION_LIST)
    assert files.region_list.read_bytes() == OTHER_REGION_LIST
    assert site.requested("/Quorvane/scrbase/1.json")


@pytest.mark.web_server
def test_missing_source_shows_the_empty_download_box(app, files, site):
    site.remove(SCRBASE_0)  # the site answers 404 with an error page
    assert install_and_read_box(app) == EMPTY_DOWNLOAD
    assert not files.region_list.exists()


@pytest.mark.web_server
def test_custom_source_is_fetched_from_the_typed_address(app, files, site, config):
    custom_list = b'{"Regions":[{"Name":"typed"}]}'
    site.set("/custom/typed.json", custom_list)
    items = app.control(SOURCE_SELECTOR).items
    app.driver.select(app.control(SOURCE_SELECTOR).hwnd, len(items) - 1)
    app.settle()
    app.driver.type(app.control(CUSTOM_SOURCE).hwnd, f"{config.site_root}/custom/typed.json", replace=True)
    app.settle()
    assert install_and_read_box(app) == plain_success(custom_list)
    assert files.region_list.read_bytes() == custom_list


@pytest.mark.web_server
def test_voice_chat_install_patches_the_server_url(app, files, config):
    install_with_the_voice_patch(app, files, config.voice_server_address)


def test_voice_chat_install_without_config_collapses_the_window(app, files):
    tick_voice_chat(app)
    assert install_and_read_box(app) == MISSING_CONFIG
    main = app.snapshot().main
    assert main.find(VOICE_CHAT_CHECK).checked == 0
    assert main.screen["height"] == 160
    assert (main.find(INSTALL).place[1], main.find(UNINSTALL).place[1]) == (96, 96)
    assert not main.find(VOICE_GROUP).visible
    assert not files.region_list.exists()


def test_voice_chat_install_with_a_failing_voice_server_leaves_the_config(app, files, site):
    files.put(files.config, BCL_CONFIG)
    site.set(VOICE_SERVER_PATH, b"", status=500)
    tick_voice_chat(app)
    # The failed patch is told, then the region list is installed as usual.
    assert install_and_read_boxes(app, 2) == [PATCH_FAILURE, plain_success(REGION_LIST)]
    assert files.config.read_bytes() == BCL_CONFIG
    assert files.region_list.read_bytes() == REGION_LIST


@pytest.mark.web_server
def test_uninstall_removes_only_the_region_list(app, files):
    assert install_and_read_box(app) == plain_success(REGION_LIST)
    files.settings.write_bytes(b"settings")
    assert uninstall_and_read_box(app) == UNINSTALLED
    assert not files.region_list.exists()
    assert uninstall_and_read_box(app) == UNINSTALL_FAILED
    assert files.settings.read_bytes() == b"settings"
    assert files.game_data.is_dir()


# Install clicked while Uninstall still runs (it starts attrib and pauses):
# the two take effect in the order they were made, each with its own box,
# and the list is installed at the end.
@pytest.mark.web_server
@pytest.mark.parametrize("how", ["posted", "mouse"])
def test_install_clicked_during_uninstall_runs_after_it(app, files, how):
    assert install_and_read_box(app) == plain_success(REGION_LIST)
    main = app.snapshot().main
    if how == "posted":
        app.driver.notify(main.hwnd, UNINSTALL)
        app.driver.notify(main.hwnd, INSTALL)
    else:
        app.driver.click(main.find(UNINSTALL).hwnd)
        app.driver.click(main.find(INSTALL).hwnd)
    boxes = []
    for _ in range(2):
        box = app.wait_box(timeout=60)
        boxes.append(seen(box))
        app.answer(box, IDOK)
    assert boxes == [UNINSTALLED, plain_success(REGION_LIST)]
    assert files.region_list.read_bytes() == REGION_LIST
