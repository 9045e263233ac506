// Every message box the program shows: its Chinese title and text, and its
// kind. Boxes whose text is built from what came from the site keep their
// fixed pieces here.
#pragma once

#include "host/host.h"

namespace qv::boxes {

struct Box {
    const char* title;
    const char* text;
    BoxKind kind;
};

inline Answer show(Host& host, const Box& box) { return host.message_box(box.text, box.kind, box.title); }

// Start-up.
inline constexpr Box kNetworkError{"网络错误！", "未能从服务器获得版本信息，请检查网络是否畅通。", BoxKind::kError};
inline constexpr const char kNewVersionTitle[] = "发现新版本：";
inline constexpr const char kNewVersionHead[] = "发现新版本！\r\n当前版本：";
inline constexpr const char kNewVersionLatest[] = "\r\n最新版本：";
inline constexpr const char kNewVersionQuestion[] = "\r\n是否前往下载新版本安装器？";
inline constexpr const char kAnnouncementTitle[] = "公告";

// Install.
inline constexpr Box kEmptyDownload{
    "错误！", "未能获取安装源内的私服列表，请重试，若多次无法获取请检查安装源的可用性。", BoxKind::kError};
inline constexpr Box kWriteFailure{"安装结果：", "安装失败，请重试。若再次失败请检查文件权限或寻求帮助！",
                                   BoxKind::kError};
inline constexpr const char kInstallResultTitle[] = "安装结果：";
inline constexpr const char kInstallSucceeded[] = "安装成功!";
inline constexpr const char kVoiceServerChanged[] = "\r\n\r\nBetterCrewLink服务器地址已更改为：";
inline constexpr const char kContentHeading[] = "\r\n\r\n安装内容（中文可能会变成乱码，正常现象）:\r\n\r\n";

// A text from the site goes into a box only as far as the box stays on a
// 1024x768 screen. Wine's message box, the narrowest we know, wraps at 176
// dialog units (about 243 pixels): a row holds 22 columns of the widest
// characters. Where it finds no break it widens the box instead, so a longer
// line is carried on in a line of its own after 80 columns, which still fit.
// A byte below 0x80 is one column, a character of two or four bytes two,
// and a tab runs to the next multiple of eight. Rows and carries fall where
// characters end (host/text.h), never inside one.
inline constexpr int kBoxRowColumns = 22;
inline constexpr int kBoxLineColumns = 80;
// A region list, an announcement or a version text: with the few fixed rows
// of its box around it, the box and its buttons still fit the screen.
inline constexpr int kShownContentRows = 30;
inline constexpr int kShownAddressRows = 3;
// The line that ends a text the box shows cut short.
inline constexpr const char kCutShort[] = "……";

// The text as a box shows it: whole when it takes at most `max_rows` rows,
// otherwise cut at a character boundary where the rows run out and followed
// by a line kCutShort.
Text shown_in_box(const Text& text, int max_rows);
// The bytes' text (up to their first NUL) as a box shows it, marked cut
// short as well when bytes follow that NUL: the box must not pass off the
// start of a list as all of it.
Text shown_in_box(const ByteBuffer& bytes, int max_rows);

// The voice-chat patch. Its title has an ASCII exclamation mark, unlike Install's.
inline constexpr Box kMissingConfig{
    "错误!", "您尚未安装BetterCrewLink,请安装BetterCrewLink并运行一次后再尝试安装BetterCrewLink私服！",
    BoxKind::kError};
inline constexpr Box kPatchFailure{
    "错误!", "未能更改BetterCrewLink服务器地址，配置文件未被修改。请检查网络和BetterCrewLink设置后重试。",
    BoxKind::kError};

// Uninstall. Success carries the exclamation icon, as Install's success does:
// both report a change made to the game's files.
inline constexpr Box kUninstalled{"卸载结果：", "卸载成功。", BoxKind::kExclamation};
inline constexpr Box kUninstallFailed{"卸载结果：", "卸载失败，请重试并检查权限或未曾安装。", BoxKind::kError};

}  // namespace qv::boxes
