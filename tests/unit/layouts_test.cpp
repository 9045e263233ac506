#include "product/layouts.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"

namespace qv {
namespace {

using testing::FakeHost;

struct LayoutCase {
    const char* name;
    int dpi;
    bool ticked;
    int shown_window_height;  // display pixels
    int shown_buttons_top;
};

const LayoutCase kLayoutCases[] = {
    {"ExpandedAt100", 96, true, 241, 176},    {"CollapsedAt100", 96, false, 160, 96},
    {"ExpandedAt125", 120, true, 301, 220},   {"CollapsedAt125", 120, false, 200, 120},
    {"ExpandedAt150", 144, true, 362, 264},   {"CollapsedAt150", 144, false, 240, 144},
    {"ExpandedAt200", 192, true, 482, 352},   {"CollapsedAt200", 192, false, 320, 192},
};

class LayoutToggle : public ::testing::TestWithParam<LayoutCase> {};

// The handler writes 96-DPI pixels; the window shows them scaled, and a read
// gives the handler's own numbers back.
TEST_P(LayoutToggle, WritesDescribedPixelsThatTheDisplayScales) {
    const LayoutCase& c = GetParam();
    const Layout& layout = c.ticked ? kExpandedLayout : kCollapsedLayout;
    FakeHost host(c.dpi);
    host.numbers[{control::kVoiceChatCheckBox, NumberProperty::kTicked}] = c.ticked ? 1 : 0;
    if (!c.ticked) apply_layout(host, true);
    host.property_writes.clear();

    layout_toggle(host);

    EXPECT_EQ(host.number(kMainWindow, NumberProperty::kHeight), c.shown_window_height);
    EXPECT_EQ(host.read_property(kMainWindow, NumberProperty::kHeight), layout.window_height);
    for (ControlId button : kLayoutButtons) {
        EXPECT_EQ(host.number(button, NumberProperty::kTop), c.shown_buttons_top) << std::hex << button;
        EXPECT_EQ(host.read_property(button, NumberProperty::kTop), layout.buttons_top) << std::hex << button;
    }
    EXPECT_EQ(host.number(control::kVoiceServerGroupBox, NumberProperty::kVisible), c.ticked ? 1 : 0);
    const std::string height = std::to_string(layout.window_height), top = std::to_string(layout.buttons_top);
    EXPECT_EQ(host.property_writes,
              (std::vector<std::string>{"0000 height=" + height, "0006 top=" + top, "005E top=" + top,
                                        std::string("006F visible=") + (c.ticked ? "1" : "0")}));
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutToggle, ::testing::ValuesIn(kLayoutCases), testing::CaseName());

// The window as created stands in the collapsed layout, with nothing
// selected and so the source hint where the custom-source box would be:
// neither the layout nor the swap finds anything to change.
TEST(FirstState, IsTheCollapsedLayoutWithTheSourceHintShown) {
    FakeHost host;
    const auto numbers_at_start = host.numbers;
    apply_layout(host, false);
    source_box_swap(host);
    EXPECT_EQ(host.numbers, numbers_at_start);
}

TEST(FakeDisplay, WindowStartsCollapsedAtItsDpi) {
    FakeHost host(144);
    EXPECT_EQ(host.number(kMainWindow, NumberProperty::kHeight), 240);
    EXPECT_EQ(host.read_property(kMainWindow, NumberProperty::kHeight), 160);
    EXPECT_EQ(host.read_property(control::kInstallButton, NumberProperty::kTop), 96);
    // Only pixels are scaled: flags and indexes are what was written.
    host.write_property(control::kSourceSelector, NumberProperty::kSelectedIndex, 3);
    EXPECT_EQ(host.number(control::kSourceSelector, NumberProperty::kSelectedIndex), 3);
}

}  // namespace
}  // namespace qv
