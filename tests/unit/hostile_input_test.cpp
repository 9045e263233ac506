// Hostile remote and local input on the fake host: huge and odd bodies,
// broken encodings, long source lists and config files in unusual shapes or
// held by other processes. Each case asserts the user's outcome (one clear
// box, or silence where none is due), that no byte is lost, and that Install ends
// idle.
#include <gtest/gtest.h>

#include <string>

#include "install/install.h"
#include "product/layouts.h"
#include "product/locations.h"
#include "product/site.h"
#include "product/sources.h"
#include "startup/startup.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/startup_steps.h"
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
using testing::kPatchErrorTitle;
using testing::kIdleCaption;

constexpr const char kVoiceServerAddress[] = "https://localhost:8443/voice";

// A window after start-up with one named source, whose region list the
// test sets.
class HostileInstall : public ::testing::Test {
protected:
    void SetUp() override {
        host.combo_items[control::kSourceSelector] = {"A", sources::kCustomEntry};
        host.numbers[{control::kSourceSelector, NumberProperty::kSelectedIndex}] = 0;
        host.add_folder(locations::game_data_folder(host));
    }
    void serve_region_list(std::string_view body) { host.respond(site_address("/Quorvane/scrbase/0.json"), body); }
    void tick_voice_chat(std::string_view server_body) {
        host.numbers[{control::kVoiceChatCheckBox, NumberProperty::kTicked}] = 1;
        host.window_texts[control::kVoiceServerBox] = kVoiceServerAddress;
        host.respond(kVoiceServerAddress, server_body);
    }
    void click() { install_click(host); }

    void expect_idle() {
        EXPECT_EQ(host.number(control::kInstallButton, NumberProperty::kDisabled), 0);
        EXPECT_EQ(host.text(control::kInstallButton, TextProperty::kCaption), Text(kIdleCaption));
    }
    void expect_one_box(BoxKind kind, const Text& title) {
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].kind, kind);
        EXPECT_EQ(host.boxes[0].title, title);
    }
    std::string region_list() const { return host.file(locations_region_list()); }
    Text locations_region_list() const { return concat_text({host.roaming_folder, "..\\LocalLow\\Innersloth\\Among Us\\regionInfo.json"}); }

    FakeHost host;
};

TEST_F(HostileInstall, HundredMebibyteRegionListIsWrittenWholeAndShownCut) {
    std::string body = "{\"Regions\": [\r\n";
    body.reserve(100u << 20);
    while (body.size() < (100u << 20) - 64) body += "{\"name\": \"x\", \"ip\": \"127.0.0.1\"},\r\n";
    body += "{}";
    body.resize((100u << 20) - 4, ' ');
    body += "\r\n]}";
    serve_region_list(body);
    click();
    expect_one_box(BoxKind::kExclamation, kInstallResultTitle);
    EXPECT_TRUE(region_list() == body);
    const std::string& shown = host.boxes[0].text.str();
    EXPECT_LT(shown.size(), 4096u);
    EXPECT_TRUE(shown.ends_with("\r\n……")) << shown;
    expect_idle();
}

struct BodyCase {
    const char* name;
    std::string body;
    bool written;                // the region list file receives the body
    std::string content_shown;   // the success box's tail after the heading
};

class HostileRegionList : public HostileInstall, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HostileRegionList, OutcomeAndBytes) {
    const BodyCase& c = GetParam();
    host.add_file(locations::region_list_file(host), "old list");
    serve_region_list(c.body);
    click();
    if (c.written) {
        expect_one_box(BoxKind::kExclamation, kInstallResultTitle);
        EXPECT_EQ(host.boxes[0].text, concat_text({kInstallSucceeded, kContentHeading, Text(c.content_shown)}));
        EXPECT_EQ(region_list(), c.body);
    } else {
        expect_one_box(BoxKind::kError, kEmptyDownloadTitle);
        EXPECT_EQ(host.boxes[0].text, Text(kEmptyDownloadText));
        EXPECT_EQ(region_list(), "old list");
    }
    expect_idle();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRegionList,
    ::testing::Values(
        BodyCase{"all_nul_bytes", std::string(4096, '\0'), false, ""},
        BodyCase{"nul_first_then_json", std::string("\0{\"a\":1}", 8), false, ""},
        BodyCase{"invalid_utf8_written_but_not_shown", "{\"\xC0\xAF\xFF\"}", true, ""},
        BodyCase{"cut_utf8_at_end", "{\"\xE4\xB8\xAD\"}\xE4\xB8", true, ""},
        BodyCase{"gbk_lead_byte_at_end", "{\"x\"}\x81", true, ""},
        BodyCase{"nul_inside_is_written_whole_and_shown_cut", std::string("{1}\0tail", 8), true, "{1}\r\n……"},
        BodyCase{"nul_after_a_final_line_break", std::string("{1}\r\n\0", 6), true, "{1}\r\n……"},
        BodyCase{"chinese_utf8_shown_as_gb2312", "{\"\xE4\xB8\xAD\"}", true, "{\"中\"}"},
        // A chunked answer whose connection dropped: nothing says it is short
        // but the list itself.
        BodyCase{"chunked_list_cut_off_mid_name", R"({"CurrentRegionIdx":0,"Regions":[{"Name":"A"},{"Name":"B","Ping)",
                 false, ""},
        BodyCase{"comments_and_single_quotes_are_the_games_business", "// v2\r\n{'Regions': [/* none */]}", true,
                 "// v2\r\n{'Regions': [/* none */]}"}),
    testing::CaseName());

TEST(HostileSourceList, TenThousandNamesKeepTheirOrder) {
    FakeHost host;
    std::string list;
    for (int i = 0; i < 10000; ++i) list += "源" + std::to_string(i) + (i + 1 < 10000 ? "§" : "");
    host.respond(site_address("/Quorvane/srclist.json"), list);
    testing::load_sources_and_voice_server(host);
    const std::vector<Text>& items = host.combo_items[control::kSourceSelector];
    ASSERT_EQ(items.size(), 10001u);
    EXPECT_EQ(items.front(), Text("源0"));
    EXPECT_EQ(items[9999], Text("源9999"));
    EXPECT_EQ(items.back(), Text(sources::kCustomEntry));
    EXPECT_EQ(host.number(control::kSourceSelector, NumberProperty::kSelectedIndex), 0);
    EXPECT_TRUE(host.boxes.empty());
}

// Wine's combo box overflows its stack on an item of some 600 characters:
// the selector is given at most 255 bytes of a name, never half a character,
// and the item keeps its place, which Install fetches by.
TEST(HostileSourceList, LongNamesAreCutForTheSelectorAndKeepTheirPlace) {
    FakeHost host;
    const std::string wide(600, 'w');
    std::string chinese;
    for (int i = 0; i < 300; ++i) chinese += "源";
    const std::string odd = "a" + chinese;  // 255 falls on the first byte of a character
    host.respond(site_address("/Quorvane/srclist.json"), wide + "§" + chinese + "§" + odd + "§短");
    testing::load_sources_and_voice_server(host);
    const std::vector<Text> expected = {Text(wide.substr(0, 255)), Text(chinese.substr(0, 254)),
                                        Text(odd.substr(0, 255)), "短", sources::kCustomEntry};
    EXPECT_EQ(host.combo_items[control::kSourceSelector], expected);

    host.numbers[{control::kSourceSelector, NumberProperty::kSelectedIndex}] = 2;
    host.add_folder(locations::game_data_folder(host));
    host.respond(site_address("/Quorvane/scrbase/2.json"), "{}");
    install_click(host);
    EXPECT_EQ(host.requests.back(), site_address("/Quorvane/scrbase/2.json"));
    EXPECT_EQ(host.file(locations::region_list_file(host)), "{}");
}

TEST(HostileSourceList, LeadByteAtTheVeryEndStaysInTheLastName) {
    FakeHost host;
    host.respond(site_address("/Quorvane/srclist.json"), "A§B\x81");
    testing::load_sources_and_voice_server(host);
    EXPECT_EQ(host.combo_items[control::kSourceSelector], (std::vector<Text>{"A", "B\x81", sources::kCustomEntry}));
}

TEST_F(HostileInstall, LastOfTenThousandSourcesIsFetchedByItsIndex) {
    host.combo_items[control::kSourceSelector].assign(10000, Text("名"));
    host.combo_items[control::kSourceSelector].push_back(sources::kCustomEntry);
    host.numbers[{control::kSourceSelector, NumberProperty::kSelectedIndex}] = 9999;
    host.respond(site_address("/Quorvane/scrbase/9999.json"), "{}");
    click();
    EXPECT_EQ(host.requests.back(), site_address("/Quorvane/scrbase/9999.json"));
    EXPECT_EQ(region_list(), "{}");
}

struct ConfigCase {
    const char* name;
    std::string config;
    std::string expected;  // the config file afterwards
};

class HostileConfig : public HostileInstall, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(HostileConfig, PatchedInPlace) {
    const ConfigCase& c = GetParam();
    host.add_file(locations::bettercrewlink_config_file(host), c.config);
    tick_voice_chat("https://voice.local");
    serve_region_list("{}");
    click();
    EXPECT_EQ(host.file(locations::bettercrewlink_config_file(host)), c.expected);
    expect_one_box(BoxKind::kExclamation, kInstallResultTitle);
    EXPECT_EQ(region_list(), "{}");
    expect_idle();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileConfig,
    ::testing::Values(
        ConfigCase{"byte_order_mark_kept", "\xEF\xBB\xBF{\"serverURL\": \"https://old\", \"a\": 1}",
                   "\xEF\xBB\xBF{\"serverURL\": \"https://voice.local\", \"a\": 1}"},
        ConfigCase{"crlf_line_ends_kept", "{\r\n  \"serverURL\": \"https://old\",\r\n  \"a\": 1\r\n}\r\n",
                   "{\r\n  \"serverURL\": \"https://voice.local\",\r\n  \"a\": 1\r\n}\r\n"}),
    testing::CaseName());

// A config that cannot be rewritten, read-only or held open elsewhere: the
// failed patch is told, the file keeps every byte, and the region list is
// installed as usual.
TEST_F(HostileInstall, ConfigThatCannotBeRewrittenIsLeftAsItWas) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "read-only");
        host = FakeHost();
        SetUp();
        const std::string config = "{\"serverURL\": \"https://old\", \"a\": 1}";
        host.add_file(locations::bettercrewlink_config_file(host), config);
        if (locked) {
            host.set_locked(locations::bettercrewlink_config_file(host));
        } else {
            host.set_read_only(locations::bettercrewlink_config_file(host));
        }
        tick_voice_chat("https://voice.local");
        serve_region_list("{}");
        click();
        EXPECT_EQ(host.file(locations::bettercrewlink_config_file(host)), config);
        ASSERT_EQ(host.boxes.size(), 2u);
        EXPECT_EQ(host.boxes[0].title, Text(kPatchErrorTitle));
        EXPECT_EQ(host.boxes[0].kind, BoxKind::kError);
        EXPECT_EQ(host.boxes[1].title, Text(kInstallResultTitle));
        EXPECT_EQ(host.boxes[1].kind, BoxKind::kExclamation);
        EXPECT_EQ(region_list(), "{}");
        expect_idle();
    }
}

TEST_F(HostileInstall, RegionListCutShortIsNotWritten) {
    host.add_file(locations::region_list_file(host), "previous list");
    HttpResponse cut{ByteBuffer(std::string("[{\"Name\": \"hal")), 200};
    cut.complete = false;
    host.responses[site_address("/Quorvane/scrbase/0.json").str()] = cut;
    click();
    expect_one_box(BoxKind::kError, kEmptyDownloadTitle);
    EXPECT_EQ(host.boxes[0].text, Text(kEmptyDownloadText));
    EXPECT_EQ(region_list(), "previous list");
    expect_idle();
}

// A 17 KB list, 200 KB free and a 5 MiB download: the write runs out of
// disk half-way. The player's list stays byte for byte, and nothing of the
// attempt is left in the game's folder.
TEST_F(HostileInstall, FullDiskKeepsTheOldListWhole) {
    std::string old_list = "{\"Regions\": [";
    while (old_list.size() < 17 * 1024) old_list += "{\"Name\": \"old\"},";
    old_list += "{}]}";
    host.add_file(locations::region_list_file(host), old_list);
    host.add_file(locations::game_settings_file(host), "settings");
    host.free_space = 200 * 1024;
    serve_region_list("{" + std::string(5 << 20, ' ') + "}");
    click();
    expect_one_box(BoxKind::kError, kInstallResultTitle);
    EXPECT_EQ(host.boxes[0].text, Text(kWriteFailureText));
    EXPECT_TRUE(region_list() == old_list) << "the list is " << region_list().size() << " bytes";
    EXPECT_EQ(host.files_in(locations::game_data_folder(host)),
              (std::vector<std::string>{FakeHost::resolve(locations::region_list_file(host)),
                                        FakeHost::resolve(locations::game_settings_file(host))}));
    expect_idle();
}

// The success box of a 17 KB list of 60 regions shows its start and says
// that there is more; the file gets all of it.
TEST_F(HostileInstall, SuccessBoxShowsTheStartOfALongList) {
    std::string list = "{\r\n  \"CurrentRegionIdx\": 0,\r\n  \"Regions\": [\r\n";
    for (int i = 0; i < 60; ++i) {
        list += "    {\r\n      \"$type\": \"StaticHttpRegionInfo, Assembly-CSharp\",\r\n";
        list += "      \"Name\": \"\xE7\xA4\xBE\xE5\x8C\xBA" + std::to_string(i) + "\",\r\n";
        list += "      \"PingServer\": \"play" + std::to_string(i) + ".example.com\",\r\n";
        list += "      \"Servers\": [{\"Name\": \"Http-1\", \"Ip\": \"https://play" + std::to_string(i) +
                ".example.com\", \"Port\": 443, \"UseDtls\": false}],\r\n";
        list += "      \"TranslateName\": 1003\r\n    }" + std::string(i < 59 ? "," : "") + "\r\n";
    }
    list += "  ]\r\n}\r\n";
    serve_region_list(list);
    click();
    expect_one_box(BoxKind::kExclamation, kInstallResultTitle);
    EXPECT_TRUE(region_list() == list);
    const std::string head = std::string(kInstallSucceeded) + kContentHeading;
    const std::string& shown = host.boxes[0].text.str();
    ASSERT_TRUE(shown.starts_with(head)) << shown;
    ASSERT_TRUE(shown.ends_with("\r\n……")) << shown;
    const std::string start = shown.substr(head.size(), shown.size() - head.size() - std::string("\r\n……").size());
    EXPECT_TRUE(start.starts_with("{\r\n  \"CurrentRegionIdx\": 0,\r\n  \"Regions\": [\r\n    {\r\n")) << start;
    EXPECT_LT(start.size(), 1024u);
    expect_idle();
}

// The address in the voice-chat success box comes from the site too.
TEST_F(HostileInstall, VoiceChatSuccessBoxShowsTheStartOfALongAddress) {
    const std::string address = "https://voice.local/" + std::string(3000, 'a');
    host.add_file(locations::bettercrewlink_config_file(host), "{\"serverURL\": \"https://old\"}");
    host.numbers[{control::kVoiceChatCheckBox, NumberProperty::kTicked}] = 1;
    host.window_texts[control::kVoiceServerBox] = address;
    host.respond(address, "https://voice.local");
    serve_region_list("{}");
    click();
    expect_one_box(BoxKind::kExclamation, kInstallResultTitle);
    const std::string& shown = host.boxes[0].text.str();
    const std::string changed = "BetterCrewLink服务器地址已更改为：";
    const size_t at = shown.find(changed);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_TRUE(shown.substr(at + changed.size()).starts_with("https://voice.local/aaaa")) << shown;
    EXPECT_NE(shown.find("\r\n……" + std::string(kContentHeading) + "{}"), std::string::npos) << shown;
    EXPECT_LT(shown.size(), 512u);
    expect_idle();
}

TEST_F(HostileInstall, LockedRegionListFailsClearlyAndKeepsTheGameData) {
    host.add_file(locations::region_list_file(host), "old list");
    host.add_file(locations::game_settings_file(host), "settings");
    host.set_locked(locations::region_list_file(host));
    serve_region_list("{}");
    click();
    expect_one_box(BoxKind::kError, kInstallResultTitle);
    EXPECT_EQ(host.boxes[0].text, Text(kWriteFailureText));
    EXPECT_EQ(region_list(), "old list");
    EXPECT_EQ(host.file(locations::game_settings_file(host)), "settings");
    expect_idle();
}

}  // namespace
}  // namespace qv
