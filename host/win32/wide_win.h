// The host's edge with the system: every text goes to a W function as UTF-16
// and comes back as the program's GB18030, whatever code page the system
// runs, so that a Traditional Chinese, English or UTF-8 Windows shows the
// same texts and reaches the same files as a Simplified Chinese one.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "host/encoding.h"

namespace qv::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

inline std::wstring wide(const Text& text) {
    const std::u16string units = utf16_from_text(text.view());
    return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), units.size());
}

inline Text narrow(std::wstring_view text) {
    return text_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
inline Text narrow(const wchar_t* c_string) { return narrow(std::wstring_view(c_string ? c_string : L"")); }

}  // namespace qv::win32
