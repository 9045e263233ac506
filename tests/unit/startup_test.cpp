#include "startup/startup.h"
#include "startup/update_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "product/layouts.h"
#include "product/site.h"
#include "product/sources.h"
#include "product/version.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/startup_steps.h"

namespace qv {
namespace {

using testing::FakeHost;
using namespace std::string_literals;

const std::string kVersionAddress = site_address("/Quorvane/versioninfo.json").str();
const std::string kAnnouncementAddress = site_address("/Quorvane/announcer.txt").str();
const std::string kVoiceServerAddress = site_address("/Quorvane/bcl.ini").str();
const std::string kSourceListAddress = site_address("/Quorvane/srclist.json").str();

// The program's own version, and versions that must count as different.
const std::string kVersion = kProgramVersion;
std::string previous_version() {
    std::string previous = kVersion;
    previous.back() = previous.back() == '0' ? '9' : static_cast<char>(previous.back() - 1);
    return previous;
}

Text new_version_text(const std::string& latest) {
    return Text("发现新版本！\r\n当前版本："s + kVersion + "\r\n最新版本：" + latest + "\r\n是否前往下载新版本安装器？");
}

const std::string kEmoji = "\x94\x39\xFC\x36";  // U+1F600 in GB18030

// "第1行" to "第<count>行", joined by CR LF.
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i > 1 ? "\r\n第" : "第") + std::to_string(i) + "行";
    return text;
}

// Runs both halves as the window's created event does; an accepted update
// ends the program, which the fake host reports by throwing.
void run_created_event(FakeHost& host) {
    try {
        run_startup_services(host);
    } catch (const testing::ProgramExited&) {
    }
}

struct UpdateCase {
    const char* name;
    std::optional<std::string> version_body;  // nullopt: the download fails
    int status;
    std::vector<Answer> answers;
    std::vector<std::string> titles;  // every box, in order
    std::optional<std::string> latest_shown;
    bool exits;
};

class UpdateCheck : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateCheck, BoxesAndExit) {
    const UpdateCase& c = GetParam();
    FakeHost host;
    if (c.version_body) host.respond(kVersionAddress, *c.version_body, c.status);
    host.respond(kAnnouncementAddress, "公告内容");
    host.respond(kSourceListAddress, "A§B");
    host.answers.assign(c.answers.begin(), c.answers.end());

    run_created_event(host);

    std::vector<std::string> titles;
    for (const FakeHost::Box& shown : host.boxes) titles.push_back(shown.title.str());
    EXPECT_EQ(titles, c.titles);
    if (c.latest_shown) {
        ASSERT_FALSE(host.boxes.empty());
        EXPECT_EQ(host.boxes[0].text, new_version_text(*c.latest_shown));
        EXPECT_EQ(host.boxes[0].kind, BoxKind::kQuestionYesNo);
    }
    if (c.exits) {
        EXPECT_EQ(host.exit_code, 0);
        EXPECT_EQ(host.opened_urls, std::vector<Text>{site_address("/quorvane")});
        EXPECT_TRUE(host.combo_items.empty()) << "the source list must not load after an accepted update";
        EXPECT_EQ(host.requests, std::vector<Text>{kVersionAddress});
    } else {
        EXPECT_FALSE(host.exit_code.has_value());
        EXPECT_TRUE(host.opened_urls.empty());
        EXPECT_EQ(host.combo_items[control::kSourceSelector], (std::vector<Text>{"A", "B", sources::kCustomEntry}));
    }
}

const std::vector<Answer> kNo = {Answer::kNo};

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheck,
    ::testing::Values(
        UpdateCase{"equal_version", kVersion, 200, {}, {"公告"}, {}, false},
        UpdateCase{"version_plus_line_break", kVersion + "\r\n", 200, kNo, {"发现新版本：", "公告"}, kVersion + "\r\n",
                   false},
        UpdateCase{"version_nul_and_more", kVersion + "\0xyz"s, 200, kNo, {"发现新版本：", "公告"}, kVersion, false},
        UpdateCase{"body_starting_with_nul", "\0"s + kVersion, 200, {}, {"网络错误！", "公告"}, {}, false},
        UpdateCase{"empty_body", "", 200, {}, {"网络错误！", "公告"}, {}, false},
        UpdateCase{"failed_download", std::nullopt, 0, {}, {"网络错误！", "公告"}, {}, false},
        UpdateCase{"older_version", previous_version(), 200, kNo, {"发现新版本：", "公告"}, previous_version(), false},
        UpdateCase{"version_prefix_only", kVersion.substr(0, kVersion.size() - 1), 200, kNo, {"发现新版本：", "公告"},
                   kVersion.substr(0, kVersion.size() - 1), false},
        UpdateCase{"error_page_status_ignored", "Not Found", 404, kNo, {"发现新版本：", "公告"}, "Not Found", false},
        UpdateCase{"equal_version_status_ignored", kVersion, 500, {}, {"公告"}, {}, false},
        UpdateCase{"no_goes_on", "99.0.0.1", 200, kNo, {"发现新版本：", "公告"}, "99.0.0.1", false},
        UpdateCase{"yes_opens_page_and_exits", "99.0.0.1", 200, {Answer::kYes}, {"发现新版本："}, "99.0.0.1",
                   true},
        // A captive portal's page of 60 lines: its start, and the mark.
        UpdateCase{"sixty_line_page_cut_after_thirty", numbered_lines(60), 200, kNo, {"发现新版本：", "公告"},
                   numbered_lines(30) + "\r\n……", false}),
    testing::CaseName());

TEST(UpdateCheck, NetworkErrorBoxText) {
    FakeHost host;
    check_for_update_then_announce(host);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, Text("未能从服务器获得版本信息，请检查网络是否畅通。"));
    EXPECT_EQ(host.boxes[0].kind, BoxKind::kError);
}

struct AnnouncementCase {
    const char* name;
    std::optional<std::string> body;
    Answer answer;
    std::string shown;
    bool closes_game;
};

class Announcement : public ::testing::TestWithParam<AnnouncementCase> {};

TEST_P(Announcement, BoxAndGameClosing) {
    const AnnouncementCase& c = GetParam();
    FakeHost host;
    host.respond(kVersionAddress, kVersion);
    if (c.body) host.respond(kAnnouncementAddress, *c.body);
    host.answers = {c.answer};

    check_for_update_then_announce(host);

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, Text(c.shown));
    EXPECT_EQ(host.boxes[0].title, Text("公告"));
    EXPECT_EQ(host.boxes[0].kind, BoxKind::kInformationOkCancel);
    if (c.closes_game) {
        ASSERT_EQ(host.commands.size(), 1u);
        EXPECT_EQ(host.commands[0].line, Text("\"C:\\Windows\\system32\\taskkill.exe\" /f /im \"Among Us.exe\""));
        EXPECT_FALSE(host.commands[0].wait);
    } else {
        EXPECT_TRUE(host.commands.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Announcement,
    ::testing::Values(AnnouncementCase{"ok_closes_game", "今晚维护", Answer::kOk, "今晚维护", true},
                      AnnouncementCase{"cancel_does_nothing", "今晚维护", Answer::kCancel, "今晚维护", false},
                      // A box the system could not show is no one's consent.
                      AnnouncementCase{"box_not_shown_does_nothing", "今晚维护", Answer::kNone, "今晚维护", false},
                      AnnouncementCase{"empty_announcement_ok", "", Answer::kOk, "", true},
                      AnnouncementCase{"failed_download_cancel", std::nullopt, Answer::kCancel, "", false},
                      AnnouncementCase{"text_up_to_nul", "A\r\nB\0hidden"s, Answer::kCancel, "A\r\nB", false},
                      // As many lines as the success box shows of a list, then the mark.
                      AnnouncementCase{"sixty_lines_cut_after_thirty", numbered_lines(60), Answer::kCancel,
                                       numbered_lines(30) + "\r\n……", false},
                      AnnouncementCase{"two_hundred_lines_cut_after_thirty", numbered_lines(200), Answer::kOk,
                                       numbered_lines(30) + "\r\n……", true},
                      // An emoji ending the last row is shown whole; one that
                      // would cross its end is not shown at all.
                      AnnouncementCase{"emoji_ending_the_last_row_whole",
                                       numbered_lines(29) + "\r\n" + std::string(20, 'x') + kEmoji + "y",
                                       Answer::kCancel,
                                       numbered_lines(29) + "\r\n" + std::string(20, 'x') + kEmoji + "\r\n……", false},
                      AnnouncementCase{"emoji_crossing_the_last_rows_end_left_out",
                                       numbered_lines(29) + "\r\n" + std::string(21, 'x') + kEmoji, Answer::kCancel,
                                       numbered_lines(29) + "\r\n" + std::string(21, 'x') + "\r\n……", false}),
    testing::CaseName());

// taskkill goes by its full path; where the system names no folder of its
// programs, the announcement's OK closes nothing rather than run whatever
// "taskkill" the program's own folder holds.
TEST(Announcement, NoSystemFolderNoTaskkill) {
    FakeHost host;
    host.system_directory = "";
    host.respond(kVersionAddress, kVersion);
    host.respond(kAnnouncementAddress, "今晚维护");
    check_for_update_then_announce(host);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.commands.empty());
}

struct SourceListCase {
    const char* name;
    std::optional<std::string> list_body;  // nullopt: the download fails
    std::vector<std::string> items;
    bool custom_box_shown;
};

class SourceList : public ::testing::TestWithParam<SourceListCase> {};

TEST_P(SourceList, ItemsSelectionAndSwap) {
    const SourceListCase& c = GetParam();
    FakeHost host;
    if (c.list_body) host.respond(kSourceListAddress, *c.list_body);

    testing::load_sources_and_voice_server(host);

    const std::vector<Text> expected(c.items.begin(), c.items.end());
    EXPECT_EQ(host.combo_items[control::kSourceSelector], expected);
    EXPECT_EQ(host.number(control::kSourceSelector, NumberProperty::kSelectedIndex), 0);
    EXPECT_EQ(host.number(control::kCustomSourceBox, NumberProperty::kVisible), c.custom_box_shown ? 1 : 0);
    EXPECT_EQ(host.number(control::kSourceHintLabel, NumberProperty::kVisible), c.custom_box_shown ? 0 : 1);
    EXPECT_TRUE(host.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceList,
    ::testing::Values(
        SourceListCase{"three_names", "A§B§C", {"A", "B", "C", "自定义"}, false},
        SourceListCase{"final_delimiter_adds_nothing", "A§B§", {"A", "B", "自定义"}, false},
        SourceListCase{"leading_delimiter_gives_empty_first", "§A", {"", "A", "自定义"}, false},
        SourceListCase{"double_delimiter_gives_empty_item", "A§§B", {"A", "", "B", "自定义"}, false},
        SourceListCase{"single_name", "A", {"A", "自定义"}, false},
        SourceListCase{"line_break_belongs_to_name", "A§B\r\n", {"A", "B\r\n", "自定义"}, false},
        SourceListCase{"custom_entry_first_in_list", "自定义§A", {"自定义", "A", "自定义"}, true},
        SourceListCase{"custom_entry_later_in_list", "A§自定义", {"A", "自定义", "自定义"}, false},
        SourceListCase{"empty_list", "", {"自定义"}, true},
        SourceListCase{"list_starting_with_nul", "\0A§B"s, {"自定义"}, true},
        SourceListCase{"failed_list", std::nullopt, {"自定义"}, true},
        // 啊 is B0 A1: its second byte and the next lead byte EC are no delimiter.
        SourceListCase{"trail_byte_a1_before_ec_lead", "\xB0\xA1\xEC\xB0§B", {"\xB0\xA1\xEC\xB0", "B", "自定义"}, false},
        SourceListCase{"trail_byte_a1_next_to_delimiter", "\xB0\xA1§B", {"\xB0\xA1", "B", "自定义"}, false}),
    testing::CaseName());

struct VoiceServerCase {
    const char* name;
    std::optional<std::string> body;
    std::string box_text;
};

class VoiceServerAddress : public ::testing::TestWithParam<VoiceServerCase> {};

TEST_P(VoiceServerAddress, BoxTakesBodyWhole) {
    const VoiceServerCase& c = GetParam();
    FakeHost host;
    if (c.body) host.respond(kVoiceServerAddress, *c.body);
    testing::load_sources_and_voice_server(host);
    EXPECT_EQ(host.text(control::kVoiceServerBox, TextProperty::kContentText), Text(c.box_text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceServerAddress,
    ::testing::Values(VoiceServerCase{"address", "https://voice.localhost", "https://voice.localhost"},
                      VoiceServerCase{"untrimmed", " https://voice.localhost\r\n", " https://voice.localhost\r\n"},
                      VoiceServerCase{"up_to_nul", "https://v\0junk"s, "https://v"},
                      VoiceServerCase{"failed_download_empties_box", std::nullopt, ""}),
    testing::CaseName());

TEST(StartupServices, UpdateCheckAnnouncementThenSourcesInOrder) {
    FakeHost host;
    host.respond(kVersionAddress, kVersion);
    run_startup_services(host);
    EXPECT_EQ(host.requests, (std::vector<Text>{kVersionAddress, kAnnouncementAddress, kVoiceServerAddress,
                                                kSourceListAddress}));
}

// The start at a distance, on the fake host's clock: each download takes
// its time, the player reads the first box for a while, and the source list
// and the voice-server address come while the box is open.
struct DistanceCase {
    const char* name;
    std::uint64_t version_ms, announcement_ms, voice_server_ms, source_list_ms;
    std::optional<std::string> version_body;  // the program's own when not given
    std::uint64_t reading_ms;
    std::uint64_t window_at_ms;              // when the start-up has ended and the window shows
    std::vector<std::string> boxes;          // titles, in order
    std::string voice_server;                // the box's text afterwards
    std::vector<std::string> sources;        // the selector's items afterwards
};

class StartupAtADistance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(StartupAtADistance, WaitsAndOutcome) {
    const DistanceCase& c = GetParam();
    FakeHost host;
    host.respond(kVersionAddress, c.version_body.value_or(kVersion));
    host.respond(kAnnouncementAddress, "公告内容");
    host.respond(kVoiceServerAddress, "https://voice.localhost");
    host.respond(kSourceListAddress, "甲§乙");
    host.download_ms = {{kVersionAddress, c.version_ms}, {kAnnouncementAddress, c.announcement_ms},
                        {kVoiceServerAddress, c.voice_server_ms}, {kSourceListAddress, c.source_list_ms}};
    host.reading_ms = c.reading_ms;
    host.answers = {Answer::kNo, Answer::kCancel};

    run_created_event(host);

    EXPECT_EQ(host.clock_ms, c.window_at_ms);
    std::vector<std::string> titles;
    for (const FakeHost::Box& box : host.boxes) titles.push_back(box.title.str());
    EXPECT_EQ(titles, c.boxes);
    EXPECT_EQ(host.text(control::kVoiceServerBox, TextProperty::kContentText), Text(c.voice_server));
    const std::vector<Text> sources(c.sources.begin(), c.sources.end());
    EXPECT_EQ(host.combo_items[control::kSourceSelector], sources);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupAtADistance,
    ::testing::Values(
        // Read longer than the downloads take: the window follows the answer at once.
        DistanceCase{"downloads_done_while_the_player_reads", 300, 300, 300, 300, std::nullopt, 5000, 5600,
                     {"公告"}, "https://voice.localhost", {"甲", "乙", "自定义"}},
        // Answered at once: what is left of the two downloads, no more.
        DistanceCase{"box_answered_before_the_downloads_ended", 300, 300, 2000, 2000, std::nullopt, 1000, 4600,
                     {"公告"}, "https://voice.localhost", {"甲", "乙", "自定义"}},
        // Two stalled downloads after the first box share one bound of 60 s.
        DistanceCase{"two_stalled_downloads_end_within_one_budget", 0, 0, 45000, 45000, std::nullopt, 0, 60000,
                     {"公告"}, "https://voice.localhost", {"自定义"}},
        DistanceCase{"both_stalled_past_the_budget", 0, 0, 90000, 90000, std::nullopt, 0, 60000, {"公告"}, "",
                     {"自定义"}},
        // Before the first box, the version and the announcement share theirs.
        DistanceCase{"slow_version_then_slow_announcement", 40000, 30000, 0, 0, std::nullopt, 0, 60000, {"公告"},
                     "https://voice.localhost", {"甲", "乙", "自定义"}},
        // A box answered is the end of one wait: the announcement after the
        // update offer has a budget of its own, however long the offer was read.
        DistanceCase{"offer_read_long_then_the_announcement", 1000, 30000, 1000, 1000, "99.0.0.1", 70000,
                     1000 + 70000 + 30000 + 70000, {"发现新版本：", "公告"}, "https://voice.localhost",
                     {"甲", "乙", "自定义"}}),
    testing::CaseName());

TEST(StartupServices, AnAcceptedUpdateFetchesNothingMore) {
    FakeHost host;
    host.respond(kVersionAddress, "99.0.0.1");
    host.answers = {Answer::kYes};
    run_created_event(host);
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_EQ(host.requests, (std::vector<Text>{kVersionAddress}));
}

}  // namespace
}  // namespace qv
