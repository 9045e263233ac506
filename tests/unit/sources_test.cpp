// The source selector between start-up and Install: every item that
// start-up puts in the selector fetches, when Install runs on it, the list
// it stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/install.h"
#include "product/controls.h"
#include "product/locations.h"
#include "product/site.h"
#include "startup/startup.h"
#include "tests/support/fake_host.h"
#include "tests/support/startup_steps.h"

namespace qv {
namespace {

using testing::FakeHost;

constexpr char kTyped[] = "https://typed.example/list.json";

// Start-up fills the selector from the site's list; then each item is
// selected in turn and installed.
std::vector<Text> requests_per_item(const std::string& source_list) {
    FakeHost host;
    host.respond(site_address("/Quorvane/srclist.json"), source_list);
    testing::load_sources_and_voice_server(host);
    host.window_texts[control::kCustomSourceBox] = kTyped;
    host.add_folder(locations::game_data_folder(host));
    std::vector<Text> fetched;
    for (size_t item = 0; item < host.combo_items[control::kSourceSelector].size(); ++item) {
        host.numbers[{control::kSourceSelector, NumberProperty::kSelectedIndex}] = static_cast<int>(item);
        host.requests.clear();
        install_click(host);
        EXPECT_EQ(host.requests.size(), 1u) << "item " << item;
        if (!host.requests.empty()) fetched.push_back(host.requests.back());
    }
    return fetched;
}

Text region_list(int position) { return site_address("/Quorvane/scrbase/" + std::to_string(position) + ".json"); }

TEST(Sources, EachNameFetchesItsOwnListAndTheLastItemTheTypedAddress) {
    EXPECT_EQ(requests_per_item("官方源§Beta§测试"),
              (std::vector<Text>{region_list(0), region_list(1), region_list(2), kTyped}));
}

TEST(Sources, ANameCutForTheSelectorKeepsItsPosition) {
    const std::string long_name(600, 'x');
    EXPECT_EQ(requests_per_item(long_name + "§short"), (std::vector<Text>{region_list(0), region_list(1), kTyped}));
}

// A site that names one of its sources as the custom entry reaches the
// custom box through it too: the entry is known by its text.
TEST(Sources, ASourceNamedAsTheCustomEntryIsTheCustomEntry) {
    EXPECT_EQ(requests_per_item("A§自定义"), (std::vector<Text>{region_list(0), kTyped, kTyped}));
}

TEST(Sources, NoListStillLeavesTheCustomEntry) {
    EXPECT_EQ(requests_per_item(""), (std::vector<Text>{kTyped}));
}

}  // namespace
}  // namespace qv
