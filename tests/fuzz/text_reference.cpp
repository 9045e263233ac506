#include "tests/fuzz/text_reference.h"

namespace qv::reference {
namespace {

unsigned char at(std::string_view text, size_t offset) { return static_cast<unsigned char>(text[offset]); }

unsigned char ascii_lower(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 0x20) : byte;
}

bool matches_at(std::string_view text, size_t offset, std::string_view sought, bool ignore_case) {
    if (!ignore_case) return text.compare(offset, sought.size(), sought) == 0;
    for (size_t i = 0; i < sought.size(); ++i) {
        if (ascii_lower(at(text, offset + i)) != ascii_lower(static_cast<unsigned char>(sought[i]))) return false;
    }
    return true;
}

// Offset of the first match of `sought` where a character begins, at or
// after `offset`, or npos.
size_t scan_for(std::string_view text, std::string_view sought, size_t offset, bool ignore_case) {
    for (; offset < text.size() && text.size() - offset >= sought.size(); offset += character_length(text, offset)) {
        if (matches_at(text, offset, sought, ignore_case)) return offset;
    }
    return std::string_view::npos;
}

}  // namespace

size_t character_length(std::string_view text, size_t offset) {
    const size_t left = text.size() - offset;
    if (at(text, offset) <= 0x7F || left == 1) return 1;
    // Four bytes: high, digit, high, digit.
    const bool four = left >= 4 && std::string_view("0123456789").find(text[offset + 1]) != std::string_view::npos &&
                      at(text, offset + 2) > 0x7F &&
                      std::string_view("0123456789").find(text[offset + 3]) != std::string_view::npos;
    return four ? 4 : 2;
}

size_t find_text(const Text& text, const Text& sought, size_t start, bool ignore_case) {
    if (start >= text.size()) return Text::npos;
    if (sought.empty()) return start;
    return scan_for(text.view(), sought.view(), start, ignore_case);
}

Text replace_subtext(const Text& text, const Text& sought, const Text& replacement, size_t start,
                     std::optional<size_t> count, bool ignore_case) {
    const std::string_view bytes = text.view();
    if (bytes.empty() || sought.empty() || start >= bytes.size() || (count && *count == 0)) return text;

    std::string result(bytes.substr(0, start));
    size_t position = start;
    size_t replaced = 0;
    while (position < bytes.size()) {
        const size_t found = scan_for(bytes, sought.view(), position, ignore_case);
        if (found == std::string_view::npos) break;
        result.append(bytes.substr(position, found - position));
        result.append(replacement.view());
        position = found + sought.view().size();
        if (count && ++replaced >= *count) break;
    }
    result.append(bytes.substr(position));
    return Text(result);
}

TextArray split_text(const Text& text, const Text& delimiter, std::optional<size_t> count) {
    TextArray pieces;
    if (text.empty() || (count && *count == 0)) return pieces;
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    const std::string_view bytes = text.view();
    size_t piece_start = 0;
    while (true) {
        const size_t found = scan_for(bytes, delimiter.view(), piece_start, false);
        if (found == std::string_view::npos) break;
        pieces.emplace_back(bytes.substr(piece_start, found - piece_start));
        piece_start = found + delimiter.view().size();
        if (count && pieces.size() >= *count) return pieces;
    }
    if (piece_start < bytes.size()) pieces.emplace_back(bytes.substr(piece_start));
    return pieces;
}

namespace {

// Whether `shown` is the text's first characters, with line breaks between
// some of them; all of the text's characters when `whole`.
bool whole_characters(std::string_view text, std::string_view shown, bool whole) {
    size_t at = 0;
    while (!shown.empty()) {
        const std::string_view character = at < text.size() ? text.substr(at, character_length(text, at)) : "";
        if (!character.empty() && shown.starts_with(character)) {
            shown.remove_prefix(character.size());
            at += character.size();
        } else if (shown.starts_with("\r\n")) {
            shown.remove_prefix(2);
        } else {
            return false;
        }
    }
    return !whole || at == text.size();
}

}  // namespace

bool cut_between_characters(std::string_view text, std::string_view shown, std::string_view cut_mark) {
    if (whole_characters(text, shown, true)) return true;
    if (!shown.ends_with(cut_mark)) return false;
    shown.remove_suffix(cut_mark.size());
    if (whole_characters(text, shown, false)) return true;
    return shown.ends_with("\r\n") && whole_characters(text, shown.substr(0, shown.size() - 2), false);
}

}  // namespace qv::reference
