// How handlers reach the window's controls through the host: a control by
// its Win32 control ID, and what is read or written of it by a property,
// typed by its value.
#pragma once

#include <cstdint>

namespace qv {

// A control's Win32 control ID (the low word of WM_COMMAND's wParam).
using ControlId = std::uint16_t;
// The window itself among its controls, for its own properties: no control
// takes this ID.
inline constexpr ControlId kMainWindow = 0;

enum class NumberProperty {
    kTop,            // in the parent's client area
    kHeight,         // a window's outer height
    kVisible,        // 1 or 0
    kDisabled,       // 1 or 0
    kTicked,         // of a check box: 1 or 0
    kSelectedIndex,  // of the drop-down list: from 0; -1 when none
};

enum class TextProperty {
    kContentText,   // of an edit box
    kSelectedText,  // the drop-down list's current item
    kCaption,       // of a button or the window
};

// Top and height are read and written in 96-DPI pixels whatever the
// display's scaling (host/dpi.h); the host converts them at the window's DPI.
constexpr bool in_described_pixels(NumberProperty property) {
    return property == NumberProperty::kTop || property == NumberProperty::kHeight;
}

}  // namespace qv
