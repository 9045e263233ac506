// The real main window on a display of the DPI that the system reports (a
// session of scripts/wine-session --dpi N; QV_EXPECTED_DPI names N): every
// number of its description scaled by DPI / 96, its texts whole in their
// places, the narrow buttons' captions in columns, a DPI change followed,
// and a screenshot of each layout saved in QV_SCREENSHOT_DIR (as BMP, the
// one format the system writes; run-scaling-tests keeps them as PNG).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "tests/app/window_probe.h"
#include "product/controls.h"

namespace qv {
namespace {

using window_testing::Canvas;
using window_testing::dropped_extent;
using window_testing::find;
using window_testing::main_handle;
using window_testing::main_window;
using window_testing::rect_in_parent;
using window_testing::text_of;
using window_testing::visible_flag;

int reported_dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The system's own MulDiv: the expectations do not rest on the program's
// conversion.
int at_dpi(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

HFONT font_of(HWND window) { return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)); }

TEXTMETRICA metrics_of(HWND window) {
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, font_of(window));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return metrics;
}

SIZE text_extent(HWND window) {
    const std::string text = text_of(window);
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, font_of(window));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return extent;
}

void click(ControlId number) { SendMessageA(find(number), BM_CLICK, 0, 0); }

TEST(Session, TheSystemReportsTheDpiAskedForAndTheWindowTakesIt) {
    const char* asked = std::getenv("QV_EXPECTED_DPI");
    ASSERT_NE(asked, nullptr) << "QV_EXPECTED_DPI must name the DPI the session was set to";
    ASSERT_EQ(reported_dpi(), std::atoi(asked))
        << "the system reports another DPI than the session asked for: the prefix's LogPixels did not reach the "
           "Wine server of this session";
    ASSERT_NE(main_handle(), nullptr);
    EXPECT_EQ(main_window().dpi(), reported_dpi());
}

TEST(ScaledWindow, OuterSizeScaledAndCentred) {
    const int dpi = reported_dpi();
    RECT rect;
    GetWindowRect(main_handle(), &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    EXPECT_NEAR(width, at_dpi(372, dpi), 1);
    EXPECT_NEAR(height, at_dpi(160, dpi), 1);
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    RECT client;
    GetClientRect(main_handle(), &client);
    EXPECT_GE(client.bottom, rect_in_parent(find(control::kInstallButton)).bottom) << "the buttons drop below";
}

struct Place {
    const char* name;
    ControlId number;
    int left, top, width, height;  // pixels at 96 DPI, in the parent; height -1: the system's
};

// The Install and Uninstall buttons' top is the layout's.
const Place kPlaces[] = {
    {"Install", control::kInstallButton, 40, -1, 112, 32},
    {"Uninstall", control::kUninstallButton, 200, -1, 112, 32},
    {"ForceClose", control::kForceCloseButton, 352, 16, 16, 56},
    {"RollBack", control::kRollBackButton, 352, 72, 16, 56},
    {"CheckBox", control::kVoiceChatCheckBox, 96, 80, 192, 16},
    {"CreditLabel", control::kCreditLabel, 297, 3, 71, 16},
    {"SourceGroup", control::kSourceGroupBox, 8, 8, 344, 72},
    {"Selector", control::kSourceSelector, 16, 16, 312, -1},
    {"CustomSourceBox", control::kCustomSourceBox, 16, 40, 312, 24},
    {"HintLabel", control::kSourceHintLabel, 16, 40, 312, 24},
    {"VoiceGroup", control::kVoiceServerGroupBox, 8, 96, 344, 72},
    {"VoiceServerBox", control::kVoiceServerBox, 16, 24, 312, 32},
};

// A single-line box lower than its font's text and two edges is made that high.
int least_single_line_edit_height(HWND edit, int dpi) {
    return metrics_of(edit).tmHeight + 2 * GetSystemMetricsForDpi(SM_CYEDGE, static_cast<UINT>(dpi));
}

void expect_places(int dpi, int buttons_top) {
    for (const Place& row : kPlaces) {
        SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(dpi) + " DPI");
        HWND control = find(row.number);
        ASSERT_NE(control, nullptr);
        const RECT place = rect_in_parent(control);
        EXPECT_NEAR(place.left, at_dpi(row.left, dpi), 1);
        EXPECT_NEAR(place.top, at_dpi(row.top >= 0 ? row.top : buttons_top, dpi), 1);
        EXPECT_NEAR(place.right - place.left, at_dpi(row.width, dpi), 1);
        if (row.height < 0) continue;
        int height = at_dpi(row.height, dpi);
        if (row.number == control::kVoiceServerBox)
            height = std::max(height, least_single_line_edit_height(control, dpi));
        EXPECT_NEAR(place.bottom - place.top, height, 1);
    }
}

TEST(ScaledControls, EveryPlaceScaled) { expect_places(reported_dpi(), 96); }

struct LayoutCase {
    const char* name;
    int window_height;
    int buttons_top;
    bool voice_group_visible;
};

// Successive clicks on the check box, from the start state.
const LayoutCase kLayouts[] = {
    {"Expanded", 241, 176, true},
    {"Collapsed", 160, 96, false},
};

// The handlers write and read 96-DPI pixels through the host; the window
// shows them scaled.
TEST(ScaledLayouts, CheckBoxSwitchesBetweenScaledLayouts) {
    const int dpi = reported_dpi();
    RECT start;
    GetWindowRect(main_handle(), &start);
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        click(control::kVoiceChatCheckBox);
        RECT now;
        GetWindowRect(main_handle(), &now);
        EXPECT_NEAR(now.bottom - now.top, at_dpi(c.window_height, dpi), 1);
        EXPECT_EQ(now.top, start.top);
        EXPECT_EQ(now.right - now.left, start.right - start.left);
        expect_places(dpi, c.buttons_top);
        EXPECT_EQ(visible_flag(find(control::kVoiceServerGroupBox)), c.voice_group_visible);
        Host& host = main_window().host();
        EXPECT_EQ(host.read_property(kMainWindow, NumberProperty::kHeight), c.window_height);
        EXPECT_EQ(host.read_property(control::kInstallButton, NumberProperty::kTop), c.buttons_top);
        EXPECT_EQ(host.read_property(control::kUninstallButton, NumberProperty::kTop), c.buttons_top);
    }
}

struct FontCase {
    const char* name;
    ControlId number;
    int height;  // character height at 96 DPI; 0: the default GUI font
};

const FontCase kFonts[] = {
    {"CustomSourceBox", control::kCustomSourceBox, 14}, {"VoiceServerBox", control::kVoiceServerBox, 12},
    {"HintLabel", control::kSourceHintLabel, 14},       {"CreditLabel", control::kCreditLabel, 12},
    {"Install", control::kInstallButton, 0},            {"ForceClose", control::kForceCloseButton, 0},
    {"CheckBox", control::kVoiceChatCheckBox, 0},       {"Selector", control::kSourceSelector, 0},
    {"SourceGroup", control::kSourceGroupBox, 0},
};

LONG font_height(HFONT font) {
    LOGFONTA description{};
    GetObjectA(font, sizeof description, &description);
    return description.lfHeight;
}

// The stock GUI font is made for the system's DPI; on a display of another
// its height is scaled from there.
void expect_fonts(int dpi) {
    const HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const LONG gui_height = MulDiv(font_height(stock), dpi, reported_dpi());
    for (const FontCase& row : kFonts) {
        SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(dpi) + " DPI");
        const HFONT font = font_of(find(row.number));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font_height(font), row.height ? -at_dpi(row.height, dpi) : gui_height);
        if (!row.height && dpi == reported_dpi()) {
            EXPECT_EQ(font, stock);
        }
    }
    EXPECT_EQ(font_height(font_of(main_handle())), gui_height);
}

TEST(ScaledFonts, EveryHeightScaled) { expect_fonts(reported_dpi()); }

// Against a box of the same kind and font, created with the scaled dropped
// height and left at the system's item height.
void expect_selector(int dpi) {
    SCOPED_TRACE("selector at " + std::to_string(dpi) + " DPI");
    HWND combo = find(control::kSourceSelector);
    HWND plain = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 0,
                                 at_dpi(312, dpi), at_dpi(160, dpi), GetParent(combo), nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(plain, nullptr);
    SendMessageA(plain, WM_SETFONT, reinterpret_cast<WPARAM>(font_of(combo)), FALSE);
    const LRESULT default_item_height = SendMessageA(plain, CB_GETITEMHEIGHT, 0, 0);
    const int plain_extent = dropped_extent(plain);
    DestroyWindow(plain);
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0), default_item_height + at_dpi(1, dpi));
    EXPECT_EQ(dropped_extent(combo), plain_extent);
}

TEST(ScaledSelector, ItemsOneScaledPixelTallerAndTheDroppedListScaled) { expect_selector(reported_dpi()); }

TEST(TextsFit, LabelsHoldTheirTextInTheFontTheyShow) {
    for (ControlId number : {control::kSourceHintLabel, control::kCreditLabel}) {
        SCOPED_TRACE(std::to_string(number));
        HWND label = find(number);
        RECT client;
        GetClientRect(label, &client);
        const SIZE extent = text_extent(label);
        const TEXTMETRICA metrics = metrics_of(label);
        EXPECT_LE(extent.cx, client.right) << text_of(label);
        EXPECT_LE(metrics.tmHeight - metrics.tmInternalLeading, client.bottom) << text_of(label);
    }
}

// The right end of the dark ink the check box paints at its present width.
LONG ink_right(HWND check_box) {
    RECT client;
    GetClientRect(check_box, &client);
    Canvas canvas(client.right, client.bottom);
    FillRect(canvas.dc(), &client, GetSysColorBrush(COLOR_BTNFACE));
    SendMessageA(check_box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
    return canvas.bounds([](COLORREF pixel) { return GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) < 192; })
        .right;
}

// The box's text is whole when it ends where it ends in a box wide enough for
// any text: cut off or shortened with an ellipsis, it would end elsewhere.
TEST(TextsFit, CheckBoxShowsItsWholeText) {
    HWND check_box = find(control::kVoiceChatCheckBox);
    RECT own;
    GetClientRect(check_box, &own);
    const SIZE extent = text_extent(check_box);
    SetWindowPos(check_box, nullptr, 0, 0, own.right + 2 * extent.cx, own.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const LONG whole = ink_right(check_box);
    SetWindowPos(check_box, nullptr, 0, 0, own.right, own.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const LONG shown = ink_right(check_box);
    ASSERT_GT(whole, extent.cx) << "the check box painted no text of its font's extent";
    EXPECT_LE(whole, own.right) << "the text (" << extent.cx << " pixels in the box's font) needs a wider box";
    EXPECT_EQ(shown, whole) << "the text is cut off or shortened";
    EXPECT_LE(metrics_of(check_box).tmHeight - metrics_of(check_box).tmInternalLeading, own.bottom);
}

// The system moves the window to a display of another DPI (sent here as the
// system sends it, in the expanded layout), and back.
TEST(DpiChange, FontsPlacesAndWindowFollowTheNewDpiAndComeBack) {
    const int dpi = reported_dpi();
    const int moved = dpi + 48;
    HWND window = main_handle();
    click(control::kVoiceChatCheckBox);
    RECT before;
    GetWindowRect(window, &before);
    std::vector<RECT> places_before;
    for (const Place& row : kPlaces) places_before.push_back(rect_in_parent(find(row.number)));

    const int moved_width = MulDiv(before.right - before.left, moved, dpi);
    const int moved_height = MulDiv(before.bottom - before.top, moved, dpi);
    const RECT suggested{before.left + 10, before.top + 20, before.left + 10 + moved_width,
                         before.top + 20 + moved_height};
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(moved, moved), reinterpret_cast<LPARAM>(&suggested));
    {
        SCOPED_TRACE("moved");
        RECT now;
        GetWindowRect(window, &now);
        EXPECT_TRUE(EqualRect(&now, &suggested)) << now.left << "," << now.top << " " << now.right - now.left << "x"
                                                 << now.bottom - now.top;
        EXPECT_EQ(main_window().dpi(), moved);
        expect_places(moved, 176);
        expect_fonts(moved);
        expect_selector(moved);
    }

    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&before));
    {
        SCOPED_TRACE("back");
        RECT now;
        GetWindowRect(window, &now);
        EXPECT_TRUE(EqualRect(&now, &before));
        EXPECT_EQ(main_window().dpi(), dpi);
        for (size_t i = 0; i < std::size(kPlaces); ++i) {
            const RECT place = rect_in_parent(find(kPlaces[i].number));
            EXPECT_TRUE(EqualRect(&place, &places_before[i])) << kPlaces[i].name;
        }
        expect_fonts(dpi);
        expect_selector(dpi);
    }
    click(control::kVoiceChatCheckBox);
}

void pump_messages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool same_pixels(const Canvas& a, const Canvas& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

void copy_screen(const RECT& area, const Canvas& into) {
    HDC screen = GetDC(nullptr);
    BitBlt(into.dc(), 0, 0, area.right - area.left, area.bottom - area.top, screen, area.left, area.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
}

// What the screen shows of the window: the display may lag behind the
// painting, so the window is taken again until two pictures agree.
std::unique_ptr<Canvas> screen_picture(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT area;
    GetWindowRect(window, &area);
    auto previous = std::make_unique<Canvas>(area.right - area.left, area.bottom - area.top);
    for (int attempt = 0; attempt < 100; ++attempt) {
        pump_messages();
        auto picture = std::make_unique<Canvas>(area.right - area.left, area.bottom - area.top);
        copy_screen(area, *picture);
        if (attempt > 0 && same_pixels(*picture, *previous)) return picture;
        previous = std::move(picture);
        Sleep(100);
    }
    return nullptr;
}

// Four characters one under the other: their ink spans more than three lines.
void expect_caption_column(const Canvas& picture, HWND window, ControlId number) {
    HWND button = find(number);
    RECT place;
    GetWindowRect(button, &place);
    RECT frame;
    GetWindowRect(window, &frame);
    OffsetRect(&place, -frame.left, -frame.top);
    const int inset = 2;
    int first = -1, last = -1;
    for (int y = place.top + inset; y < place.bottom - inset; ++y)
        for (int x = place.left + inset; x < place.right - inset; ++x) {
            const COLORREF pixel = picture.at(x, y);
            if (GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) >= 3 * 128) continue;
            if (first < 0) first = y;
            last = y;
            break;
        }
    const int line = metrics_of(button).tmHeight;
    EXPECT_GE(last - first + 1, 3 * line) << text_of(button) << ": its caption's ink spans " << last - first + 1
                                          << " pixel rows, lines are " << line << " high";
}

TEST(Screenshots, EachLayoutAsShownWithTheNarrowCaptionsInColumns) {
    const char* folder = std::getenv("QV_SCREENSHOT_DIR");
    ASSERT_NE(folder, nullptr) << "QV_SCREENSHOT_DIR must name the folder for the screenshots";
    HWND window = main_handle();
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    for (const char* layout : {"collapsed", "expanded"}) {
        SCOPED_TRACE(layout);
        if (std::string(layout) == "expanded") click(control::kVoiceChatCheckBox);
        const std::unique_ptr<Canvas> picture = screen_picture(window);
        ASSERT_NE(picture, nullptr) << "the screen never showed the window still";
        const std::string path =
            std::string(folder) + "\\dpi-" + std::to_string(reported_dpi()) + "-" + layout + ".bmp";
        ASSERT_TRUE(picture->save_bmp(path)) << path;
        expect_caption_column(*picture, window, control::kForceCloseButton);
        expect_caption_column(*picture, window, control::kRollBackButton);
    }
    click(control::kVoiceChatCheckBox);
    ShowWindow(window, SW_HIDE);
}

}  // namespace
}  // namespace qv
