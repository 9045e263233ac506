// Texts and byte buffers, and the pure operations every handler is written
// on.
//
// A text is GB18030 bytes: GBK, in which the program's own texts are
// written, and four-byte sequences for every other character. The one rule
// for where a character ends is next_character():
//   - a byte below 0x80 is a character of its own;
//   - a byte of 0x80 or above opens a pair with the byte after it, whatever
//     that byte is; a pair whose second byte is a digit (0x30-0x39),
//     followed by another such pair, is a four-byte character instead;
//   - a byte of 0x80 or above with nothing after it stands alone.
// Bytes that are no GB18030 (0x80, 0xFF, a pair that names no character)
// are divided by the same rule, so that every text has one division. Every
// operation that cuts a text or counts its characters goes by it, and
// nothing ever cuts a character in half.
//
// The searches (find_text, replace_subtext, split_text) step over pairs,
// eight bytes at a time, which is correct for every character but a
// four-byte one, whose two halves are two pairs: a match that begins at a
// four-byte character's second pair is turned down by a walk with
// next_character. to_lower steps over pairs too, and there the halves do
// not matter: the second byte of a pair is never folded, whatever it is.
//
// Positions are 0-based byte offsets; a search that finds nothing gives
// Text::npos.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// A byte string that never holds a NUL: building one from bytes stops at the
// first NUL, as a C string would. Absent and empty are the same value.
class Text {
public:
    static constexpr size_t npos = std::string_view::npos;

    Text() = default;
    Text(const char* c_string) : bytes_(c_string ? c_string : "") {}
    Text(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\0'))) {}
    Text(const std::string& bytes) : Text(std::string_view(bytes)) {}
    // Takes the bytes over instead of copying them.
    Text(std::string&& bytes) : bytes_(std::move(bytes)) { bytes_.resize(std::min(bytes_.find('\0'), bytes_.size())); }

    const char* c_str() const { return bytes_.c_str(); }
    const char* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::string_view view() const { return bytes_; }
    const std::string& str() const { return bytes_; }
    unsigned char byte(size_t offset) const { return static_cast<unsigned char>(bytes_[offset]); }
    // Adds the `count` bytes from `offset` on, both within the text, to the
    // end of `parts`, which does not hold this text. Made in place: holding no
    // NUL, they need no search for one, and a long split makes many parts.
    void append_part_to(std::vector<Text>& parts, size_t offset, size_t count) const {
        parts.emplace_back().bytes_.assign(bytes_, offset, count);
    }

    friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }

private:
    std::string bytes_;
};

// A counted run of bytes that may hold NULs.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::string bytes) : bytes_(std::move(bytes)) {}
    ByteBuffer(const void* data, int length)
        : bytes_(static_cast<const char*>(data), length > 0 ? static_cast<size_t>(length) : 0) {}

    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes_.data()); }
    int size() const { return static_cast<int>(bytes_.size()); }
    bool empty() const { return bytes_.empty(); }
    std::string_view view() const { return bytes_; }
    const std::string& str() const { return bytes_; }

    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) { return a.bytes_ == b.bytes_; }

private:
    std::string bytes_;
};

using TextArray = std::vector<Text>;

// The offset just past the character that begins at `offset`, which is
// within the text.
size_t next_character(std::string_view text, size_t offset);

// The longest start of the text that has at most `max_bytes` bytes and ends
// where a character ends.
Text clip_text(const Text& text, size_t max_bytes);
// The first occurrence of `sought` that begins where a character begins, at
// or after `start` (itself taken as where a character begins); npos when
// there is none, or when `start` is not within the text. An empty sought
// text is found at `start`. With `ignore_case`, ASCII letters match either
// case.
size_t find_text(const Text& text, const Text& sought, size_t start = 0, bool ignore_case = false);
// ASCII letters made small; every other byte as it was.
Text to_lower(const Text& text);
// The text with each occurrence of `sought` that find_text would find from
// `start` on, never one inside a replacement, made `replacement`: all of
// them, or the first `count`.
Text replace_subtext(const Text& text, const Text& sought, const Text& replacement = {}, size_t start = 0,
                     std::optional<size_t> count = std::nullopt, bool ignore_case = false);
// The pieces between the occurrences of `delimiter` that find_text would
// find, in order: an empty text gives none, a final delimiter adds no piece,
// and `count` keeps only the first pieces.
TextArray split_text(const Text& text, const Text& delimiter, std::optional<size_t> count = std::nullopt);

ByteBuffer to_bytes(const Text& text);
Text to_text(const ByteBuffer& bytes);
Text to_text(std::int64_t number);
Text concat_text(std::initializer_list<Text> texts);
// -1, 0 or 1, the bytes compared as unsigned.
int compare_text(const Text& a, const Text& b);

}  // namespace qv
