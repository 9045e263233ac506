#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/install.h"
#include "product/locations.h"
#include "product/site.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/install_texts.h"

namespace qv {
namespace {

using testing::FakeHost;
using testing::kInstallSucceeded;
using testing::kInstallResultTitle;
using testing::kContentHeading;
using testing::kEmptyDownloadTitle;
using testing::kEmptyDownloadText;
using testing::kWriteFailureText;
using testing::kVoiceServerChanged;
using testing::kPatchErrorTitle;
using testing::kPatchFailureText;
using testing::kMissingConfigText;
using testing::kIdleCaption;
using namespace std::string_literals;

constexpr const char kVoiceServerAddress[] = "https://localhost:8443/Quorvane/voice";
constexpr const char kRegions[] = "{\"Regions\":[]}";

const std::string kUsual = R"({"serverURL": "https://bettercrewl.ink", "natFix": false})";

struct PatchFixture {
    FakeHost host;
    Text config_path;

    explicit PatchFixture(std::optional<std::string> config) {
        config_path = locations::bettercrewlink_config_file(host);
        if (config) host.add_file(config_path, *config);
        host.add_folder(locations::game_data_folder(host));
        host.numbers[{control::kVoiceChatCheckBox, NumberProperty::kTicked}] = 1;
        host.window_texts[control::kVoiceServerBox] = kVoiceServerAddress;
        host.combo_items[control::kSourceSelector] = {"A", "自定义"};
        host.numbers[{control::kSourceSelector, NumberProperty::kSelectedIndex}] = 0;
        host.respond(site_address("/Quorvane/scrbase/0.json"), kRegions);
    }
};

struct PatchCase {
    const char* name;
    std::string config;
    std::optional<std::string> server_body;  // nullopt: the fetch fails
    int status;
    std::optional<std::string> patched;  // nullopt: the file stays as it was
};

class VoiceChatPatch : public ::testing::TestWithParam<PatchCase> {};

TEST_P(VoiceChatPatch, ConfigAndBoxes) {
    const PatchCase& c = GetParam();
    PatchFixture f(c.config);
    if (c.server_body) f.host.respond(kVoiceServerAddress, *c.server_body, c.status);

    install_click(f.host);

    EXPECT_EQ(f.host.file(f.config_path), c.patched.value_or(c.config));
    EXPECT_EQ(f.host.file(locations::region_list_file(f.host)), kRegions) << "the region list is installed either way";
    EXPECT_EQ(f.host.number(control::kInstallButton, NumberProperty::kDisabled), 0);
    EXPECT_EQ(f.host.text(control::kInstallButton, TextProperty::kCaption), Text(kIdleCaption));
    EXPECT_EQ(f.host.number(control::kVoiceChatCheckBox, NumberProperty::kTicked), 1);

    const FakeHost::Box& last = f.host.boxes.back();
    EXPECT_EQ(last.title, Text(kInstallResultTitle));
    EXPECT_EQ(last.kind, BoxKind::kExclamation);
    if (c.patched) {
        ASSERT_EQ(f.host.boxes.size(), 1u);
        EXPECT_EQ(last.text, Text(kInstallSucceeded + std::string(kVoiceServerChanged) + kVoiceServerAddress +
                                  kContentHeading + kRegions));
    } else {
        ASSERT_EQ(f.host.boxes.size(), 2u);
        EXPECT_EQ(f.host.boxes[0].text, Text(kPatchFailureText));
        EXPECT_EQ(f.host.boxes[0].title, Text(kPatchErrorTitle));
        EXPECT_EQ(f.host.boxes[0].kind, BoxKind::kError);
        EXPECT_EQ(last.text, Text(kInstallSucceeded + std::string(kContentHeading) + kRegions));
    }
}

const std::string kNew = "https://voice.localhost:9736";

INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceChatPatch,
    ::testing::Values(
        PatchCase{"key_with_one_blank", kUsual, kNew, 200,
                  R"({"serverURL": "https://voice.localhost:9736", "natFix": false})"},
        PatchCase{"key_with_no_blank", R"({"serverURL":"https://old", "a": 1})", kNew, 200, std::nullopt},
        PatchCase{"key_with_two_blanks", R"({"serverURL":  "https://old", "a": 1})", kNew, 200, std::nullopt},
        PatchCase{"key_with_tab", "{\"serverURL\":\t\"https://old\", \"a\": 1}", kNew, 200, std::nullopt},
        PatchCase{"key_twice_first_only", R"({"serverURL": "https://a", "o": {"serverURL": "https://b"}})", kNew, 200,
                  R"({"serverURL": "https://voice.localhost:9736", "o": {"serverURL": "https://b"}})"},
        PatchCase{"member_last_in_object", "{\"a\": [1, 2],\n  \"serverURL\": \"https://old\"\n}\n", kNew, 200,
                  "{\"a\": [1, 2],\n  \"serverURL\": \"https://voice.localhost:9736\"\n}\n"},
        PatchCase{"member_last_then_more_objects", R"({"o": {"serverURL": "https://old"}, "b": 2})", kNew, 200,
                  R"({"o": {"serverURL": "https://voice.localhost:9736"}, "b": 2})"},
        PatchCase{"value_with_comma", R"({"serverURL": "https://old/a,b", "a": 1})", kNew, 200,
                  R"({"serverURL": "https://voice.localhost:9736", "a": 1})"},
        PatchCase{"value_with_escaped_quote", R"({"serverURL": "https://old\"x\\", "a": 1})", kNew, 200,
                  R"({"serverURL": "https://voice.localhost:9736", "a": 1})"},
        PatchCase{"blank_before_comma_kept", R"({"serverURL": "https://old" , "a": 1})", kNew, 200,
                  R"({"serverURL": "https://voice.localhost:9736" , "a": 1})"},
        PatchCase{"server_text_longer", R"({"serverURL": "http://o", "a": 1})", "https://a-much-longer.localhost/x", 200,
                  R"({"serverURL": "https://a-much-longer.localhost/x", "a": 1})"},
        PatchCase{"server_text_shorter", kUsual, "http://v", 200, R"({"serverURL": "http://v", "natFix": false})"},
        PatchCase{"same_value_still_written", kUsual, "https://bettercrewl.ink", 200, kUsual},
        PatchCase{"server_text_final_line_break", kUsual, "https://v.localhost\r\n", 200,
                  R"({"serverURL": "https://v.localhost", "natFix": false})"},
        PatchCase{"server_text_with_quote_escaped", kUsual, "https://v.localhost/\"q", 200,
                  R"({"serverURL": "https://v.localhost/\"q", "natFix": false})"},
        PatchCase{"server_text_with_backslash_escaped", kUsual, "https://v.localhost/a\\b", 200,
                  R"({"serverURL": "https://v.localhost/a\\b", "natFix": false})"},
        PatchCase{"server_text_up_to_nul", kUsual, "https://v.localhost\0junk"s, 200,
                  R"({"serverURL": "https://v.localhost", "natFix": false})"},
        PatchCase{"bytes_after_nul_in_config_kept", kUsual + "\0tail"s, kNew, 200,
                  R"({"serverURL": "https://voice.localhost:9736", "natFix": false})" + "\0tail"s},
        PatchCase{"failed_fetch", kUsual, std::nullopt, 0, std::nullopt},
        PatchCase{"empty_server_text", kUsual, "", 200, std::nullopt},
        PatchCase{"server_error_page", kUsual, "https://v.localhost", 503, std::nullopt},
        PatchCase{"server_text_not_an_address", kUsual, "hello", 200, std::nullopt},
        PatchCase{"server_text_with_blank", kUsual, "https://v.localhost/a b", 200, std::nullopt},
        PatchCase{"server_text_not_ascii", kUsual, "https://语音.localhost", 200, std::nullopt},
        PatchCase{"scheme_in_any_case", kUsual, "HTTPS://A", 200, R"({"serverURL": "HTTPS://A", "natFix": false})"},
        PatchCase{"white_space_around_trimmed", kUsual, " \t https://a\r\n\n", 200,
                  R"({"serverURL": "https://a", "natFix": false})"},
        PatchCase{"server_text_other_scheme", kUsual, "ftp://a", 200, std::nullopt},
        PatchCase{"server_text_relative", kUsual, "/voice", 200, std::nullopt},
        PatchCase{"server_text_scheme_only", kUsual, "https://", 200, std::nullopt},
        PatchCase{"server_text_without_host", kUsual, "https:///path", 200, std::nullopt},
        PatchCase{"server_text_with_control_byte", kUsual, "https://a\x01", 200, std::nullopt},
        PatchCase{"server_text_with_delete_byte", kUsual, "https://a\x7F", 200, std::nullopt},
        PatchCase{"server_text_only_blanks", kUsual, "  \r\n", 200, std::nullopt},
        PatchCase{"key_missing", R"({"natFix": false})", kNew, 200, std::nullopt},
        PatchCase{"value_not_a_string", R"({"serverURL": null, "a": 1})", kNew, 200, std::nullopt},
        PatchCase{"value_unterminated", R"({"serverURL": "https://old)", kNew, 200, std::nullopt},
        PatchCase{"value_with_raw_line_break", "{\"serverURL\": \"https://o\nld\", \"a\": 1}", kNew, 200,
                  std::nullopt},
        PatchCase{"empty_config", "", kNew, 200, std::nullopt}),
    testing::CaseName());

// Only the value's bytes change: everything up to its opening quote and
// from just past its closing quote on is kept, and the file is replaced
// whole, never written in place.
TEST(VoiceChatPatch, OnlyTheValueChangesAndTheFileIsReplacedWhole) {
    PatchFixture f(kUsual);
    f.host.respond(kVoiceServerAddress, kNew);
    install_click(f.host);
    const std::string patched = f.host.file(f.config_path);
    EXPECT_TRUE(patched.starts_with(R"({"serverURL": ")")) << patched;
    EXPECT_TRUE(patched.ends_with(R"(", "natFix": false})")) << patched;
    EXPECT_EQ(patched.size(), kUsual.size() - std::string("https://bettercrewl.ink").size() + kNew.size());
    const std::string config = FakeHost::resolve(f.config_path);
    EXPECT_EQ(f.host.file_operations[0], "read " + config);
    EXPECT_EQ(f.host.file_operations[1], "replace " + config);
}

TEST(VoiceChatPatch, UnwritableConfigStaysAndIsReported) {
    PatchFixture f(kUsual);
    f.host.respond(kVoiceServerAddress, kNew);
    f.host.set_read_only(f.config_path);
    install_click(f.host);
    EXPECT_EQ(f.host.file(f.config_path), kUsual);
    ASSERT_EQ(f.host.boxes.size(), 2u);
    EXPECT_EQ(f.host.boxes[0].text, Text(kPatchFailureText));
}

TEST(VoiceChatPatch, LockedConfigCannotBeReadAndStays) {
    PatchFixture f(kUsual);
    f.host.respond(kVoiceServerAddress, kNew);
    f.host.set_locked(f.config_path);
    install_click(f.host);
    EXPECT_EQ(f.host.file(f.config_path), kUsual);
    EXPECT_EQ(f.host.boxes[0].text, Text(kPatchFailureText));
}

TEST(VoiceChatPatch, PatchStaysWhenRegionListDownloadIsEmpty) {
    PatchFixture f(kUsual);
    f.host.respond(kVoiceServerAddress, kNew);
    f.host.respond(site_address("/Quorvane/scrbase/0.json"), "");
    install_click(f.host);
    EXPECT_EQ(f.host.file(f.config_path), R"({"serverURL": "https://voice.localhost:9736", "natFix": false})");
    ASSERT_EQ(f.host.boxes.size(), 1u);
    EXPECT_EQ(f.host.boxes[0].title, Text(kEmptyDownloadTitle));
    EXPECT_EQ(f.host.requests, (std::vector<Text>{kVoiceServerAddress, site_address("/Quorvane/scrbase/0.json")}));
}

// The patch is made before the list is fetched and stays: a box that
// reports the list's failure says as well what was changed, and only then.
struct FailedListCase {
    const char* name;
    bool patch_written;
    std::optional<std::string> list_body;  // nullopt: a 404 page
    bool region_list_locked;
    std::vector<std::string> box_texts;  // every box, in order
};

class AfterThePatch : public ::testing::TestWithParam<FailedListCase> {};

TEST_P(AfterThePatch, TheFailureBoxTellsOfTheChange) {
    const FailedListCase& c = GetParam();
    PatchFixture f(kUsual);
    f.host.respond(kVoiceServerAddress, c.patch_written ? kNew : "not an address");
    if (c.list_body) {
        f.host.respond(site_address("/Quorvane/scrbase/0.json"), *c.list_body);
    } else {
        f.host.respond(site_address("/Quorvane/scrbase/0.json"), "<h1>404 Not Found</h1>", 404);
    }
    if (c.region_list_locked) {
        f.host.add_file(locations::region_list_file(f.host), "old list");
        f.host.set_locked(locations::region_list_file(f.host));
    }

    install_click(f.host);

    std::vector<std::string> texts;
    for (const FakeHost::Box& shown : f.host.boxes) texts.push_back(shown.text.str());
    EXPECT_EQ(texts, c.box_texts);
    EXPECT_EQ(f.host.boxes.back().kind, BoxKind::kError);
    EXPECT_EQ(f.host.file(f.config_path) != kUsual, c.patch_written);
    EXPECT_EQ(f.host.number(control::kInstallButton, NumberProperty::kDisabled), 0);
}

const std::string kChangedLine = kVoiceServerChanged + std::string(kVoiceServerAddress);

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterThePatch,
    ::testing::Values(
        FailedListCase{"patched_then_a_404_list", true, std::nullopt, false, {kEmptyDownloadText + kChangedLine}},
        FailedListCase{"patched_then_a_list_cut_off", true, R"({"Regions":[{"Name":"A"},)", false,
                       {kEmptyDownloadText + kChangedLine}},
        FailedListCase{"patched_then_the_list_cannot_be_written", true, kRegions, true,
                       {kWriteFailureText + kChangedLine}},
        FailedListCase{"not_patched_then_a_404_list", false, std::nullopt, false,
                       {kPatchFailureText, kEmptyDownloadText}}),
    testing::CaseName());

// The window stays usable while Install's downloads run: a source picked or
// an address typed meanwhile is the next click's, and the box names what
// this one fetched.
TEST(VoiceChatPatch, ChangesMadeDuringTheDownloadsAreTheNextClicks) {
    PatchFixture f(kUsual);
    f.host.respond(kVoiceServerAddress, "https://voice.localhost");
    f.host.combo_items[control::kSourceSelector] = {"A", "B", "自定义"};
    f.host.respond(site_address("/Quorvane/scrbase/1.json"), "{\"other\":1}");
    f.host.during_download = [&](const Text& address) {
        if (address != Text(kVoiceServerAddress)) return;
        f.host.numbers[{control::kSourceSelector, NumberProperty::kSelectedIndex}] = 1;
        f.host.window_texts[control::kVoiceServerBox] = "https://typed.meanwhile";
    };

    install_click(f.host);

    EXPECT_EQ(f.host.requests, (std::vector<Text>{kVoiceServerAddress, site_address("/Quorvane/scrbase/0.json")}));
    EXPECT_EQ(f.host.file(locations::region_list_file(f.host)), kRegions);
    ASSERT_EQ(f.host.boxes.size(), 1u);
    EXPECT_NE(f.host.boxes[0].text.str().find(kVoiceServerAddress), std::string::npos) << f.host.boxes[0].text.str();
}

// Install at a distance, on the fake host's clock: the voice server and the
// list are one wait, bounded once, unless a box ends the first.
struct InstallDistanceCase {
    const char* name;
    std::optional<std::string> server_body;  // nullopt: the fetch fails at once
    std::uint64_t server_ms, list_ms, reading_ms;
    bool installed;
    std::uint64_t done_at_ms;
};

class InstallAtADistance : public ::testing::TestWithParam<InstallDistanceCase> {};

TEST_P(InstallAtADistance, OneBudgetForOneWait) {
    const InstallDistanceCase& c = GetParam();
    PatchFixture f(kUsual);
    if (c.server_body) f.host.respond(kVoiceServerAddress, *c.server_body);
    const std::string list = site_address("/Quorvane/scrbase/0.json").str();
    f.host.download_ms = {{kVoiceServerAddress, c.server_ms}, {list, c.list_ms}};
    f.host.reading_ms = c.reading_ms;

    install_click(f.host);

    EXPECT_EQ(f.host.file(locations::region_list_file(f.host)), c.installed ? kRegions : "");
    EXPECT_EQ(f.host.boxes.back().text.str().rfind(c.installed ? kInstallSucceeded : kEmptyDownloadText, 0), 0u);
    EXPECT_EQ(f.host.clock_ms, c.done_at_ms + c.reading_ms * f.host.boxes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallAtADistance,
    ::testing::Values(
        InstallDistanceCase{"both_in_time", "https://voice.localhost", 20000, 30000, 0, true, 50000},
        InstallDistanceCase{"together_past_the_bound", "https://voice.localhost", 40000, 30000, 0, false, 60000},
        // The patch's failure box ends the first wait, however long it is read.
        InstallDistanceCase{"failure_box_read_long_then_the_list", std::nullopt, 0, 30000, 70000, true, 30000}),
    testing::CaseName());

TEST(VoiceChatPatch, MissingConfigUnticksCollapsesAndInstallsNothing) {
    PatchFixture f(std::nullopt);
    f.host.numbers[{kMainWindow, NumberProperty::kHeight}] = 241;
    f.host.numbers[{control::kVoiceServerGroupBox, NumberProperty::kVisible}] = 1;

    install_click(f.host);

    EXPECT_EQ(f.host.number(control::kVoiceChatCheckBox, NumberProperty::kTicked), 0);
    EXPECT_EQ(f.host.number(kMainWindow, NumberProperty::kHeight), 160);
    EXPECT_EQ(f.host.number(control::kInstallButton, NumberProperty::kTop), 96);
    EXPECT_EQ(f.host.number(control::kUninstallButton, NumberProperty::kTop), 96);
    EXPECT_EQ(f.host.number(control::kVoiceServerGroupBox, NumberProperty::kVisible), 0);
    ASSERT_EQ(f.host.boxes.size(), 1u);
    EXPECT_EQ(f.host.boxes[0].text,
              Text(kMissingConfigText));
    EXPECT_EQ(f.host.boxes[0].title, Text(kPatchErrorTitle));
    EXPECT_EQ(f.host.boxes[0].kind, BoxKind::kError);
    EXPECT_EQ(f.host.number(control::kInstallButton, NumberProperty::kDisabled), 0);
    EXPECT_EQ(f.host.text(control::kInstallButton, TextProperty::kCaption), Text(kIdleCaption));
    EXPECT_TRUE(f.host.requests.empty());
    EXPECT_FALSE(f.host.has_file(locations::region_list_file(f.host)));
    ASSERT_EQ(f.host.commands.size(), 1u) << "the attribute-clearing command has been started all the same";
}

}  // namespace
}  // namespace qv
