// Whether a downloaded region list came whole: the object it begins with
// must close, strings, comments and nesting followed as the game's lenient
// reader takes them; whatever follows the close does not count.
#include "install/region_list.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace qv {
namespace {

using namespace std::string_literals;

struct ReaderCase {
    const char* name;
    std::string body;
    std::optional<size_t> end;  // just past the object's closing brace; nullopt: no whole object
};

class FirstObjectEnd : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FirstObjectEnd, ClosesOrNot) {
    const ReaderCase& c = GetParam();
    EXPECT_EQ(first_object_end(c.body), c.end);
}

// The bodies that close, each also tried cut one byte before its close.
const std::string kListCutInAName = R"({"CurrentRegionIdx":0,"Regions":[{"Name":"A"},{"Name":"B","Ping)";

INSTANTIATE_TEST_SUITE_P(
    Closes, FirstObjectEnd,
    ::testing::Values(
        ReaderCase{"empty_object", "{}", 2},
        ReaderCase{"nested_objects_and_arrays", R"({"a":[{"b":[1,2]},{}],"c":{}})", 29},
        ReaderCase{"byte_order_mark_and_blanks_first", "\xEF\xBB\xBF \r\n\t{}", 9},
        ReaderCase{"braces_inside_a_string", R"({"a":"}]{["})", 12},
        ReaderCase{"escaped_quote_inside_a_string", R"({"a":"\"}"})", 11},
        ReaderCase{"escaped_backslash_before_the_closing_quote", R"({"a":"\\"})", 10},
        ReaderCase{"single_quoted_strings", R"({'a':'}"'})", 10},
        ReaderCase{"line_comment_with_a_brace", "{// }\n}", 7},
        ReaderCase{"line_comment_ended_by_cr", "{// }\r}", 7},
        ReaderCase{"block_comment_with_a_brace", "{/* } */}", 9},
        ReaderCase{"comment_before_the_object", "/* list */ // v2\r\n{}", 20},
        ReaderCase{"slash_alone_is_a_byte", R"({"a":1/2})", 9},
        ReaderCase{"utf8_names", "{\"Name\":\"\xE6\xB5\x8B\xE8\xAF\x95\"}", 17},
        ReaderCase{"trailing_bytes_and_nuls_after_the_close", "{\"a\":1}\0\xFF garbage {"s, 7},
        ReaderCase{"second_object_after_the_first", "{}{", 2},
        ReaderCase{"nul_inside_counts_as_a_byte", "{\"a\":\0 1}"s, 9}),
    testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    DoesNotClose, FirstObjectEnd,
    ::testing::Values(
        ReaderCase{"empty", "", std::nullopt},
        ReaderCase{"blanks_only", " \r\n", std::nullopt},
        ReaderCase{"list_cut_in_a_name", kListCutInAName, std::nullopt},
        ReaderCase{"list_cut_after_a_comma", R"({"Regions":[{"Name":"A"},)", std::nullopt},
        ReaderCase{"closing_brace_inside_an_open_string", R"({"a":"}")", std::nullopt},
        ReaderCase{"escaped_closing_quote", R"({"a":"\"})", std::nullopt},
        ReaderCase{"single_quote_string_never_ends", R"({'a":1})", std::nullopt},
        ReaderCase{"backslash_as_the_last_byte", "{\"a\\", std::nullopt},
        ReaderCase{"close_inside_a_line_comment_at_the_end", "{// }", std::nullopt},
        ReaderCase{"block_comment_never_ends", "{/* }", std::nullopt},
        ReaderCase{"block_comment_before_never_ends", "/* {}", std::nullopt},
        ReaderCase{"star_of_the_opener_does_not_close", "{/*/}", std::nullopt},
        ReaderCase{"bracket_closed_by_a_brace", R"({"a":[1}})", std::nullopt},
        ReaderCase{"brace_closed_by_a_bracket", "{]", std::nullopt},
        ReaderCase{"array_first", R"([{"Name":"x"}])", std::nullopt},
        ReaderCase{"html_page", "<html>{}</html>", std::nullopt},
        ReaderCase{"nul_first", "\0{}"s, std::nullopt},
        ReaderCase{"byte_order_mark_after_a_blank", " \xEF\xBB\xBF{}", std::nullopt},
        ReaderCase{"two_byte_order_marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}", std::nullopt},
        ReaderCase{"gzip_bytes", "\x1F\x8B\x08\x00{}"s, std::nullopt}),
    testing::CaseName());

// Each closing case cut anywhere before its close is a body whose end never
// came.
TEST(FirstObjectEnd, EveryCutBeforeTheCloseDoesNotClose) {
    for (const std::string& body : {R"({"a":[{"b":"}"}],'c':/* ] */{}})"s, "\xEF\xBB\xBF// x\n{\"a\":\"\\\"\"}"s}) {
        const std::optional<size_t> end = first_object_end(body);
        ASSERT_EQ(end, body.size()) << body;
        for (size_t cut = 0; cut < body.size(); ++cut)
            EXPECT_EQ(first_object_end(body.substr(0, cut)), std::nullopt) << body.substr(0, cut);
    }
}

TEST(FirstObjectEnd, DeepNestingNeedsNoStack) {
    const size_t depth = 1u << 20;  // far past what a recursive reader's stack holds
    std::string body = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    EXPECT_EQ(first_object_end(body), body.size());
    body.pop_back();
    EXPECT_EQ(first_object_end(body), std::nullopt);
}

}  // namespace
}  // namespace qv
