// How much of a text from the site a box shows: rows counted against the
// narrowest message box, long lines carried on, and a cut marked with "……".
#include "product/box_texts.h"

#include "host/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "host/encoding.h"
#include "tests/support/case_name.h"

namespace qv {
namespace {

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// `count` lines of `line`, joined by CR LF, with none after the last.
std::string lines(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "\r\n" : "") + line;
    return text;
}

struct ShownCase {
    const char* name;
    std::string text;
    int max_rows;
    std::string shown;
};

class ShownInBox : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownInBox, WholeOrCut) {
    const ShownCase& c = GetParam();
    EXPECT_EQ(boxes::shown_in_box(Text(c.text), c.max_rows).str(), c.shown);
}

const std::string kCut = "\r\n……";
const std::string kEmoji = "\x94\x39\xFC\x36";  // U+1F600 in GB18030

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownInBox,
    ::testing::Values(
        ShownCase{"empty", "", 30, ""},
        ShownCase{"thirty_short_lines_whole", lines("x", 30), 30, lines("x", 30)},
        ShownCase{"thirty_one_short_lines_cut_after_thirty", lines("x", 31), 30, lines("x", 30) + kCut},
        ShownCase{"final_line_break_opens_no_row", lines("x", 30) + "\r\n", 30, lines("x", 30) + "\r\n"},
        // 23 columns take two rows of 22.
        ShownCase{"lines_over_a_row_take_two", lines(repeated("y", 23), 15), 30, lines(repeated("y", 23), 15)},
        ShownCase{"lines_over_a_row_cut_by_rows", lines(repeated("y", 23), 16), 30,
                  lines(repeated("y", 23), 15) + kCut},
        ShownCase{"lone_cr_and_lf_end_lines_too", "a\rb\nc", 2, "a\rb" + kCut},
        ShownCase{"long_line_carried_on_after_80_columns", repeated("x", 100), 30,
                  repeated("x", 80) + "\r\n" + repeated("x", 20)},
        ShownCase{"two_byte_character_kept_whole_at_the_carry", repeated("x", 79) + "中", 30,
                  repeated("x", 79) + "\r\n中"},
        ShownCase{"tab_runs_to_the_next_multiple_of_eight", repeated("\t", 11), 30,
                  repeated("\t", 10) + "\r\n\t"},
        ShownCase{"cut_mid_line_at_a_character_boundary", repeated("中", 40), 3, repeated("中", 33) + kCut},
        ShownCase{"lone_lead_byte_at_the_end_kept", "ab\x81", 1, "ab\x81"},
        // An emoji is four bytes and two columns: whole at a row's end or at
        // the carry, or not at all.
        ShownCase{"emoji_whole_at_a_rows_end", repeated("x", 20) + kEmoji, 1, repeated("x", 20) + kEmoji},
        ShownCase{"emoji_not_at_all_past_a_rows_end", repeated("x", 21) + kEmoji, 1, repeated("x", 21) + kCut},
        ShownCase{"emoji_whole_before_the_carry", repeated("x", 78) + kEmoji + "y", 30,
                  repeated("x", 78) + kEmoji + "\r\ny"},
        ShownCase{"emoji_whole_after_the_carry", repeated("x", 79) + kEmoji, 30, repeated("x", 79) + "\r\n" + kEmoji},
        ShownCase{"address_in_three_rows", "https://voice.example/" + repeated("a", 100), 3,
                  "https://voice.example/" + repeated("a", 44) + kCut}),
    testing::CaseName());

// Bytes that hold a NUL: the box shows their text, and a cut there is
// marked as a cut for length is.
struct BytesCase {
    const char* name;
    std::string bytes;
    int max_rows;
    std::string shown;
};

class BytesShownInBox : public ::testing::TestWithParam<BytesCase> {};

TEST_P(BytesShownInBox, CutAtTheNulIsMarked) {
    const BytesCase& c = GetParam();
    EXPECT_EQ(boxes::shown_in_box(ByteBuffer(c.bytes), c.max_rows).str(), c.shown);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, BytesShownInBox,
    ::testing::Values(
        BytesCase{"without_a_nul_as_the_text", "{\"a\":1}", 30, "{\"a\":1}"},
        BytesCase{"nul_then_a_thousand_bytes", "{\"a\":1}\0"s + repeated("x", 1000), 30, "{\"a\":1}" + kCut},
        BytesCase{"a_final_nul_alone", "{}\0"s, 30, "{}" + kCut},
        BytesCase{"line_ended_before_the_nul", "{}\r\n\0tail"s, 30, "{}\r\n……"},
        BytesCase{"cut_for_length_before_the_nul", lines("x", 40) + "\0tail"s, 30, lines("x", 30) + kCut},
        BytesCase{"empty", "", 30, ""}),
    testing::CaseName());

// What the box receives has no more lines than were counted: a line break
// that a lead byte takes as its pair's second byte is none on the screen.
TEST(ShownInBox, LinesOnTheScreenAreTheRowsCounted) {
    std::string hostile;
    for (int i = 0; i < 1000; ++i) hostile += "a\x81\n";
    const std::u16string wide = utf16_from_text(boxes::shown_in_box(Text(hostile), 30).view());
    EXPECT_LE(std::count(wide.begin(), wide.end(), u'\n'), 30);
}

}  // namespace
}  // namespace qv
