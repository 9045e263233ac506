// The main window's texts, and what each control shows when the window is
// created, before the start-up services run. The window (app/) speaks to
// the system in UTF-16; the handlers and the host's other users in GB18030:
// each text is written once here, in both forms.
#pragma once

#include "host/text.h"
#include "product/controls.h"
#include "product/layouts.h"
#include "product/site.h"

namespace qv {

struct WindowText {
    const char* text;     // GB18030; null for none
    const wchar_t* wide;  // the same text as the system takes it (UTF-16 on Windows); null for none
};

// Both forms of one literal, so that they cannot differ.
#define QV_WINDOW_TEXT(literal) ::qv::WindowText{literal, L"" literal}

namespace window_text {
inline constexpr WindowText kTitle = QV_WINDOW_TEXT("Quorvane");
inline constexpr WindowText kInstall = QV_WINDOW_TEXT("安装");
// Install's caption while it runs.
inline constexpr WindowText kInstallBusy = QV_WINDOW_TEXT("安装中...");
inline constexpr WindowText kUninstall = QV_WINDOW_TEXT("卸载");
inline constexpr WindowText kForceClose = QV_WINDOW_TEXT("强关游戏");
inline constexpr WindowText kRollBack = QV_WINDOW_TEXT("回退数据");
inline constexpr WindowText kVoiceChat = QV_WINDOW_TEXT("同时安装BetterCrewLink社区服");
inline constexpr WindowText kCredit = QV_WINDOW_TEXT("By:Kestrimo");
inline constexpr WindowText kSourceGroup = QV_WINDOW_TEXT("安装源:");
inline constexpr WindowText kVoiceServerGroup = QV_WINDOW_TEXT("服务器地址:");
inline constexpr WindowText kSourceHint = QV_WINDOW_TEXT("请选择您要安装的服务器列表源");
// The voice-server box's text until the site names the community server:
// BetterCrewLink's own public server.
inline constexpr WindowText kPublicVoiceServer = QV_WINDOW_TEXT("https://bettercrewl.ink");
}  // namespace window_text

// The custom-source box's text at start: the maker site's own region list.
inline Text default_custom_source() { return site_address(site_path::kDefaultCustomSource); }

// A control as the window is created: its text (the custom-source box's is
// default_custom_source()) and whether it is shown. The layout is the
// collapsed one, and with nothing selected the source hint stands where the
// custom-source box would.
struct ControlAtStart {
    ControlId control;
    WindowText text;
    bool shown;
};

inline constexpr ControlAtStart kControlsAtStart[] = {
    {control::kRollBackButton, window_text::kRollBack, true},
    {control::kForceCloseButton, window_text::kForceClose, true},
    {control::kVoiceChatCheckBox, window_text::kVoiceChat, true},
    {control::kCreditLabel, window_text::kCredit, true},
    {control::kUninstallButton, window_text::kUninstall, true},
    {control::kInstallButton, window_text::kInstall, true},
    {control::kSourceGroupBox, window_text::kSourceGroup, true},
    {control::kVoiceServerGroupBox, window_text::kVoiceServerGroup, kCollapsedLayout.voice_server_group_visible},
    {control::kCustomSourceBox, {}, false},
    {control::kSourceHintLabel, window_text::kSourceHint, true},
    {control::kSourceSelector, {}, true},
    {control::kVoiceServerBox, window_text::kPublicVoiceServer, true},
};

}  // namespace qv
