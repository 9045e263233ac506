#include "host/text.h"

#include <bit>
#include <cstring>
#include <limits>

namespace qv {
namespace {

bool is_lead_byte(unsigned char byte) { return byte >= 0x80; }
bool is_lead_byte(char byte) { return is_lead_byte(static_cast<unsigned char>(byte)); }
bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// Whether the pair at `offset`, which opens with a lead byte, and the pair
// after it, both within the text, are one four-byte character.
bool opens_four_byte_character(std::string_view text, size_t offset) {
    return is_digit(text[offset + 1]) && is_lead_byte(text[offset + 2]) && is_digit(text[offset + 3]);
}

unsigned char ascii_lower(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 0x20) : byte;
}

// The scans below read eight bytes at a time as one integer, the first byte
// in its low end.
static_assert(std::endian::native == std::endian::little, "the byte scans assume little-endian words");
constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

std::uint64_t word_at(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The high bit of each zero byte of `word`, and perhaps of a byte 0x01 just
// above a zero byte, which a borrow reaches; never of any other byte.
std::uint64_t zero_bytes(std::uint64_t word) { return (word - kEveryByte) & ~word & kHighBits; }

// One byte of a sought text, to be looked for in eight text bytes at once:
// exactly, or an ASCII letter in either case. Setting 0x20 turns only the two
// cases of a letter into the small letter.
class BytePattern {
public:
    BytePattern(char byte, bool ignore_case) {
        const unsigned char lower = ascii_lower(static_cast<unsigned char>(byte));
        const bool fold = ignore_case && lower >= 'a' && lower <= 'z';
        fold_ = fold ? kEveryByte * 0x20 : 0;
        pattern_ = kEveryByte * (fold ? lower : static_cast<unsigned char>(byte));
    }

    // The high bit of each byte of `word` that is this byte, and perhaps of
    // some just above one that is.
    std::uint64_t marks(std::uint64_t word) const { return zero_bytes((word | fold_) ^ pattern_); }

private:
    std::uint64_t fold_;
    std::uint64_t pattern_;
};

// Finds a sought text (not empty) in a text at character boundaries, one
// match after another.
//
// A byte below 0x80 is always followed by the end of a pair, whether it was
// a character or the second byte of a pair, and a byte of 0x80 or above
// always opens a pair. So a match found at byte speed begins a pair exactly
// when the run of bytes of 0x80 or above before it, going back no further
// than where the scan started, has even length. The scan notes where the
// current run began as it goes, so every byte is read once. A match that
// begins a pair begins a character too, unless it is the second half of a
// four-byte character; begins_character() tells the two apart.
class Scanner {
public:
    Scanner(std::string_view text, std::string_view sought, bool ignore_case)
        : text_(text), sought_(sought), ignore_case_(ignore_case), first_byte_(sought.front(), ignore_case),
          last_byte_(sought.back(), ignore_case) {}

    // Offset of the first match on a boundary at or after `offset`, or npos.
    size_t first(size_t offset) const {
        size_t first_match = std::string_view::npos;
        each(offset, [&](size_t match) {
            first_match = match;
            return std::string_view::npos;
        });
        return first_match;
    }

    // Calls `found` with the offset of each match on a boundary at or after
    // `offset`, in order; `found` gives the offset at which the scan goes on,
    // taken as a boundary, or npos to end it. The walk over characters starts
    // at `offset`, and a lead byte as the text's last byte ends it. Eight
    // offsets at a time, only those where both the first and the last byte of
    // the sought text may fit are compared.
    template <typename Found>
    void each(size_t offset, Found found) const {
        if (text_.size() < sought_.size()) return;
        const size_t last = sought_.size() - 1;
        const size_t end = text_.size() - last;  // past the last offset where the sought text fits
        const char* bytes = text_.data();
        size_t run_start = offset;  // just after the last byte below 0x80, or where the walk (re)started
        size_t walked_to = offset;  // where begins_character() knows a character to begin
        size_t at = offset;
        while (at < end && end - at >= 8) {
            const std::uint64_t word = word_at(bytes + at);
            const std::uint64_t below_0x80 = ~word & kHighBits;
            std::uint64_t fits = first_byte_.marks(word) & last_byte_.marks(word_at(bytes + at + last));
            size_t resume = std::string_view::npos;
            for (; fits != 0 && resume == std::string_view::npos; fits &= fits - 1) {
                const int index = std::countr_zero(fits) / 8;
                const size_t candidate = at + static_cast<size_t>(index);
                if (!matches_at(candidate)) continue;
                const std::uint64_t stops = below_0x80 & ((std::uint64_t{1} << (8 * index)) - 1);
                if ((candidate - (stops != 0 ? after_last_marked(at, stops) : run_start)) % 2 != 0) continue;
                if (!begins_character(candidate, walked_to)) continue;
                resume = found(candidate);
                if (resume == std::string_view::npos) return;
            }
            if (resume != std::string_view::npos) {
                at = run_start = walked_to = resume;
            } else {
                if (below_0x80 != 0) run_start = after_last_marked(at, below_0x80);
                at += 8;
            }
        }
        while (at < end) {
            if ((at - run_start) % 2 == 0 && matches_at(at) && begins_character(at, walked_to)) {
                at = run_start = walked_to = found(at);
                if (at == std::string_view::npos) return;
                continue;
            }
            if (!is_lead_byte(bytes[at])) run_start = at + 1;
            ++at;
        }
    }

private:
    // Whether the sought text is at `offset`, where it fits. A loop, not
    // memcmp: what it compares is mostly a few bytes.
    bool matches_at(size_t offset) const {
        for (size_t i = 0; i < sought_.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text_[offset + i]);
            const auto wanted = static_cast<unsigned char>(sought_[i]);
            if (byte != wanted && (!ignore_case_ || ascii_lower(byte) != ascii_lower(wanted))) return false;
        }
        return true;
    }

    // Whether a match at `candidate`, which begins a pair, begins a
    // character. Only the second pair of a four-byte character does not,
    // and which pairs are halves only a walk from a known character's
    // beginning can tell: `walked_to` is one at or before the candidate,
    // and is left where the walk ends, so that no byte is walked twice.
    bool begins_character(size_t candidate, size_t& walked_to) const {
        const bool may_be_second_half = candidate >= walked_to + 2 && candidate + 1 < text_.size() &&
                                        is_lead_byte(text_[candidate - 2]) &&
                                        opens_four_byte_character(text_, candidate - 2);
        if (!may_be_second_half) return true;
        while (walked_to < candidate) walked_to = next_character(text_, walked_to);
        return walked_to == candidate;
    }

    // The offset just after the last byte marked in the word read at `at`.
    static size_t after_last_marked(size_t at, std::uint64_t marks) {
        return at + 8 - static_cast<size_t>(std::countl_zero(marks) / 8);
    }

    std::string_view text_;
    std::string_view sought_;
    bool ignore_case_;
    BytePattern first_byte_;
    BytePattern last_byte_;
};

}  // namespace

size_t next_character(std::string_view text, size_t offset) {
    if (!is_lead_byte(text[offset]) || offset + 1 == text.size()) return offset + 1;
    if (offset + 3 < text.size() && opens_four_byte_character(text, offset)) return offset + 4;
    return offset + 2;
}

Text clip_text(const Text& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    const std::string_view bytes = text.view();
    // The text is longer than max_bytes, so every step starts within it.
    size_t end = 0;
    for (size_t next = next_character(bytes, 0); next <= max_bytes; next = next_character(bytes, next)) end = next;
    return Text(bytes.substr(0, end));
}

size_t find_text(const Text& text, const Text& sought, size_t start, bool ignore_case) {
    if (start >= text.size()) return Text::npos;
    if (sought.empty()) return start;
    return Scanner(text.view(), sought.view(), ignore_case).first(start);
}

Text to_lower(const Text& text) {
    std::string lowered(text.view());
    for (size_t i = 0; i < lowered.size(); ++i) {
        const auto byte = static_cast<unsigned char>(lowered[i]);
        if (is_lead_byte(byte)) {
            ++i;  // the second byte of a pair is never folded
        } else {
            lowered[i] = static_cast<char>(ascii_lower(byte));
        }
    }
    return Text(lowered);
}

Text replace_subtext(const Text& text, const Text& sought, const Text& replacement, size_t start,
                     std::optional<size_t> count, bool ignore_case) {
    const std::string_view bytes = text.view();
    if (bytes.empty() || sought.empty() || start >= bytes.size() || (count && *count == 0)) return text;

    std::string result;
    result.reserve(bytes.size());
    result.append(bytes.substr(0, start));
    size_t position = start;
    size_t replaced = 0;
    Scanner(bytes, sought.view(), ignore_case).each(start, [&](size_t found) {
        result.append(bytes.substr(position, found - position));
        result.append(replacement.view());
        position = found + sought.view().size();
        return count && ++replaced >= *count ? Text::npos : position;
    });
    result.append(bytes.substr(position));
    return Text(std::move(result));
}

TextArray split_text(const Text& text, const Text& delimiter, std::optional<size_t> count) {
    TextArray pieces;
    if (text.empty() || (count && *count == 0)) return pieces;
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    const std::string_view bytes = text.view();
    const size_t limit = count.value_or(std::numeric_limits<size_t>::max());
    // The delimiters are found first, so that the array of pieces is made
    // once at its full size: on a long text, growing it step by step costs
    // more than the search.
    std::vector<size_t> delimiters;
    Scanner(bytes, delimiter.view(), false).each(0, [&](size_t found) {
        delimiters.push_back(found);
        return delimiters.size() < limit ? found + delimiter.view().size() : Text::npos;
    });
    const size_t rest = delimiters.empty() ? 0 : delimiters.back() + delimiter.view().size();
    const bool rest_is_a_piece = delimiters.size() < limit && rest < bytes.size();
    pieces.reserve(delimiters.size() + (rest_is_a_piece ? 1 : 0));
    size_t piece_start = 0;
    for (const size_t found : delimiters) {
        text.append_part_to(pieces, piece_start, found - piece_start);
        piece_start = found + delimiter.view().size();
    }
    if (rest_is_a_piece) text.append_part_to(pieces, rest, bytes.size() - rest);
    return pieces;
}

ByteBuffer to_bytes(const Text& text) { return ByteBuffer(text.str()); }

Text to_text(const ByteBuffer& bytes) { return Text(bytes.view()); }

Text to_text(std::int64_t number) { return Text(std::to_string(number)); }

Text concat_text(std::initializer_list<Text> texts) {
    size_t total = 0;
    for (const Text& text : texts) total += text.view().size();
    std::string joined;
    joined.reserve(total);
    for (const Text& text : texts) joined.append(text.view());
    return Text(joined);
}

int compare_text(const Text& a, const Text& b) {
    const int order = a.view().compare(b.view());  // char_traits<char> compares as unsigned char
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace qv
