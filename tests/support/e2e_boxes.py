"""Every box the program shows, as a player reads it: title, text and icon.
The suite keeps its own copy of each text, apart from the program's on
purpose: a text changed by mistake in the program then fails here instead
of changing on both sides."""

INSTALL_RESULT_TITLE = "安装结果："
INSTALL_SUCCEEDED = "安装成功!"
CONTENT_HEADING = "\r\n\r\n安装内容（中文可能会变成乱码，正常现象）:\r\n\r\n"
PLAIN_SUCCESS_HEAD = INSTALL_SUCCEEDED + CONTENT_HEADING
# What a box adds once the voice patch has changed the server, before the
# address it now names.
VOICE_SERVER_CHANGED = "\r\n\r\nBetterCrewLink服务器地址已更改为："
# The line that ends a text a box shows cut short.
CUT_SHORT = "\r\n……"

ANNOUNCEMENT_TITLE = "公告"
NEW_VERSION_TITLE = "发现新版本："
NEW_VERSION_HEAD = "发现新版本！\r\n当前版本：{}\r\n最新版本："
NEW_VERSION_TAIL = "\r\n是否前往下载新版本安装器？"

NETWORK_ERROR = ("网络错误！", "未能从服务器获得版本信息，请检查网络是否畅通。", "error")
EMPTY_DOWNLOAD = ("错误！", "未能获取安装源内的私服列表，请重试，若多次无法获取请检查安装源的可用性。", "error")
WRITE_FAILURE = (INSTALL_RESULT_TITLE, "安装失败，请重试。若再次失败请检查文件权限或寻求帮助！", "error")
MISSING_CONFIG = ("错误!", "您尚未安装BetterCrewLink,请安装BetterCrewLink并运行一次后再尝试安装BetterCrewLink私服！",
                  "error")
PATCH_FAILURE = ("错误!", "未能更改BetterCrewLink服务器地址，配置文件未被修改。请检查网络和BetterCrewLink设置后重试。",
                 "error")
UNINSTALLED = ("卸载结果：", "卸载成功。", "exclamation")
UNINSTALL_FAILED = ("卸载结果：", "卸载失败，请重试并检查权限或未曾安装。", "error")


def seen(box):
    """A box on the screen in the shape of the oracles here."""
    return (box.title, box.body, box.icon)


def success(shown_list, voice_server_address=None):
    """Install's success box for a list shown as `shown_list` (the text, as
    the box shows it), after a voice patch to `voice_server_address` if any."""
    head = INSTALL_SUCCEEDED
    if voice_server_address is not None:
        head += VOICE_SERVER_CHANGED + voice_server_address
    return (INSTALL_RESULT_TITLE, head + CONTENT_HEADING + shown_list, "exclamation")


def plain_success(region_bytes):
    """Install's success box for a short UTF-8 list, shown whole."""
    return success(region_bytes.decode("utf-8"))


def new_version(program_version, latest):
    return (NEW_VERSION_TITLE, NEW_VERSION_HEAD.format(program_version) + latest + NEW_VERSION_TAIL, "question")


def announcement(text):
    return (ANNOUNCEMENT_TITLE, text, "information")
