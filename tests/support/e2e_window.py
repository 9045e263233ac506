"""The main window as a player meets it at start, in every locale: each
control's place at 96 DPI, its text and whether it shows."""

from e2e_data import SOURCE_NAMES
from qv_driver.controls import (CREDIT, CUSTOM_SOURCE, FORCE_CLOSE, INSTALL, ROLL_BACK, SOURCE_GROUP, SOURCE_HINT,
                                SOURCE_SELECTOR, UNINSTALL, VOICE_CHAT_CHECK, VOICE_GROUP, VOICE_SERVER, WINDOW)

# role, ID, parent, left, top, width, height (None: the system's), text
# (None: checked elsewhere), shown at start (own visibility), effectively visible
CONTROLS = [
    ("install", INSTALL, WINDOW, 40, 96, 112, 32, "安装", True, True),
    ("uninstall", UNINSTALL, WINDOW, 200, 96, 112, 32, "卸载", True, True),
    ("force_close", FORCE_CLOSE, WINDOW, 352, 16, 16, 56, "强关游戏", True, True),
    ("roll_back", ROLL_BACK, WINDOW, 352, 72, 16, 56, "回退数据", True, True),
    ("check_box", VOICE_CHAT_CHECK, WINDOW, 96, 80, 192, 16, "同时安装BetterCrewLink社区服", True, True),
    ("credit", CREDIT, WINDOW, 297, 3, 71, 16, "By:Kestrimo", True, True),
    ("source_group", SOURCE_GROUP, WINDOW, 8, 8, 344, 72, "安装源:", True, True),
    ("selector", SOURCE_SELECTOR, SOURCE_GROUP, 16, 16, 312, None, SOURCE_NAMES[0], True, True),
    ("custom_box", CUSTOM_SOURCE, SOURCE_GROUP, 16, 40, 312, 24, None, False, False),
    ("hint", SOURCE_HINT, SOURCE_GROUP, 16, 40, 312, 24, "请选择您要安装的服务器列表源", True, True),
    ("voice_group", VOICE_GROUP, WINDOW, 8, 96, 344, 72, "服务器地址:", False, False),
    ("voice_box", VOICE_SERVER, VOICE_GROUP, 16, 24, 312, 32, None, True, False),
]

