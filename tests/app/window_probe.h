// What the in-process window tests share: the real main window, created
// hidden once per test program as the entry creates it, its controls found
// and read as a user's tools would, and a bitmap to paint into and read back.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include "app/main_window.h"
#include "host/properties.h"

namespace qv::window_testing {

MainWindow& main_window();
HWND main_handle();
// The control with this number among the main window's descendants.
HWND find(ControlId number);

std::string text_of(HWND window);
std::string class_of(HWND window);  // lower case
RECT rect_in_parent(HWND window);
bool has_style(HWND window, DWORD bits);
bool visible_flag(HWND window);
// From the closed box's top to the dropped list's bottom.
int dropped_extent(HWND combo);

// A 32-bit memory bitmap, black at first.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    COLORREF at(int x, int y) const;
    // The box around every pixel that satisfies `is_text`; empty when none.
    template <class Predicate>
    RECT bounds(Predicate is_text) const {
        RECT box{width_, height_, -1, -1};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (is_text(at(x, y))) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }
    // A bottom-up 24-bit BMP file; false when it cannot be written.
    bool save_bmp(const std::string& path) const;

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
    DWORD* pixels_ = nullptr;
};

}  // namespace qv::window_testing
