#include "host/text.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

#include <climits>

namespace qv {
namespace {

Text bytes(std::string_view raw) { return Text(raw); }

TEST(SourceLiterals, AreGb18030Bytes) {
    EXPECT_EQ(std::string("自定义"), std::string("\xD7\xD4\xB6\xA8\xD2\xE5"));
    EXPECT_EQ(std::string("§"), std::string("\xA1\xEC"));
    EXPECT_EQ(std::string("安装"), std::string("\xB0\xB2\xD7\xB0"));
}

TEST(TextType, StopsAtFirstNulAndAbsentIsEmpty) {
    EXPECT_EQ(Text(std::string_view("ab\0cd", 5)).size(), 2);
    EXPECT_EQ(Text(static_cast<const char*>(nullptr)), Text(""));
    EXPECT_TRUE(Text().empty());
}

constexpr size_t kNone = Text::npos;

// The character divisions of GB18030 bytes: a character's bytes are never
// apart.
TEST(NextCharacter, OneTwoAndFourByteForms) {
    struct Row {
        std::string_view text;
        std::vector<size_t> ends;  // where each character ends, walking from the start
    };
    const Row rows[] = {
        {"ab", {1, 2}},
        {"\xD6\xD0" "a", {2, 3}},
        // A second byte below 0x80 still belongs to its lead byte.
        {"\x81\x41" "B", {2, 3}},
        // U+1F600 and U+00DF: high, digit, high, digit.
        {"a\x94\x39\xFC\x36" "b", {1, 5, 6}},
        {"\x81\x30\x89\x38", {4}},
        // Two four-byte characters side by side, and one cut short.
        {"\x94\x39\xFC\x36\x94\x39\xFC\x36", {4, 8}},
        {"\x94\x39\xFC", {2, 3}},
        {"\x94\x39\xFC" "x", {2, 4}},
        // A pair of digits' second half that is no four-byte character: two pairs.
        {"\x94\x39\xFC\x41", {2, 4}},
        // A lead byte at the end stands alone; bytes GB18030 never uses divide alike.
        {"ab\x81", {1, 2, 3}},
        {"\x80\x80\xFF", {2, 3}},
    };
    for (const Row& row : rows) {
        std::vector<size_t> ends;
        for (size_t at = 0; at < row.text.size(); at = next_character(row.text, at)) ends.push_back(next_character(row.text, at));
        EXPECT_EQ(ends, row.ends) << "[" << row.text << "]";
    }
}

struct FindCase {
    const char* name;
    std::string_view text;
    std::string_view sought;
    size_t start;
    bool ignore_case;
    size_t expected;
};

class FindText : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindText, Position) {
    const FindCase& c = GetParam();
    EXPECT_EQ(find_text(bytes(c.text), bytes(c.sought), c.start, c.ignore_case), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindText,
    ::testing::Values(
        FindCase{"first", "abcabc", "c", 0, false, 2},
        FindCase{"absent", "abcabc", "x", 0, false, kNone},
        FindCase{"second_byte_of_pair_never_matches", "\x81\x41", "A", 0, false, kNone},
        FindCase{"pair_itself_matches", "x\x81\x41", "\x81\x41", 0, false, 1},
        FindCase{"empty_sought_found_at_the_start", "abc", "", 2, false, 2},
        FindCase{"empty_sought_nothing_left", "abc", "", 3, false, kNone},
        FindCase{"empty_sought_empty_text", "", "", 0, false, kNone},
        FindCase{"start_beyond_end", "abc", "a", 9, false, kNone},
        FindCase{"position_from_whole_text_after_start", "ab,de,gh", ",", 4, false, 5},
        FindCase{"start_on_match", "ab,de,gh", ",", 2, false, 2},
        FindCase{"case_sensitive_by_default", "ABC", "b", 0, false, kNone},
        FindCase{"ignore_case", "ABC", "b", 0, true, 1},
        FindCase{"ignore_case_only_ascii", "\xC4", "\xE4", 0, true, kNone},
        FindCase{"sought_longer_than_rest", "abc", "bcd", 0, false, kNone},
        FindCase{"lead_byte_before_end_stops", "a\x81", "b", 0, false, kNone},
        FindCase{"key_text", "{\"a\": 1, \"serverURL\": \"x\"}", "\"serverURL\": ", 0, false, 9},
        FindCase{"lead_byte_at_end_is_found", "ab\x81", "\x81", 0, false, 2},
        // A match is on a boundary when the run of bytes of 0x80 or above
        // before it has even length, counted from the start position.
        FindCase{"odd_lead_run_before_candidate", "x\xB0\xA1\xB0" "AA", "A", 0, false, 5},
        FindCase{"even_lead_run_before_candidate", "x\xB0\xA1\xB0\xA1" "A", "A", 0, false, 5},
        FindCase{"odd_lead_run_longer_than_a_word",
                 "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0" "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0" "\xB0" "AA", "A", 0, false, 18},
        FindCase{"even_lead_run_longer_than_a_word",
                 "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0" "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0" "A", "A", 0, false, 16},
        FindCase{"lead_run_counted_from_start_position", "\xB0\xB0" "A", "A", 1, false, kNone},
        FindCase{"start_inside_pair_is_a_boundary", "\xB0" "AA", "A", 1, false, 1},
        FindCase{"match_straddling_pair_skipped", "\xB0\xA1\xEC\xA1\xA1\xEC", "\xA1\xEC", 0, false, 4},
        FindCase{"ignore_case_second_byte_never_matched", "\x81\x61\x41", "a", 0, true, 2},
        FindCase{"ignore_case_folds_bytes_inside_match", "x\xB0\x41", "\xB0\x61", 0, true, 1},
        FindCase{"ignore_case_past_a_word", "0123456789abcdefQ", "q", 0, true, 16},
        // A four-byte character is two pairs; a match at its second pair
        // begins no character. 𠮷 is 95 34 B2 35, U+00DF is 81 30 89 38.
        FindCase{"four_byte_character_found_whole", "a\x95\x34\xB2\x35", "\x95\x34\xB2\x35", 0, false, 1},
        FindCase{"second_half_of_a_four_byte_character_never_matches", "\x95\x34\xB2\x35\x81\x30\x89\x38",
                 "\xB2\x35\x81\x30", 0, false, kNone},
        FindCase{"second_half_skipped_past_a_word",
                 "abcdefgh" "\x95\x34\xB2\x35\x81\x30\x89\x38" "ijklmnop" "\xB2\x35\x81\x30", "\xB2\x35\x81\x30", 0,
                 false, 24},
        FindCase{"second_half_before_an_ascii_byte", "\x81\x30\x81\x30" "A", "\x81\x30" "A", 0, false, kNone},
        FindCase{"odd_run_of_digit_pairs_ends_in_a_pair", "\x81\x30\x81\x30\x81\x30" "A", "\x81\x30" "A", 0, false, 4},
        FindCase{"lone_lead_byte_sought_inside_a_four_byte_character", "\x95\x34\xB2\x35", "\xB2", 0, false, kNone}),
    qv::testing::CaseName());

TEST(ClipText, KeepsCharactersWhole) {
    struct Row {
        std::string_view text;
        size_t max_bytes;
        std::string_view expected;
    };
    const Row rows[] = {
        {"abcdef", 6, "abcdef"},           {"abcdef", 4, "abcd"},
        {"ab\xD6\xD0", 3, "ab"},           {"ab\xD6\xD0", 4, "ab\xD6\xD0"},
        {"\xD6\xD0\xCE\xC4x", 3, "\xD6\xD0"}, {"\xD6\xD0\xCE\xC4x", 1, ""},
        // A second byte below 0x80 still belongs to its lead byte.
        {"\x81\x41\x42", 2, "\x81\x41"},   {"\x81\x41\x42", 1, ""},
        // An emoji is four bytes: all of them or none.
        {"ab\x94\x39\xFC\x36" "cd", 4, "ab"}, {"ab\x94\x39\xFC\x36" "cd", 5, "ab"},
        {"ab\x94\x39\xFC\x36" "cd", 6, "ab\x94\x39\xFC\x36"},
        // A lead byte with nothing after it stands alone.
        {"ab\x81", 3, "ab\x81"},           {"abc", 0, ""},
        {"", 5, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(clip_text(bytes(row.text), row.max_bytes), bytes(row.expected))
            << "[" << row.text << "] to " << row.max_bytes;
    }
}

TEST(ToLower, AsciiOnlyAndPairsUntouched) {
    EXPECT_EQ(to_lower("Among Us.EXE"), Text("among us.exe"));
    EXPECT_EQ(to_lower(bytes("\x81\x41Z")), bytes("\x81\x41z"));
    EXPECT_EQ(to_lower(""), Text(""));
}

struct ReplaceSubtextCase {
    const char* name;
    std::string_view text;
    std::string_view sought;
    std::string_view replacement;
    size_t start;
    std::optional<size_t> count;
    bool ignore_case;
    std::string_view expected;
};

class ReplaceSubtext : public ::testing::TestWithParam<ReplaceSubtextCase> {};

TEST_P(ReplaceSubtext, Result) {
    const ReplaceSubtextCase& c = GetParam();
    EXPECT_EQ(replace_subtext(bytes(c.text), bytes(c.sought), bytes(c.replacement), c.start, c.count,
                              c.ignore_case)
                  .str(),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceSubtext,
    ::testing::Values(
        ReplaceSubtextCase{"never_rescans_replacement", "aaaa", "aa", "a", 0, {}, false, "aa"},
        ReplaceSubtextCase{"all_occurrences", "x-y-z", "-", "+", 0, {}, false, "x+y+z"},
        ReplaceSubtextCase{"count_limits", "x-y-z", "-", "+", 0, 1, false, "x+y-z"},
        ReplaceSubtextCase{"count_zero_is_copy", "x-y", "-", "+", 0, 0, false, "x-y"},
        ReplaceSubtextCase{"start_skips_earlier", "x-y-z", "-", "+", 2, {}, false, "x-y+z"},
        ReplaceSubtextCase{"start_beyond_end_is_copy", "x-y", "-", "+", 9, {}, false, "x-y"},
        ReplaceSubtextCase{"empty_sought_is_copy", "x-y", "", "+", 0, {}, false, "x-y"},
        ReplaceSubtextCase{"case_sensitive_by_default", "aXbx", "x", "-", 0, {}, false, "aXb-"},
        ReplaceSubtextCase{"ignore_case", "aXbx", "x", "-", 0, {}, true, "a-b-"},
        ReplaceSubtextCase{"second_byte_not_matched", "\x81\x41" "A", "A", "b", 0, {}, false, "\x81\x41" "b"},
        ReplaceSubtextCase{"omitted_replacement_removes", "a-b", "-", "", 0, {}, false, "ab"},
        ReplaceSubtextCase{"gbk_placeholder", "Rd \"根目录\"", "根目录", "C:\\U\\", 0, {}, false,
                           "Rd \"C:\\U\\\""},
        ReplaceSubtextCase{"scan_restarts_after_match_ending_in_lead_byte", "a\xB0" "a\xB0" "a", "a\xB0", "-", 0, {},
                           false, "--a"},
        ReplaceSubtextCase{"ignore_case_second_byte_not_matched", "\x81\x41" "a", "A", "-", 0, {}, true,
                           "\x81\x41" "-"},
        ReplaceSubtextCase{"odd_lead_run_before_candidate", "\xB0\xA1\xB0" "--", "-", "+", 0, {}, false,
                           "\xB0\xA1\xB0" "-+"},
        ReplaceSubtextCase{"start_inside_pair_is_a_boundary", "\xB0" "--", "-", "+", 1, {}, false, "\xB0" "++"},
        ReplaceSubtextCase{"count_with_straddling_match", "\xB0\xA1\xEC\xA1\xA1\xEC\xA1\xEC", "§", "|", 0, 1, false,
                           "\xB0\xA1\xEC\xA1" "|" "\xA1\xEC"},
        ReplaceSubtextCase{"four_byte_characters_replaced_whole_never_by_halves",
                           "\x95\x34\xB2\x35\x95\x34\xB2\x35\x95\x34", "\xB2\x35\x95\x34", "|", 0, {}, false,
                           "\x95\x34\xB2\x35\x95\x34\xB2\x35\x95\x34"}),
    qv::testing::CaseName());

struct SplitCase {
    const char* name;
    std::string_view text;
    std::string_view delimiter;
    std::optional<size_t> count;
    std::vector<std::string> expected;
};

class SplitText : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitText, Pieces) {
    const SplitCase& c = GetParam();
    std::vector<std::string> pieces;
    for (const Text& piece : split_text(bytes(c.text), bytes(c.delimiter), c.count)) pieces.push_back(piece.str());
    EXPECT_EQ(pieces, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitText,
    ::testing::Values(
        SplitCase{"three", "A§B§C", "§", {}, {"A", "B", "C"}},
        SplitCase{"trailing_adds_nothing", "A§B§", "§", {}, {"A", "B"}},
        SplitCase{"leading_gives_empty_first", "§A", "§", {}, {"", "A"}},
        SplitCase{"adjacent_give_empty", "A§§B", "§", {}, {"A", "", "B"}},
        SplitCase{"first_two_delims_second_trailing", "A§§B§", "§", {}, {"A", "", "B"}},
        SplitCase{"no_delimiter", "A", "§", {}, {"A"}},
        SplitCase{"empty_text", "", "§", {}, {}},
        SplitCase{"count_zero", "A§B", "§", 0, {}},
        SplitCase{"count_drops_rest", "A§B§C", "§", 2, {"A", "B"}},
        SplitCase{"empty_delimiter_whole", "A§B", "", {}, {"A§B"}},
        // B0 A1 then EC A1: a naive byte search would see A1 EC across the two.
        SplitCase{"second_byte_equal_to_delimiter_lead", "\xB0\xA1\xEC\xA1§B", "§", {}, {"\xB0\xA1\xEC\xA1", "B"}},
        SplitCase{"line_break_belongs_to_name", "A§B\r\n", "§", {}, {"A", "B\r\n"}},
        SplitCase{"lead_byte_at_end_stays", "A§\x81", "§", {}, {"A", "\x81"}},
        SplitCase{"even_lead_run_before_delimiter", "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0" "§B", "§", {},
                  {"\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0", "B"}},
        SplitCase{"odd_lead_run_hides_delimiter", "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0" "§B", "§", {},
                  {"\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0" "§B"}},
        SplitCase{"count_with_straddling_delimiter", "\xB0\xA1\xEC\xA1" "§A§B", "§", 2, {"\xB0\xA1\xEC\xA1", "A"}},
        // An emoji before the delimiter: its halves are no delimiter's bytes.
        SplitCase{"four_byte_character_before_delimiter", "\x94\x39\xFC\x36§B", "§", {}, {"\x94\x39\xFC\x36", "B"}}),
    qv::testing::CaseName());

TEST(Conversions, ToTextStopsAtFirstNul) {
    EXPECT_EQ(to_text(ByteBuffer(std::string("ab\0cd", 5))), Text("ab"));
    EXPECT_EQ(to_text(ByteBuffer(std::string("\0ab", 3))), Text(""));
    EXPECT_EQ(to_text(ByteBuffer()), Text(""));
    EXPECT_EQ(to_text(ByteBuffer(std::string("abc"))), Text("abc"));
}

TEST(Conversions, ToTextOfIntegers) {
    EXPECT_EQ(to_text(-1), Text("-1"));
    EXPECT_EQ(to_text(0), Text("0"));
    EXPECT_EQ(to_text(1234567), Text("1234567"));
    EXPECT_EQ(to_text(INT_MIN), Text("-2147483648"));
}

TEST(Conversions, ToBytes) {
    EXPECT_TRUE(to_bytes("").empty());
    EXPECT_EQ(to_bytes("ab").size(), 2);
}

TEST(Comparison, UnsignedBytesAndPrefixes) {
    EXPECT_EQ(compare_text(Text(), ""), 0);
    EXPECT_EQ(compare_text("ab", "abc"), -1);
    EXPECT_EQ(compare_text("abc", "ab"), 1);
    EXPECT_EQ(compare_text(bytes("\x80"), "a"), 1);  // 0x80 is above 'a' as unsigned
    EXPECT_EQ(compare_text("自定义", "自定义"), 0);
    EXPECT_EQ(ByteBuffer(std::string("a\0b", 3)), ByteBuffer(std::string("a\0b", 3)));
    EXPECT_FALSE(ByteBuffer(std::string("a\0b", 3)) == ByteBuffer(std::string("a\0c", 3)));
    EXPECT_EQ(ByteBuffer(), ByteBuffer(std::string()));
}

TEST(Concat, AbsentCountsAsEmpty) {
    EXPECT_EQ(concat_text({"a", Text(), "b"}), Text("ab"));
    EXPECT_EQ(concat_text({Text()}), Text(""));
}

}  // namespace
}  // namespace qv
