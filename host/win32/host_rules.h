// The small fixed rules of the Win32 host, kept free of system calls so that
// they can be checked case by case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/text.h"

namespace qv::win32_rules {

// The read size for a body with the given Content-Length header value
// (absent when the header is missing).
unsigned long read_chunk_size(const std::optional<Text>& content_length);

// The request path without its fragment.
Text without_fragment(const Text& path);

// Whether a response with this status sends its client on to its Location,
// as WinINet's own redirection does.
bool is_redirect(int status);
// A redirect's Location, as the bytes the server sent, made into an address
// that can be combined with the one it came from: each byte of 0x80 or
// above, and a space, percent-encoded as browsers do (a server's raw UTF-8
// names the same file as its encoded form). Nothing for a Location longer
// than kLongestLocation bytes or holding a control character, which no
// address holds: such a redirect is refused like any bad one.
std::optional<std::string> location_address(std::string_view location);
// Far above what a maker site's or a region list's address needs, and
// within the 2,048 characters of path that WinINet itself takes. A
// redirect has a second bound, after this one: the address the Location
// makes with the one it came from must be shorter than
// INTERNET_MAX_URL_LENGTH (2,084), the size WinINet's own combining
// assumes; a longer one is refused too, however short the Location.
inline constexpr size_t kLongestLocation = 2048;

// The redirects one download follows; one more fails it, a loop as much as
// a chain that is merely too long.
inline constexpr int kMostRedirects = 10;

// The next capacity of a buffer that must hold `needed` bytes: at least
// doubled, so that appending chunks costs linear time overall.
size_t grown_capacity(size_t current, size_t needed);

}  // namespace qv::win32_rules
