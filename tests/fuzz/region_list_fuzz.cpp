// The structural reader that decides whether a region list came whole, on
// arbitrary bodies, against a reference written another way (recursive,
// one function per construct) and against what a cut-off download must
// give: the end it finds is the same whatever follows it, and no start of
// the body short of that end is a whole list. A body that is strict JSON
// closes where the object ends.
#include <cstdint>
#include <optional>
#include <string_view>

#include "install/region_list.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/strict_json.h"

namespace {

constexpr size_t kNone = std::string_view::npos;

// Past the string that opens at `at`, or kNone when it never ends.
size_t past_string(std::string_view s, size_t at) {
    const char quote = s[at];
    for (size_t i = at + 1; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == quote) {
            return i + 1;
        }
    }
    return kNone;
}

// Past the comment that opens at `at`, kNone when it never ends; `at` itself
// when no comment opens there.
size_t past_comment(std::string_view s, size_t at) {
    if (s.substr(at, 2) == "//") {
        size_t i = at + 2;
        while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        return i;
    }
    if (s.substr(at, 2) == "/*") {
        for (size_t i = at + 2; i + 1 < s.size(); ++i)
            if (s[i] == '*' && s[i + 1] == '/') return i + 2;
        return kNone;
    }
    return at;
}

// Past the group whose opener is at `at - 1` and whose closer is `closer`.
size_t past_group(std::string_view s, size_t at, char closer) {
    size_t i = at;
    while (i < s.size()) {
        const char c = s[i];
        size_t next;
        if (c == '"' || c == '\'') {
            next = past_string(s, i);
        } else if ((next = past_comment(s, i)) != i) {
        } else if (c == '{') {
            next = past_group(s, i + 1, '}');
        } else if (c == '[') {
            next = past_group(s, i + 1, ']');
        } else if (c == closer) {
            return i + 1;
        } else if (c == '}' || c == ']') {
            return kNone;
        } else {
            next = i + 1;
        }
        if (next == kNone) return kNone;
        i = next;
    }
    return kNone;
}

std::optional<size_t> reference_end(std::string_view s) {
    size_t i = s.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (;;) {
        if (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) {
            ++i;
            continue;
        }
        const size_t next = i < s.size() ? past_comment(s, i) : i;
        if (next == kNone) return std::nullopt;
        if (next == i) break;
        i = next;
    }
    if (i >= s.size() || s[i] != '{') return std::nullopt;
    const size_t end = past_group(s, i + 1, '}');
    return end == kNone ? std::nullopt : std::optional<size_t>(end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // Deep enough nesting for the recursive reference's stack to end the run
    // is no finding of the reader's.
    if (size > 4096) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::optional<size_t> end = qv::first_object_end(body);
    QV_FUZZ_CHECK(end == reference_end(body));

    if (end) {
        QV_FUZZ_CHECK(*end <= body.size() && body[*end - 1] == '}');
        // A download cut anywhere before the close is not whole; the bytes
        // after it change nothing.
        const size_t cut = size ? data[0] % *end : 0;
        QV_FUZZ_CHECK(!qv::first_object_end(body.substr(0, cut)));
        QV_FUZZ_CHECK(qv::first_object_end(body.substr(0, *end)) == end);
    }
    std::string_view json = body;
    if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
    const size_t first = json.find_first_not_of(" \t\r\n");
    if (first != kNone && json[first] == '{' && qv::testing::StrictJson::valid(body)) {
        const size_t last = body.find_last_not_of(" \t\r\n");
        QV_FUZZ_CHECK(end == last + 1);
    }
    return 0;
}
