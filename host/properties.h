// How handlers reach a window's controls through the host: a control number
// names a control (its Win32 control ID is the low 16 bits), and a property
// number, tagged with its value type, names what is read or written.
#pragma once

#include <cstdint>

#include "host/text.h"

namespace qv {

using ControlNumber = std::uint32_t;

constexpr int control_id(ControlNumber number) { return static_cast<int>(number & 0xFFFF); }

// Tagged with its value type, so that reading a text property as an integer
// does not compile.
template <class Value>
struct Property {
    int number;
};

namespace property {
inline constexpr Property<int> kTop{1};  // in the parent's client area
inline constexpr Property<int> kHeight{3};  // a window's outer height
inline constexpr Property<int> kVisible{5};
inline constexpr Property<int> kDisabled{6};
inline constexpr Property<Text> kContentText{8};  // of an edit box
inline constexpr Property<Text> kSelectedText{9};  // the drop-down list's current item
inline constexpr Property<Text> kCaption{10};  // of a button
inline constexpr Property<int> kTicked{18};
inline constexpr Property<int> kSelectedIndex{19};  // from 0; -1 when none

// Top and height are read and written in 96-DPI pixels whatever the display's
// scaling (host/dpi.h); the host converts them at the window's DPI.
constexpr bool in_described_pixels(Property<int> property) {
    return property.number == kTop.number || property.number == kHeight.number;
}
}  // namespace property

}  // namespace qv
