// find_text, to_lower, clip_text and a box's rows on arbitrary bytes:
// find_text gives what the character-by-character walk gives, byte for
// byte, and on ASCII text what std::string_view::find gives; no clip and no
// row of a box ever ends inside a character.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "host/encoding.h"
#include "host/text.h"
#include "product/box_texts.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_reference.h"

namespace {

unsigned char lower(unsigned char byte) { return (byte >= 'A' && byte <= 'Z') ? byte + 0x20 : byte; }

bool is_ascii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string lowered(std::string_view bytes) {
    std::string copy(bytes);
    for (char& c : copy) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return copy;
}

void check_find(const qv::Text& text, const qv::Text& sought, size_t start, bool ignore_case) {
    const size_t found = qv::find_text(text, sought, start, ignore_case);
    const std::string_view bytes = text.view();

    QV_FUZZ_CHECK(found == qv::reference::find_text(text, sought, start, ignore_case));
    QV_FUZZ_CHECK(found == qv::Text::npos || (found >= start && found < text.size()));
    if (start >= bytes.size() || sought.empty()) return;

    if (is_ascii(bytes) && is_ascii(sought.view())) {
        const size_t floor = ignore_case ? std::string_view(lowered(bytes)).find(lowered(sought.view()), start)
                                         : bytes.find(sought.view(), start);
        QV_FUZZ_CHECK(found == floor);
    }
}

void check_to_lower(const qv::Text& text) {
    const qv::Text result = qv::to_lower(text);
    QV_FUZZ_CHECK(result.size() == text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = text.byte(i);
        if (byte >= 0x80 && i + 1 < text.size()) {
            QV_FUZZ_CHECK(result.byte(i) == byte && result.byte(i + 1) == text.byte(i + 1));
            ++i;
        } else {
            QV_FUZZ_CHECK(result.byte(i) == lower(byte));
        }
    }
    QV_FUZZ_CHECK(qv::to_lower(result) == result);
}

// Every character the walk finds is one next_character() finds, and the
// clip is the text up to the last character that ends within its bytes.
void check_clip(const qv::Text& text, size_t max_bytes) {
    const std::string_view bytes = text.view();
    size_t clip_end = 0;
    for (size_t at = 0; at < bytes.size();) {
        const size_t next = at + qv::reference::character_length(bytes, at);
        QV_FUZZ_CHECK(qv::next_character(bytes, at) == next);
        if (next <= max_bytes) clip_end = next;
        at = next;
    }
    QV_FUZZ_CHECK(qv::clip_text(text, max_bytes).view() == bytes.substr(0, clip_end));
}

// The box is cut between characters, and what it receives has no more lines
// than the rows it counted, with the line of the cut mark.
void check_box_rows(const qv::Text& text, int max_rows) {
    const qv::Text shown = qv::boxes::shown_in_box(text, max_rows);
    QV_FUZZ_CHECK(qv::reference::cut_between_characters(text.view(), shown.view(), qv::boxes::kCutShort));
    const std::u16string wide = qv::utf16_from_text(shown.view());
    int breaks = 0;
    for (size_t i = 0; i < wide.size(); ++i)
        if (wide[i] == u'\n' || (wide[i] == u'\r' && (i + 1 == wide.size() || wide[i + 1] != u'\n'))) ++breaks;
    QV_FUZZ_CHECK(breaks <= max_rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool ignore_case = input.ConsumeBool();
    const size_t start = input.ConsumeIntegralInRange<size_t>(0, 300);
    const size_t clip_bytes = input.ConsumeIntegralInRange<size_t>(0, 300);
    const int box_rows = input.ConsumeIntegralInRange<int>(1, 8);
    const qv::Text sought(input.ConsumeRandomLengthString(16));
    const qv::Text text(input.ConsumeRemainingBytesAsString());

    check_find(text, sought, start, ignore_case);
    check_to_lower(text);
    check_clip(text, clip_bytes);
    check_box_rows(text, box_rows);
    return 0;
}
