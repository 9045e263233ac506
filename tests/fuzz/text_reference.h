// find_text, split_text and replace_subtext as they were first written: a
// walk over the text one character at a time, trying the sought text at
// every character boundary. Slow, but plainly right, so the fuzz targets hold
// the operations of host/text.cpp to these, byte for byte.
#pragma once

#include <optional>

#include "host/text.h"

namespace qv::reference {

int find_text(const Text& text, const Text& sought, std::optional<int> start = std::nullopt,
              bool ignore_case = false);
Text replace_subtext(const Text& text, const Text& sought, const Text& replacement = {},
                     std::optional<int> start = std::nullopt, std::optional<int> count = std::nullopt,
                     bool case_sensitive = false);
TextArray split_text(const Text& text, const Text& delimiter, std::optional<int> count = std::nullopt);

}  // namespace qv::reference
