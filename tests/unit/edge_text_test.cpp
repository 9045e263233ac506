// The texts the host hands to the system and takes back: GB18030 inside,
// UTF-16 at the system's edge.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/encoding.h"
#include "tests/support/case_name.h"

namespace qv {
namespace {

struct EdgeCase {
    const char* name;
    std::string text;      // the program's bytes
    std::u16string wide;   // what the system gets
    bool round_trip;       // whether the system's text comes back as the same bytes
};

class EdgeText : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeText, ToTheSystemAndBack) {
    const EdgeCase& c = GetParam();
    EXPECT_EQ(utf16_from_text(c.text), c.wide);
    // A sequence that is no character comes back as U+FFFD's bytes instead.
    if (c.round_trip) {
        EXPECT_EQ(text_from_utf16(c.wide).str(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeText,
    ::testing::Values(
        EdgeCase{"empty", "", u"", true},
        EdgeCase{"ascii", "C:\\Users\\player\\", u"C:\\Users\\player\\", true},
        EdgeCase{"gbk_as_the_program_writes_it", "\xCD\xE6\xBC\xD2", u"\u73A9\u5BB6", true},
        // A name outside GBK: four bytes, one character beyond the BMP.
        EdgeCase{"four_byte_outside_the_bmp", "C:\\users\\\x95\x34\xB2\x35\xD2\xB0\\", u"C:\\users\\\U00020BB7\u91CE\\",
                 true},
        EdgeCase{"four_byte_inside_the_bmp", "\x81\x30\x89\x38", u"\u00DF", true},
        EdgeCase{"euro_sign", "\xA2\xE3", u"\u20AC", true},
        EdgeCase{"backslash_as_a_second_byte", "\x95\x5C", u"\u661E", true},
        // A sequence that is no character is one U+FFFD, divided as the text
        // model divides it: the pair a high byte opens goes with it.
        EdgeCase{"stray_high_byte", "a\x80" "bc", u"a\uFFFD" "c", false},
        EdgeCase{"lead_byte_at_the_end", "ab\xD2", u"ab\uFFFD", false},
        EdgeCase{"lead_byte_before_a_blank", "\xD2 a", u"\uFFFD" "a", false},
        EdgeCase{"lead_byte_before_a_line_break", "a\x81\nb", u"a\uFFFD" "b", false},
        EdgeCase{"four_byte_cut_short", "x\x95\x34\xB2", u"x\uFFFD", false}),
    testing::CaseName());

TEST(EdgeText, LoneSurrogatesComeBackAsQuestionMarks) {
    EXPECT_EQ(text_from_utf16(u"a\xD842" "b").str(), "a?b");
    EXPECT_EQ(text_from_utf16(u"a\xDFB7").str(), "a?");
    EXPECT_EQ(text_from_utf16(u"\xD842").str(), "?");
}

// Every character of the BMP and a sample beyond it comes back as it went:
// a path the system names is the path the program hands back to it. The
// Private Use Area is left out: GB18030 gave some characters that its first
// edition kept there real code points later, and both now share the bytes.
TEST(EdgeText, EveryCharacterRoundTrips) {
    std::vector<char32_t> lost;
    for (char32_t c = 1; c < 0x110000; c += c < 0x10000 ? 1 : 0x3F1) {
        if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xE000 && c <= 0xF8FF)) continue;
        std::u16string one;
        if (c < 0x10000) {
            one.push_back(static_cast<char16_t>(c));
        } else {
            one.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            one.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        if (utf16_from_text(text_from_utf16(one).view()) != one) lost.push_back(c);
    }
    std::string named;
    for (size_t i = 0; i < lost.size() && i < 16; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(lost[i]));
        named += code;
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " characters do not come back:" << named;
}

}  // namespace
}  // namespace qv
