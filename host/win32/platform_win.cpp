#include "host/win32/platform_win.h"

#include "host/dpi.h"

namespace qv::win32 {
namespace {

// The per-monitor DPI functions came with Windows 10 (1607); on older
// systems the program runs system-aware without them, so they are looked up
// rather than imported.
template <class Function>
Function user32_function(const char* name) {
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

}  // namespace

std::wstring window_text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

int window_dpi(HWND window) {
    static const auto get_dpi_for_window = user32_function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const UINT dpi = get_dpi_for_window && window ? get_dpi_for_window(window) : 0;
    return dpi > 0 ? static_cast<int>(dpi) : system_dpi();
}

int system_dpi() {
    static const auto get_dpi_for_system = user32_function<UINT(WINAPI*)()>("GetDpiForSystem");
    if (get_dpi_for_system) return static_cast<int>(get_dpi_for_system());
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : dpi::kDescribed;
}

int system_metric(int index, int dpi) {
    static const auto get_metric_for_dpi = user32_function<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
    if (get_metric_for_dpi) return get_metric_for_dpi(index, static_cast<UINT>(dpi));
    // Without it the process is system-aware: the system's metrics, made for
    // the system DPI, are scaled like everything else.
    return dpi::mul_div(GetSystemMetrics(index), dpi, system_dpi());
}

bool running_on_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace qv::win32
