// Character-set conversion on iconv (glibc's natively, GNU libiconv in the
// Windows build).
#pragma once

#include <string>
#include <string_view>

#include "host/text.h"

namespace qv {

// Empty on any failure; nothing partial is ever returned.
ByteBuffer iconv_convert(const ByteBuffer& bytes, const Text& from_set, const Text& to_set);

// The program's texts (GB18030, host/text.h) at the system's edge, which
// speaks UTF-16. GB18030 has every character, so that any name the system
// hands over comes back to it unchanged.
//
// Both directions are lenient, because a text that cannot be converted
// whole must still reach the screen or the file system: a byte sequence that
// is no GB18030 character becomes one U+FFFD, as next_character() divides
// the text, and a lone surrogate "?".
std::u16string utf16_from_text(std::string_view text);
Text text_from_utf16(std::u16string_view wide);

}  // namespace qv
