#include "host/win32/host_rules.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace qv::win32_rules {
namespace {

struct ChunkCase {
    const char* name;
    std::optional<Text> content_length;
    unsigned long expected;
};

class ReadChunkSize : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ReadChunkSize, FollowsContentLength) {
    EXPECT_EQ(read_chunk_size(GetParam().content_length), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadChunkSize,
    ::testing::Values(ChunkCase{"missing", std::nullopt, 10240}, ChunkCase{"zero", Text("0"), 10240},
                      ChunkCase{"negative", Text("-5"), 10240}, ChunkCase{"not_a_number", Text("abc"), 10240},
                      ChunkCase{"trailing_garbage", Text("12x"), 10240}, ChunkCase{"empty", Text(""), 10240},
                      ChunkCase{"one", Text("1"), 2}, ChunkCase{"small", Text("1000"), 1001},
                      ChunkCase{"largest_exact", Text("102399"), 102400},
                      ChunkCase{"first_capped", Text("102400"), 102400},
                      ChunkCase{"five_mebibytes", Text("5242880"), 102400},
                      ChunkCase{"beyond_64_bits", Text("99999999999999999999999"), 102400},
                      ChunkCase{"padded", Text(" 42 "), 43}),
    qv::testing::CaseName());

TEST(WithoutFragment, CutsAtTheFirstHash) {
    EXPECT_EQ(without_fragment("/a?b=1#c#d").str(), "/a?b=1");
    EXPECT_EQ(without_fragment("/a").str(), "/a");
    EXPECT_EQ(without_fragment("#top").str(), "");
}

TEST(IsRedirect, TheStatusesThatSendTheClientOn) {
    for (const int status : {301, 302, 303, 307, 308}) EXPECT_TRUE(is_redirect(status)) << status;
    // 304 and 305 name no place to go; 300 leaves the choice to the user.
    for (const int status : {0, 200, 300, 304, 305, 306, 309, 404}) EXPECT_FALSE(is_redirect(status)) << status;
}

TEST(GrownCapacity, AtLeastDoublesSoAppendingStaysLinear) {
    EXPECT_EQ(grown_capacity(0, 10), 4096u);
    EXPECT_EQ(grown_capacity(4096, 4097), 8192u);
    EXPECT_EQ(grown_capacity(8192, 100000), 131072u);
    // Many small appends need only a logarithmic number of growths.
    size_t capacity = 0;
    int growths = 0;
    for (size_t needed = 10241; needed <= 5 * 1024 * 1024; needed += 10240) {
        if (capacity < needed) {
            capacity = grown_capacity(capacity, needed);
            ++growths;
        }
    }
    EXPECT_LE(growths, 12);
}

// A Location made into an address to combine: raw bytes of 0x80 and above
// and spaces percent-encoded, everything else as it came; refused when it
// is longer than any address WinINet takes or holds a control character.
struct LocationCase {
    const char* name;
    std::string location;
    std::optional<std::string> address;
};

class LocationAddress : public ::testing::TestWithParam<LocationCase> {};

// "/" and that many letters.
std::string path_of(size_t letters) {
    std::string path(1, '/');
    path.append(letters, 'a');
    return path;
}

TEST_P(LocationAddress, EncodedOrRefused) {
    EXPECT_EQ(location_address(GetParam().location), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocationAddress,
    ::testing::Values(
        LocationCase{"relative_path", "/hops/9", "/hops/9"},
        LocationCase{"absolute_address", "https://localhost:8443/a?b=1#c", "https://localhost:8443/a?b=1#c"},
        LocationCase{"percent_signs_kept_as_they_are", "/a%20b%E5", "/a%20b%E5"},
        LocationCase{"raw_utf8", "/\xE5\x88\x97\xE8\xA1\xA8.json", "/%E5%88%97%E8%A1%A8.json"},
        LocationCase{"raw_utf8_of_odd_length", "/\xE4\xB8\xAD.json", "/%E4%B8%AD.json"},
        LocationCase{"space", "/a b", "/a%20b"},
        LocationCase{"high_bytes_at_both_ends", "\xFF/\x80", "%FF/%80"},
        LocationCase{"longest_taken", path_of(kLongestLocation - 1), path_of(kLongestLocation - 1)},
        LocationCase{"one_byte_too_long", path_of(kLongestLocation), std::nullopt},
        LocationCase{"line_break", "/a\nb", std::nullopt},
        LocationCase{"tab", "/a\tb", std::nullopt},
        LocationCase{"delete_character", "/a\x7F", std::nullopt},
        LocationCase{"empty", "", ""}),
    qv::testing::CaseName());

}  // namespace
}  // namespace qv::win32_rules
