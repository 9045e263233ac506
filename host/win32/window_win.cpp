#include <string>

#include "host/dpi.h"
#include "host/win32/host_rules.h"
#include "host/win32/platform_win.h"
#include "host/win32/wide_win.h"
#include "host/win32/win32_host.h"

namespace qv {
namespace {

struct Search {
    int id;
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

int read_display_pixels(HWND target, Property<int> property) {
    const RECT rect = placement(target);
    return static_cast<int>(property.number == property::kTop.number ? rect.top : rect.bottom - rect.top);
}

void write_display_pixels(HWND target, Property<int> property, int pixels) {
    const RECT rect = placement(target);
    if (property.number == property::kTop.number) {
        SetWindowPos(target, nullptr, rect.left, pixels, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SetWindowPos(target, nullptr, 0, 0, rect.right - rect.left, pixels,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

Text window_text(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return win32::narrow(text);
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

HWND Win32Host::find_control(ControlNumber window_number, ControlNumber control) const {
    if (window_number != main_window_number_ || !main_window_) return nullptr;
    if (control == main_window_as_control_) return main_window_;
    // EnumChildWindows walks every descendant, so controls inside group
    // boxes are found as well.
    Search search{control_id(control), nullptr};
    EnumChildWindows(main_window_, &match_control_id, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int Win32Host::message_box(const Text& text, int flags, const Text& title) {
    return win32_rules::answer_code(MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(title).c_str(),
                                                win32_rules::message_box_flags(flags)));
}

int Win32Host::read_property(ControlNumber window_number, ControlNumber control, Property<int> property) {
    HWND target = find_control(window_number, control);
    if (!target) return 0;
    if (property::in_described_pixels(property))
        return dpi::to_described(read_display_pixels(target, property), win32::window_dpi(target));
    switch (property.number) {
        case property::kVisible.number:
            // The style bit, not IsWindowVisible: a control of the still
            // hidden main window is visible all the same.
            return (GetWindowLongPtrW(target, GWL_STYLE) & WS_VISIBLE) ? 1 : 0;
        case property::kDisabled.number:
            return IsWindowEnabled(target) ? 0 : 1;
        case property::kTicked.number:
            return SendMessageW(target, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        case property::kSelectedIndex.number:
            return static_cast<int>(SendMessageW(target, CB_GETCURSEL, 0, 0));
        default:
            return 0;
    }
}

Text Win32Host::read_property(ControlNumber window_number, ControlNumber control, Property<Text> property) {
    HWND target = find_control(window_number, control);
    if (!target) return {};
    switch (property.number) {
        case property::kContentText.number:
        case property::kCaption.number:
            return window_text(target);
        case property::kSelectedText.number:
            return current_item_text(target);
        default:
            return {};
    }
}

void Win32Host::write_property(ControlNumber window_number, ControlNumber control, Property<int> property,
                               int value) {
    HWND target = find_control(window_number, control);
    if (!target) return;
    if (property::in_described_pixels(property)) {
        write_display_pixels(target, property, dpi::to_display(value, win32::window_dpi(target)));
        return;
    }
    switch (property.number) {
        case property::kVisible.number:
            ShowWindow(target, value ? SW_SHOW : SW_HIDE);
            break;
        case property::kDisabled.number:
            EnableWindow(target, value ? FALSE : TRUE);
            break;
        case property::kTicked.number:
            SendMessageW(target, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case property::kSelectedIndex.number:
            // CB_SETCURSEL sends no selection notification to the parent.
            SendMessageW(target, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
            break;
        default:
            break;
    }
}

void Win32Host::write_property(ControlNumber window_number, ControlNumber control, Property<Text> property,
                               const Text& value) {
    HWND target = find_control(window_number, control);
    if (!target) return;
    switch (property.number) {
        case property::kContentText.number:
        case property::kCaption.number:
            SetWindowTextW(target, win32::wide(value).c_str());
            break;
        default:
            break;
    }
}

int Win32Host::add_combo_item(ControlNumber window_number, ControlNumber control, const Text& item,
                              std::intptr_t item_data) {
    HWND target = find_control(window_number, control);
    if (!target) return -1;
    const std::wstring shown = win32::wide(item);
    const LRESULT index = SendMessageW(target, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    if (index == CB_ERR || index == CB_ERRSPACE) return -1;
    SendMessageW(target, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(item_data));
    return static_cast<int>(index);
}

}  // namespace qv
