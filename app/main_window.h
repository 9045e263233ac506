// The one main window: its controls, fonts and event wiring. It owns the
// Win32 host, so that no other mutable state exists at program level.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "host/dpi.h"
#include "host/win32/win32_host.h"

namespace qv {

inline constexpr int kWindowWidth = 372;  // outer, pixels at 96 DPI
inline constexpr COLORREF kEditTextColour = RGB(0, 136, 255);
inline constexpr COLORREF kHintColour = RGB(255, 0, 0);
inline constexpr COLORREF kCreditColour = RGB(192, 192, 192);
inline constexpr wchar_t kWindowClassName[] = L"QuorvaneMainWindow";

// A label's look: the rectangle filled with the button face, then the text
// on one line, transparent, vertically centred and not clipped.
void paint_label(HDC dc, const RECT& rect, std::wstring_view text, HFONT font, COLORREF colour, bool centred);

struct WindowFonts;

// Its sizes are pixels at 96 DPI, placed scaled to the DPI of the display it
// stands on, and placed again when that DPI changes.
class MainWindow {
public:
    MainWindow();
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Win32Host& host() { return host_; }
    HWND handle() const { return window_; }
    // The DPI its fonts and places are made for.
    int dpi() const { return dpi_; }

    // Creates the window hidden, centred, in the collapsed layout, with all
    // its controls. False when the system refuses the class or the window.
    bool create(HINSTANCE instance);
    // The created event: the start-up services, while the window is hidden.
    void run_created_event();
    void show();

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK forward_to_main(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                            UINT_PTR id, DWORD_PTR main_window);
    static LRESULT CALLBACK credit_label_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                   UINT_PTR id, DWORD_PTR main_window);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

    void on_create();
    void create_controls();
    void on_dpi_changed(int dpi, const RECT& suggested);
    HWND control(ControlId number) const { return GetDlgItem(parent_of(number), number); }
    HWND parent_of(ControlId number) const;
    void on_command(int id, int notification);
    // Runs one handler, then, in the order they came, the clicks that reached
    // the window while it ran: a handler never runs inside another.
    void run_handler(DWORD command);
    void run_then_what_waited(const std::function<void()>& handler);
    void run_handler_now(DWORD command);
    void on_close();
    bool on_set_cursor(HWND over, int hit_test);
    LRESULT on_edit_colour(HDC dc, HWND edit);
    void on_draw_item(const DRAWITEMSTRUCT& item);
    void open_home_page();

    Win32Host host_;
    HWND window_ = nullptr;
    int dpi_ = dpi::kDescribed;
    std::unique_ptr<WindowFonts> fonts_;
    bool handler_running_ = false;
    std::deque<DWORD> deferred_commands_;
};

}  // namespace qv
