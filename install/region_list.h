// Whether a downloaded region list came whole. A list is a JSON object, and
// the game's own reader takes more than strict JSON (comments, strings in
// single quotes), so the check is structural only: it follows strings,
// comments and the nesting of braces and brackets, and nothing else.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qv {

// The offset just past the closing brace of the object that the body
// begins with (after an optional UTF-8 byte-order mark, blanks and
// comments); nullopt when the body begins with anything else, when a brace
// or bracket is closed by the other kind, and when the object never closes:
// a body cut off mid-way. Whatever follows the close does not count.
std::optional<size_t> first_object_end(std::string_view body);

}  // namespace qv
