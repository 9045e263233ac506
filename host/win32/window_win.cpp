#include <string>

#include "host/dpi.h"
#include "host/win32/platform_win.h"
#include "host/win32/wide_win.h"
#include "host/win32/win32_host.h"

namespace qv {
namespace {

struct Search {
    ControlId id;
    HWND found;
};

BOOL CALLBACK match_control_id(HWND child, LPARAM context) {
    Search* search = reinterpret_cast<Search*>(context);
    if (GetDlgCtrlID(child) != search->id) return TRUE;
    search->found = child;
    return FALSE;
}

// The window's rectangle in its parent's client area (on the screen for a
// top-level window).
RECT placement(HWND control) {
    RECT rect = {};
    GetWindowRect(control, &rect);
    HWND parent = (GetWindowLongPtrW(control, GWL_STYLE) & WS_CHILD) ? GetParent(control) : nullptr;
    if (parent) MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int read_display_pixels(HWND target, NumberProperty property) {
    const RECT rect = placement(target);
    return static_cast<int>(property == NumberProperty::kTop ? rect.top : rect.bottom - rect.top);
}

void write_display_pixels(HWND target, NumberProperty property, int pixels) {
    const RECT rect = placement(target);
    if (property == NumberProperty::kTop) {
        SetWindowPos(target, nullptr, rect.left, pixels, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SetWindowPos(target, nullptr, 0, 0, rect.right - rect.left, pixels,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

Text current_item_text(HWND combo) {
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return {};
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR || length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return win32::narrow(text);
}

}  // namespace

HWND Win32Host::find_control(ControlId control) const {
    if (!main_window_) return nullptr;
    if (control == kMainWindow) return main_window_;
    // EnumChildWindows walks every descendant, so controls inside group
    // boxes are found as well.
    Search search{control, nullptr};
    EnumChildWindows(main_window_, &match_control_id, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

static_assert(static_cast<UINT>(BoxKind::kError) == (MB_ICONERROR | MB_OK));
static_assert(static_cast<UINT>(BoxKind::kExclamation) == (MB_ICONEXCLAMATION | MB_OK));
static_assert(static_cast<UINT>(BoxKind::kQuestionYesNo) == (MB_ICONQUESTION | MB_YESNO));
static_assert(static_cast<UINT>(BoxKind::kInformationOkCancel) == (MB_ICONINFORMATION | MB_OKCANCEL));
static_assert(static_cast<int>(Answer::kOk) == IDOK && static_cast<int>(Answer::kCancel) == IDCANCEL &&
              static_cast<int>(Answer::kYes) == IDYES && static_cast<int>(Answer::kNo) == IDNO);

Answer Win32Host::message_box(const Text& text, BoxKind kind, const Text& title) {
    // Task-modal: the main window takes no input while a box is open.
    return static_cast<Answer>(MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(title).c_str(),
                                           static_cast<UINT>(kind) | MB_TASKMODAL));
}

int Win32Host::read_property(ControlId control, NumberProperty property) {
    HWND target = find_control(control);
    if (!target) return 0;
    switch (property) {
        case NumberProperty::kTop:
        case NumberProperty::kHeight:
            return dpi::to_described(read_display_pixels(target, property), win32::window_dpi(target));
        case NumberProperty::kVisible:
            // The style bit, not IsWindowVisible: a control of the still
            // hidden main window is visible all the same.
            return (GetWindowLongPtrW(target, GWL_STYLE) & WS_VISIBLE) ? 1 : 0;
        case NumberProperty::kDisabled:
            return IsWindowEnabled(target) ? 0 : 1;
        case NumberProperty::kTicked:
            return SendMessageW(target, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        case NumberProperty::kSelectedIndex:
            return static_cast<int>(SendMessageW(target, CB_GETCURSEL, 0, 0));
    }
    return 0;
}

Text Win32Host::read_property(ControlId control, TextProperty property) {
    HWND target = find_control(control);
    if (!target) return {};
    switch (property) {
        case TextProperty::kContentText:
        case TextProperty::kCaption:
            return win32::narrow(win32::window_text(target));
        case TextProperty::kSelectedText:
            return current_item_text(target);
    }
    return {};
}

void Win32Host::write_property(ControlId control, NumberProperty property, int value) {
    HWND target = find_control(control);
    if (!target) return;
    switch (property) {
        case NumberProperty::kTop:
        case NumberProperty::kHeight:
            write_display_pixels(target, property, dpi::to_display(value, win32::window_dpi(target)));
            break;
        case NumberProperty::kVisible:
            ShowWindow(target, value ? SW_SHOW : SW_HIDE);
            break;
        case NumberProperty::kDisabled:
            EnableWindow(target, value ? FALSE : TRUE);
            break;
        case NumberProperty::kTicked:
            SendMessageW(target, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case NumberProperty::kSelectedIndex:
            // CB_SETCURSEL sends no selection notification to the parent.
            SendMessageW(target, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
            break;
    }
}

void Win32Host::write_property(ControlId control, TextProperty property, const Text& value) {
    HWND target = find_control(control);
    if (!target) return;
    switch (property) {
        case TextProperty::kContentText:
        case TextProperty::kCaption:
            SetWindowTextW(target, win32::wide(value).c_str());
            break;
        case TextProperty::kSelectedText:
            break;
    }
}

int Win32Host::add_combo_item(ControlId control, const Text& item) {
    HWND target = find_control(control);
    if (!target) return -1;
    const std::wstring shown = win32::wide(item);
    const LRESULT index = SendMessageW(target, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    if (index == CB_ERR || index == CB_ERRSPACE) return -1;
    return static_cast<int>(index);
}

}  // namespace qv
