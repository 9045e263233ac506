// What the program asks of the system beneath the host operations: a
// window's text, the display's scaling, and whether Wine stands in for
// Windows.
#pragma once

#include <windows.h>

#include <string>

namespace qv::win32 {

// The window's text (a control's caption or content) as the system holds it.
std::wstring window_text(HWND window);

// The DPI a window is shown at: its monitor's for a per-monitor-aware
// process, the system's otherwise.
int window_dpi(HWND window);

// The DPI the system's stock objects, the default GUI font among them, are
// made for.
int system_dpi();

// A system metric (SM_*) as it is on a display of `dpi`.
int system_metric(int index, int dpi);

bool running_on_wine();

}  // namespace qv::win32
