#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "host/win32/platform_win.h"
#include "host/win32/win32_host.h"
#include "product/identity.h"
#include "product/controls.h"
#include "tests/support/case_name.h"
#include "tests/win32/support.h"

namespace qv {
namespace {

using win32::running_on_wine;

constexpr UINT kProbe = WM_APP + 7;
int probes_dispatched = 0;

LRESULT CALLBACK counting_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kProbe) {
        ++probes_dispatched;
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// A hidden main window shaped like the program's: a button and a check box
// on the window, a combo box and an edit box inside a group box.
class TestWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = &counting_procedure;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.lpszClassName = "QvHostTestWindow";
        RegisterClassA(&window_class);
        main = CreateWindowExA(0, "QvHostTestWindow", "Quorvane", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 120,
                               372, 160, nullptr, nullptr, window_class.hInstance, nullptr);
        ASSERT_NE(main, nullptr);
        button = child(main, "BUTTON", "安装", BS_PUSHBUTTON, 10, 96, 80, 24, control::kInstallButton);
        check_box = child(main, "BUTTON", "语音", BS_AUTOCHECKBOX, 100, 96, 80, 24, control::kVoiceChatCheckBox);
        group = child(main, "BUTTON", "源", BS_GROUPBOX, 5, 5, 350, 80, control::kSourceGroupBox);
        combo = child(group, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 10, 20, 200, 200,
                      control::kSourceSelector);
        edit = child(group, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER, 10, 50, 200, 20, control::kCustomSourceBox);
        host.set_main_window(main);
        probes_dispatched = 0;
        drain();
    }
    void TearDown() override {
        host.set_main_window(nullptr);
        if (main) DestroyWindow(main);
        drain();
    }

    static HWND child(HWND parent, const char* window_class, const char* text, DWORD style, int x, int y, int width,
                      int height, ControlId number) {
        return CreateWindowExA(0, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)),
                               GetModuleHandleA(nullptr), nullptr);
    }
    static void drain() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }

    Win32Host host{program_identity()};
    HWND main = nullptr, button = nullptr, check_box = nullptr, group = nullptr, combo = nullptr, edit = nullptr;
};

using Pause = TestWindow;

TEST_F(Pause, ZeroOrNegativeReturnsAtOnceAndDispatchesNothing) {
    for (int milliseconds : {0, -1, -100000}) {
        PostMessageA(main, kProbe, 0, 0);
        host.pause(milliseconds);
        EXPECT_EQ(probes_dispatched, 0) << milliseconds;
        MSG message;
        EXPECT_TRUE(PeekMessageA(&message, main, kProbe, kProbe, PM_REMOVE)) << milliseconds;
    }
}

// What another thread or process posts (a click's notification among it)
// waits for the main loop, in its order.
TEST_F(Pause, LeavesPostedMessagesQueuedInTheirOrder) {
    PostMessageA(main, kProbe, 1, 0);
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(control::kInstallButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    PostMessageA(main, kProbe, 2, 0);
    const DWORD start = GetTickCount();
    host.pause(100);
    EXPECT_GE(GetTickCount() - start, 100u);
    EXPECT_EQ(probes_dispatched, 0);
    MSG message;
    std::vector<std::pair<UINT, WPARAM>> left;
    while (PeekMessageA(&message, main, 0, 0, PM_REMOVE))
        if (message.message == kProbe || message.message == WM_COMMAND) left.emplace_back(message.message, message.wParam);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {kProbe, 1}, {WM_COMMAND, MAKEWPARAM(control::kInstallButton, BN_CLICKED)}, {kProbe, 2}};
    EXPECT_EQ(left, expected);
}

// What another thread or process sends (as the system's check for a hung
// window does) is answered while the pause waits, not after it.
TEST_F(Pause, AnswersWhatIsSentMeanwhile) {
    const HWND target = main;
    DWORD_PTR result = 0;
    LRESULT answered = 0;
    std::thread sender([&] {
        Sleep(30);
        answered = SendMessageTimeoutA(target, kProbe, 0, 0, SMTO_BLOCK, 1000, &result);
    });
    host.pause(300);
    // Joined without reading the queue: a message sent after the pause was
    // never answered, and the sender gave up.
    sender.join();
    EXPECT_NE(answered, 0);
    EXPECT_EQ(probes_dispatched, 1);
}

TEST_F(Pause, PaintsWhileWaiting) {
    ShowWindow(main, SW_SHOWNOACTIVATE);
    drain();
    InvalidateRect(main, nullptr, TRUE);
    ASSERT_TRUE(GetUpdateRect(main, nullptr, FALSE));
    host.pause(100);
    EXPECT_FALSE(GetUpdateRect(main, nullptr, FALSE)) << "the window was left unpainted";
}

TEST_F(Pause, LeavesTheQuitMessageForTheMainLoop) {
    PostQuitMessage(42);
    host.pause(100);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 42u);
}

struct BoxCase {
    const char* name;
    BoxKind kind;
    UINT message;  // what the "user" does to the box
    WPARAM wparam;
    Answer expected;
};

class MessageBoxAnswers : public TestWindow, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxAnswers, CodeOfTheClosingButton) {
    const BoxCase& c = GetParam();
    ShowWindow(main, SW_SHOWNOACTIVATE);
    bool main_disabled_while_shown = false;
    bool found = false;
    std::thread user([&] {
        HWND box = win32_testing::wait_for_box(GetCurrentProcessId(), "标题");
        found = box != nullptr;
        if (!box) return;
        main_disabled_while_shown = !IsWindowEnabled(main);
        EXPECT_EQ(win32_testing::box_text(box), "正文");
        if (c.message == WM_KEYDOWN) {
            // Esc pressed on the box's focused button.
            HWND focus = GetDlgItem(box, c.kind == BoxKind::kInformationOkCancel ? IDOK : IDYES);
            PostMessageA(focus ? focus : box, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageA(focus ? focus : box, WM_KEYUP, VK_ESCAPE, 0);
        } else {
            PostMessageA(box, c.message, c.wparam, 0);
        }
    });
    const Answer answer = host.message_box("正文", c.kind, "标题");
    user.join();
    ASSERT_TRUE(found);
    if (running_on_wine() && c.message == WM_CLOSE && c.kind == BoxKind::kExclamation && answer == Answer::kCancel) {
        GTEST_SKIP() << "Wine answers IDCANCEL when a box without a Cancel button is closed; Windows answers IDOK";
    }
    EXPECT_EQ(answer, c.expected);
    EXPECT_TRUE(main_disabled_while_shown) << "a task-modal box disables the thread's windows";
    EXPECT_TRUE(IsWindowEnabled(main));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxAnswers,
    ::testing::Values(BoxCase{"error_ok", BoxKind::kError, WM_COMMAND, IDOK, Answer::kOk},
                      BoxCase{"exclamation_closed", BoxKind::kExclamation, WM_CLOSE, 0, Answer::kOk},
                      BoxCase{"question_yes", BoxKind::kQuestionYesNo, WM_COMMAND, IDYES, Answer::kYes},
                      BoxCase{"question_no", BoxKind::kQuestionYesNo, WM_COMMAND, IDNO, Answer::kNo},
                      BoxCase{"information_ok", BoxKind::kInformationOkCancel, WM_COMMAND, IDOK, Answer::kOk},
                      BoxCase{"information_cancel", BoxKind::kInformationOkCancel, WM_COMMAND, IDCANCEL,
                              Answer::kCancel},
                      BoxCase{"information_escape", BoxKind::kInformationOkCancel, WM_KEYDOWN, 0, Answer::kCancel},
                      BoxCase{"information_closed", BoxKind::kInformationOkCancel, WM_CLOSE, 0, Answer::kCancel}),
    qv::testing::CaseName());

using Properties = TestWindow;

TEST_F(Properties, ControlsAreFoundInsideGroupBoxesByTheirId) {
    host.write_property(control::kCustomSourceBox, TextProperty::kContentText,
                        Text("https://localhost/list.json"));
    char text[64] = {};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "https://localhost/list.json");
    EXPECT_EQ(host.read_property(control::kCustomSourceBox, TextProperty::kContentText).str(),
              "https://localhost/list.json");
    // An unknown control: nothing is touched or read.
    EXPECT_EQ(host.read_property(0x9999, TextProperty::kCaption).str(), "");
    host.write_property(0x9999, NumberProperty::kDisabled, 1);
    EXPECT_TRUE(IsWindowEnabled(button));
}

TEST_F(Properties, TopAndHeightMoveOnlyTheirOwnEdge) {
    host.write_property(control::kInstallButton, NumberProperty::kTop, 176);
    EXPECT_EQ(host.read_property(control::kInstallButton, NumberProperty::kTop), 176);
    RECT rect;
    GetWindowRect(button, &rect);
    MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right - rect.left, 80);
    EXPECT_EQ(rect.bottom - rect.top, 24);

    RECT before;
    GetWindowRect(main, &before);
    EXPECT_EQ(host.read_property(kMainWindow, NumberProperty::kHeight), 160);
    host.write_property(kMainWindow, NumberProperty::kHeight, 241);
    RECT after;
    GetWindowRect(main, &after);
    EXPECT_EQ(after.bottom - after.top, 241);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, 372);
    EXPECT_EQ(host.read_property(kMainWindow, NumberProperty::kTop), before.top);
}

TEST_F(Properties, VisibleAndDisabledFlags) {
    // The main window is hidden; its controls still count as visible.
    EXPECT_EQ(host.read_property(control::kCustomSourceBox, NumberProperty::kVisible), 1);
    host.write_property(control::kCustomSourceBox, NumberProperty::kVisible, 0);
    EXPECT_EQ(host.read_property(control::kCustomSourceBox, NumberProperty::kVisible), 0);
    EXPECT_FALSE(GetWindowLongPtrA(edit, GWL_STYLE) & WS_VISIBLE);
    host.write_property(control::kCustomSourceBox, NumberProperty::kVisible, 1);
    EXPECT_EQ(host.read_property(control::kCustomSourceBox, NumberProperty::kVisible), 1);

    EXPECT_EQ(host.read_property(control::kInstallButton, NumberProperty::kDisabled), 0);
    host.write_property(control::kInstallButton, NumberProperty::kDisabled, 1);
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_EQ(host.read_property(control::kInstallButton, NumberProperty::kDisabled), 1);
    host.write_property(control::kInstallButton, NumberProperty::kDisabled, 0);
    EXPECT_TRUE(IsWindowEnabled(button));
}

TEST_F(Properties, CaptionsAndTextsRoundTripInGb18030) {
    host.write_property(control::kInstallButton, TextProperty::kCaption, Text("安装中..."));
    EXPECT_EQ(host.read_property(control::kInstallButton, TextProperty::kCaption).str(), "安装中...");
    host.write_property(control::kInstallButton, TextProperty::kCaption, Text());
    EXPECT_TRUE(host.read_property(control::kInstallButton, TextProperty::kCaption).empty());
    host.write_property(kMainWindow, TextProperty::kCaption, Text("Quorvane 2"));
    char caption[32] = {};
    GetWindowTextA(main, caption, sizeof caption);
    EXPECT_STREQ(caption, "Quorvane 2");
}

// "𠮷野" in GB18030: the system shows it whole, and gives back the same bytes.
TEST_F(Properties, TextsOutsideGbkReachTheControlsWhole) {
    const Text name = "\x95\x34\xB2\x35\xD2\xB0";
    host.write_property(control::kCustomSourceBox, TextProperty::kContentText, name);
    wchar_t shown[16] = {};
    GetWindowTextW(edit, shown, 16);
    EXPECT_STREQ(shown, L"\U00020BB7\u91CE");
    EXPECT_EQ(host.read_property(control::kCustomSourceBox, TextProperty::kContentText), name);

    ASSERT_EQ(host.add_combo_item(control::kSourceSelector, name), 0);
    host.write_property(control::kSourceSelector, NumberProperty::kSelectedIndex, 0);
    EXPECT_EQ(host.read_property(control::kSourceSelector, TextProperty::kSelectedText), name);
}

TEST_F(Properties, TickedFollowsTheCheckBox) {
    EXPECT_EQ(host.read_property(control::kVoiceChatCheckBox, NumberProperty::kTicked), 0);
    host.write_property(control::kVoiceChatCheckBox, NumberProperty::kTicked, 1);
    EXPECT_EQ(SendMessageA(check_box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(host.read_property(control::kVoiceChatCheckBox, NumberProperty::kTicked), 1);
    host.write_property(control::kVoiceChatCheckBox, NumberProperty::kTicked, 0);
    EXPECT_EQ(host.read_property(control::kVoiceChatCheckBox, NumberProperty::kTicked), 0);
}

TEST_F(Properties, ComboItemsKeepTheirOrderAndTheCurrentItemIsReadBack) {
    EXPECT_EQ(host.read_property(control::kSourceSelector, NumberProperty::kSelectedIndex), -1);
    EXPECT_TRUE(host.read_property(control::kSourceSelector, TextProperty::kSelectedText).empty());
    // Added out of alphabetical order: the list must not sort them.
    const char* items[] = {"官方源", "Beta", "Alpha", "自定义"};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(host.add_combo_item(control::kSourceSelector, items[index]), index);
    }
    for (int index = 0; index < 4; ++index) {
        host.write_property(control::kSourceSelector, NumberProperty::kSelectedIndex, index);
        EXPECT_EQ(host.read_property(control::kSourceSelector, NumberProperty::kSelectedIndex), index);
        EXPECT_EQ(host.read_property(control::kSourceSelector, TextProperty::kSelectedText).str(),
                  items[index]);
    }
    EXPECT_EQ(host.add_combo_item(0x9999, "nowhere"), -1);
}

}  // namespace
}  // namespace qv
