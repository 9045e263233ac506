#include "install/region_list.h"

#include <vector>

namespace qv {
namespace {

bool is_blank(char byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

// The offset past the comment that starts at `at` ("//" or "/*"), npos when
// a block comment never ends. A line comment may end with the body.
size_t past_comment(std::string_view body, size_t at) {
    if (body[at + 1] == '/') {
        const size_t end = body.find_first_of("\r\n", at + 2);
        return end == std::string_view::npos ? body.size() : end;
    }
    const size_t end = body.find("*/", at + 2);
    return end == std::string_view::npos ? std::string_view::npos : end + 2;
}

bool opens_comment(std::string_view body, size_t at) {
    return body[at] == '/' && at + 1 < body.size() && (body[at + 1] == '/' || body[at + 1] == '*');
}

}  // namespace

std::optional<size_t> first_object_end(std::string_view body) {
    size_t at = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // Blanks and comments before the object.
    while (at < body.size() && (is_blank(body[at]) || opens_comment(body, at))) {
        if (is_blank(body[at])) {
            ++at;
        } else if ((at = past_comment(body, at)) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    if (at == body.size() || body[at] != '{') return std::nullopt;

    // The open braces and brackets, one bit each (true for a brace), so that
    // a body of nothing but openers costs an eighth of its size.
    std::vector<bool> open;
    // Bytes are taken one by one: the lists are UTF-8, in which no byte of a
    // multi-byte character is a quote, a brace or a backslash.
    while (at < body.size()) {
        const char byte = body[at];
        if (byte == '"' || byte == '\'') {
            for (++at; at < body.size() && body[at] != byte; ++at)
                if (body[at] == '\\') ++at;
            if (at >= body.size()) return std::nullopt;
            ++at;
        } else if (opens_comment(body, at)) {
            if ((at = past_comment(body, at)) == std::string_view::npos) return std::nullopt;
        } else if (byte == '{' || byte == '[') {
            open.push_back(byte == '{');
            ++at;
        } else if (byte == '}' || byte == ']') {
            if (open.back() != (byte == '}')) return std::nullopt;
            open.pop_back();
            ++at;
            if (open.empty()) return at;
        } else {
            ++at;
        }
    }
    return std::nullopt;
}

}  // namespace qv
