#include "tests/fuzz/text_reference.h"

namespace qv::reference {
namespace {

bool is_lead_byte(unsigned char byte) { return byte >= 0x80; }

unsigned char ascii_lower(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 0x20) : byte;
}

bool matches_at(std::string_view text, size_t offset, std::string_view sought, bool ignore_case) {
    if (!ignore_case) return text.compare(offset, sought.size(), sought) == 0;
    for (size_t i = 0; i < sought.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(text[offset + i])) !=
            ascii_lower(static_cast<unsigned char>(sought[i])))
            return false;
    }
    return true;
}

// Offset of the first match of `sought` at a character boundary at or after
// `offset`, or npos. A lead byte as the text's last byte ends the scan.
size_t scan_for(std::string_view text, std::string_view sought, size_t offset, bool ignore_case) {
    while (offset < text.size() && text.size() - offset >= sought.size()) {
        if (matches_at(text, offset, sought, ignore_case)) return offset;
        if (is_lead_byte(static_cast<unsigned char>(text[offset]))) {
            if (offset + 1 >= text.size()) return std::string_view::npos;
            offset += 2;
        } else {
            offset += 1;
        }
    }
    return std::string_view::npos;
}

size_t start_offset(std::optional<int> start) {
    if (!start || *start - 1 < 0) return 0;
    return static_cast<size_t>(*start - 1);
}

}  // namespace

int find_text(const Text& text, const Text& sought, std::optional<int> start, bool ignore_case) {
    const size_t offset = start_offset(start);
    if (offset >= text.view().size()) return -1;
    if (sought.empty()) return 1;
    const size_t found = scan_for(text.view(), sought.view(), offset, ignore_case);
    return found == std::string_view::npos ? -1 : static_cast<int>(found) + 1;
}

Text replace_subtext(const Text& text, const Text& sought, const Text& replacement, std::optional<int> start,
                     std::optional<int> count, bool case_sensitive) {
    const std::string_view bytes = text.view();
    const size_t offset = start_offset(start);
    if (bytes.empty() || sought.empty() || offset >= bytes.size() || (count && *count == 0)) return text;

    std::string result(bytes.substr(0, offset));
    size_t position = offset;
    int replaced = 0;
    while (position < bytes.size()) {
        const size_t found = scan_for(bytes, sought.view(), position, !case_sensitive);
        if (found == std::string_view::npos) break;
        result.append(bytes.substr(position, found - position));
        result.append(replacement.view());
        position = found + sought.view().size();
        if (count && *count > 0 && ++replaced >= *count) break;
    }
    result.append(bytes.substr(position));
    return Text(result);
}

TextArray split_text(const Text& text, const Text& delimiter, std::optional<int> count) {
    TextArray pieces;
    if (text.empty() || (count && *count <= 0)) return pieces;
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
        if (count && static_cast<int>(pieces.size()) >= *count) return pieces;
    }
    if (piece_start < bytes.size()) pieces.emplace_back(bytes.substr(piece_start));
    return pieces;
}

}  // namespace qv::reference
