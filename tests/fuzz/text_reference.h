// find_text, split_text and replace_subtext as they were first written: a
// walk over the text one character at a time, trying the sought text where
// each character begins. Slow, but plainly right, so the fuzz targets hold
// the operations of host/text.cpp to these, byte for byte. The walk's
// characters are GB18030's, told here in a way of their own.
#pragma once

#include <optional>

#include "host/text.h"

namespace qv::reference {

// The length of the character at `offset`, within the text.
size_t character_length(std::string_view text, size_t offset);

size_t find_text(const Text& text, const Text& sought, size_t start = 0, bool ignore_case = false);
Text replace_subtext(const Text& text, const Text& sought, const Text& replacement = {}, size_t start = 0,
                     std::optional<size_t> count = std::nullopt, bool ignore_case = false);
TextArray split_text(const Text& text, const Text& delimiter, std::optional<size_t> count = std::nullopt);

// Whether `shown` is the start of `text` cut and broken only where its
// characters end: the text's characters in order, a line break ("\r\n")
// between two of them wherever one was added, and then either nothing, when
// the text is whole, or `cut_mark`, on a line of its own or not.
bool cut_between_characters(std::string_view text, std::string_view shown, std::string_view cut_mark);

}  // namespace qv::reference
