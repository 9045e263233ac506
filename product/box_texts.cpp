#include "product/box_texts.h"

#include <string>

namespace qv::boxes {
namespace {

// Every line takes a row, an empty one too.
int rows_for(int columns) { return columns <= 0 ? 1 : (columns + kBoxRowColumns - 1) / kBoxRowColumns; }

bool is_line_break(unsigned char byte) { return byte == '\r' || byte == '\n'; }

// `more_follows`: the text is only the start of what there is to show.
Text as_shown(const Text& text, int max_rows, bool more_follows) {
    const std::string_view bytes = text.view();
    std::string shown;
    int rows = 0;     // the rows of the lines already ended
    int columns = 0;  // the columns of the line under way
    size_t at = 0;
    while (at < bytes.size()) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (is_line_break(byte)) {
            const size_t length = byte == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
            // A final line break opens no row of its own.
            const int next_line = at + length < bytes.size() ? 1 : 0;
            if (rows + rows_for(columns) + next_line > max_rows) break;
            rows += rows_for(columns);
            columns = 0;
            shown.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        const size_t length = next_character(bytes, at) - at;
        auto width = [&] { return byte == '\t' ? 8 - columns % 8 : (length == 1 ? 1 : 2); };
        if (columns + width() > kBoxLineColumns) {
            if (rows + rows_for(columns) + 1 > max_rows) break;
            rows += rows_for(columns);
            columns = 0;
            shown += "\r\n";
        }
        if (rows + rows_for(columns + width()) > max_rows) break;
        columns += width();
        shown.append(bytes.substr(at, length));
        at += length;
    }
    if (at == bytes.size() && !more_follows) return Text(shown);
    // A text that ends its last line already needs no break before the mark.
    const bool line_ended = !shown.empty() && is_line_break(static_cast<unsigned char>(shown.back()));
    return concat_text({Text(shown), line_ended ? "" : "\r\n", kCutShort});
}

}  // namespace

Text shown_in_box(const Text& text, int max_rows) { return as_shown(text, max_rows, false); }

Text shown_in_box(const ByteBuffer& bytes, int max_rows) {
    const Text text = to_text(bytes);
    return as_shown(text, max_rows, text.size() < bytes.view().size());
}

}  // namespace qv::boxes
