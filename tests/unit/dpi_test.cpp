#include "host/dpi.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/case_name.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qv::dpi {
namespace {

struct MulDivCase {
    const char* name;
    int number, numerator, denominator;
    int expected;
};

const MulDivCase kMulDivCases[] = {
    {"Exact", 160, 144, 96, 240},
    {"HalfRoundsAwayFromZero", 241, 144, 96, 362},
    {"BelowHalfRoundsDown", 241, 120, 96, 301},
    {"AboveHalfRoundsUp", 3, 120, 96, 4},
    {"NegativeHalfRoundsAwayFromZero", -241, 144, 96, -362},
    {"NegativeBelowHalf", -14, 120, 96, -18},
    {"NegativeDenominator", 241, 144, -96, -362},
    {"BothFactorsNegative", -241, -144, 96, 362},
    {"ZeroNumber", 0, 144, 96, 0},
    {"ProductBeyond32Bits", INT_MAX, 96, 96, INT_MAX},
    {"LargestResult", INT_MAX, 1, 1, INT_MAX},
    {"ZeroDenominator", 5, 1, 0, -1},
    {"Overflow", INT_MAX, 2, 1, -1},
    {"NegativeOverflow", INT_MIN, 1, 1, -1},
};

class MulDiv : public ::testing::TestWithParam<MulDivCase> {};

// Under Wine the table is checked against the system's own MulDiv as well,
// so that the expected values are the system's and not this file's.
TEST_P(MulDiv, RoundsAsTheSystemDoes) {
    const MulDivCase& c = GetParam();
    EXPECT_EQ(mul_div(c.number, c.numerator, c.denominator), c.expected);
#ifdef _WIN32
    EXPECT_EQ(::MulDiv(c.number, c.numerator, c.denominator), c.expected) << "the system's MulDiv";
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, MulDiv, ::testing::ValuesIn(kMulDivCases), testing::CaseName());

struct ScaleCase {
    const char* name;
    int described;
    int dpi;
    int shown;
};

// The window's own numbers at the usual scalings: 125, 150 and 200 %.
const ScaleCase kScaleCases[] = {
    {"WidthAt100", 372, 96, 372},          {"WidthAt125", 372, 120, 465},
    {"ExpandedHeightAt125", 241, 120, 301}, {"ExpandedHeightAt150", 241, 144, 362},
    {"ExpandedHeightAt200", 241, 192, 482}, {"CreditTopAt150", 3, 144, 5},
    {"OnePixelAt125", 1, 120, 1},          {"OnePixelAt150", 1, 144, 2},
    {"FontHeightAt125", -14, 120, -18},    {"UnknownDpiLeavesPixels", 241, 0, 241},
    {"NegativeDpiLeavesPixels", 241, -144, 241},
};

class DisplayPixels : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(DisplayPixels, ScaledByDpiOver96) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(to_display(c.described, c.dpi), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayPixels, ::testing::ValuesIn(kScaleCases), testing::CaseName());

// A handler reads back what it wrote: at 96 DPI and above no two described
// pixels share a display pixel, so the way back is exact.
TEST(DescribedPixels, ReadBackWhatWasWrittenAtEveryScalingFrom100Percent) {
    for (int dpi : {96, 108, 120, 144, 168, 192, 240, 288, 480}) {
        for (int pixels = -2000; pixels <= 4000; ++pixels) {
            ASSERT_EQ(to_described(to_display(pixels, dpi), dpi), pixels) << pixels << " pixels at " << dpi << " DPI";
        }
    }
}

TEST(DescribedPixels, DisplayPixelsScaledDownAndRounded) {
    EXPECT_EQ(to_described(362, 144), 241);
    EXPECT_EQ(to_described(361, 144), 241);
    EXPECT_EQ(to_described(363, 144), 242);
    EXPECT_EQ(to_described(465, 120), 372);
    EXPECT_EQ(to_described(241, 0), 241);
}

}  // namespace
}  // namespace qv::dpi
