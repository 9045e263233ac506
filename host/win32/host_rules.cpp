#include "host/win32/host_rules.h"

#include <charconv>
#include <string>

namespace qv::win32_rules {

unsigned long read_chunk_size(const std::optional<Text>& content_length) {
    constexpr unsigned long kUnknown = 10240;
    constexpr unsigned long kLargest = 102400;
    if (!content_length) return kUnknown;
    std::string_view digits = content_length->view();
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    unsigned long long length = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (digits.empty() || error == std::errc::invalid_argument || end != digits.data() + digits.size()) {
        return kUnknown;
    }
    // A value too large to parse is still a large positive number.
    if (error == std::errc::result_out_of_range || length >= kLargest) return kLargest;
    if (length == 0) return kUnknown;
    return static_cast<unsigned long>(length) + 1;
}

Text without_fragment(const Text& path) {
    const size_t hash = path.view().find('#');
    return hash == std::string_view::npos ? path : Text(path.view().substr(0, hash));
}

std::optional<std::string> location_address(std::string_view location) {
    if (location.size() > kLongestLocation) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address;
    for (const char c : location) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        if (byte >= 0x80 || byte == ' ') {
            address += '%';
            address += kHex[byte >> 4];
            address += kHex[byte & 0x0F];
        } else {
            address += c;
        }
    }
    return address;
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

size_t grown_capacity(size_t current, size_t needed) {
    size_t capacity = current < 4096 ? 4096 : current;
    while (capacity < needed) capacity *= 2;
    return capacity;
}

}  // namespace qv::win32_rules
