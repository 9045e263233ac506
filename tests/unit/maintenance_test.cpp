#include "maintenance/maintenance.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "product/locations.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"

namespace qv {
namespace {

using testing::FakeHost;

FakeHost::Process process(const char* exe_file, std::uint32_t id, bool can_open = true) {
    return {exe_file, id, can_open, true, std::nullopt};
}

struct ForceCloseCase {
    const char* name;
    std::vector<FakeHost::Process> processes;
    bool snapshot_fails;
    std::vector<std::uint32_t> ended;
};

class ForceClose : public ::testing::TestWithParam<ForceCloseCase> {};

TEST_P(ForceClose, EndsFirstWholeNameMatchOnly) {
    const ForceCloseCase& c = GetParam();
    FakeHost host;
    host.processes = c.processes;
    host.snapshot_fails = c.snapshot_fails;

    force_close_click(host);

    std::vector<std::uint32_t> ended;
    for (const FakeHost::Process& process : host.processes) {
        if (process.running) continue;
        ended.push_back(process.id);
        EXPECT_EQ(process.exit_code, 0u);
    }
    EXPECT_EQ(ended, c.ended);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.commands.empty()) << "no taskkill";
    EXPECT_TRUE(host.property_writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForceClose,
    ::testing::Values(
        ForceCloseCase{"game_not_running", {process("explorer.exe", 4)}, false, {}},
        ForceCloseCase{"exact_name", {process("explorer.exe", 4), process("Among Us.exe", 70)}, false, {70}},
        ForceCloseCase{"other_letter_case", {process("among us.EXE", 71)}, false, {71}},
        ForceCloseCase{"name_with_more_after_it", {process("Among Us.exe.bak", 72)}, false, {}},
        ForceCloseCase{"name_without_extension", {process("Among Us", 73)}, false, {}},
        ForceCloseCase{"name_with_more_before_it", {process("Not Among Us.exe", 74)}, false, {}},
        ForceCloseCase{"first_of_two_matches_only", {process("Among Us.exe", 80), process("AMONG US.EXE", 81)},
                       false, {80}},
        ForceCloseCase{"cannot_be_opened", {process("Among Us.exe", 90, false)}, false, {}},
        ForceCloseCase{"no_snapshot", {process("Among Us.exe", 91)}, true, {}}),
    testing::CaseName());

TEST(ForceClose, SecondClickEndsTheOther) {
    FakeHost host;
    host.processes = {process("Among Us.exe", 80), process("Among Us.exe", 81)};
    force_close_click(host);
    force_close_click(host);
    EXPECT_FALSE(host.processes[0].running);
    EXPECT_FALSE(host.processes[1].running);
}

enum class Unity { kFolder, kFile, kMissing };

const std::string kTemp = "C:\\Users\\player\\AppData\\Local\\Temp\\";
const std::string kSystem = "C:\\Windows\\system32\\";
const std::string kForeignScript = "@echo not written by the tool\r\n";

struct RollBackCase {
    const char* name;
    Unity unity;
    bool settings_present;
    std::string temporary_folder;
    bool script_runs;
    std::string system_folder = kSystem;
    bool foreign_script_held = false;  // another process holds an older Speed.bat
};

class RollBack : public ::testing::TestWithParam<RollBackCase> {};

TEST_P(RollBack, ScriptThenSettingsDelete) {
    const RollBackCase& c = GetParam();
    FakeHost host;
    host.temporary_folder = c.temporary_folder;
    host.system_directory = c.system_folder;
    if (!c.temporary_folder.empty()) host.add_folder(Text(c.temporary_folder));
    const Text unity = locations::unity_folder(host);
    const Text settings = locations::game_settings_file(host);
    const Text script_path = concat_text({Text(c.temporary_folder), "Speed.bat"});
    if (c.unity == Unity::kFolder) host.add_file(concat_text({unity, "\\data.cache"}), "cache");
    if (c.unity == Unity::kFile) host.add_file(unity, "not a folder");
    if (c.settings_present) host.add_file(settings, "settings");
    if (c.foreign_script_held) {
        host.add_file(script_path, kForeignScript);
        host.set_locked(script_path);
    }

    roll_back_click(host);

    const std::string write_script = "write " + FakeHost::resolve(script_path);
    const std::string delete_settings = "delete " + FakeHost::resolve(settings);
    if (c.script_runs) {
        EXPECT_EQ(host.file(script_path), "Rd /s /q \"" + unity.str() + "\\\"\r\nDel /f /q \"Speed.bat\"");
        ASSERT_EQ(host.commands.size(), 1u);
        // Nothing of the temporary folder's path is on the command line,
        // where cmd would expand a %NAME% in it. Delayed expansion is off
        // whatever the registry says, or a "!" in the folder's name would
        // start a variable (Wine's cmd never reads that setting, so only
        // here can this be seen).
        EXPECT_EQ(host.commands[0].line, Text("\"" + c.system_folder + "cmd.exe\" /d /v:off /c .\\Speed.bat"));
        EXPECT_TRUE(host.commands[0].wait);
        EXPECT_EQ(host.commands[0].working_folder, Text(c.temporary_folder));
        EXPECT_EQ(host.file_operations, (std::vector<std::string>{write_script, delete_settings}));
    } else {
        EXPECT_TRUE(host.commands.empty());
        if (c.foreign_script_held) {
            EXPECT_EQ(host.file(script_path), kForeignScript);
            EXPECT_EQ(host.file_operations, (std::vector<std::string>{write_script, delete_settings}));
        } else {
            EXPECT_EQ(host.file_operations, std::vector<std::string>{delete_settings});
        }
    }
    EXPECT_FALSE(host.has_file(settings));
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.property_writes.empty());
}

const std::string kTempWithBlank = "C:\\Users\\Li Hua\\AppData\\Local\\Temp\\";
const std::string kTempWithPercents = "C:\\tmp dir\\%OS%x\\";

INSTANTIATE_TEST_SUITE_P(
    Cases, RollBack,
    ::testing::Values(RollBackCase{"unity_and_settings", Unity::kFolder, true, kTemp, true},
                      RollBackCase{"unity_without_settings", Unity::kFolder, false, kTemp, true},
                      RollBackCase{"settings_without_unity", Unity::kMissing, true, kTemp, false},
                      RollBackCase{"neither", Unity::kMissing, false, kTemp, false},
                      RollBackCase{"unity_is_a_file", Unity::kFile, true, kTemp, true},
                      RollBackCase{"temporary_folder_with_blank", Unity::kFolder, true, kTempWithBlank, true},
                      RollBackCase{"temporary_folder_with_percent_names", Unity::kFolder, true, kTempWithPercents,
                                   true},
                      RollBackCase{"no_temporary_folder", Unity::kFolder, true, "", false},
                      RollBackCase{"no_system_folder", Unity::kFolder, true, kTemp, false, ""},
                      RollBackCase{"script_held_by_another_process_is_not_run", Unity::kFolder, true, kTemp, false,
                                   kSystem, true}),
    testing::CaseName());

// cmd reads the script in the console's code page. Only a GBK console gets
// the path spelled out, in its own bytes, and only when they read back as
// exactly the path; any other gets it through the script's environment,
// which cmd takes in UTF-16.
struct ConsoleCase {
    const char* name;
    int console_code_page;
    std::string roaming_folder;
    std::optional<std::string> console_roaming_folder;  // as the script spells it; nothing: through the environment
};

class RollBackForTheConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(RollBackForTheConsole, ScriptAndEnvironment) {
    const ConsoleCase& c = GetParam();
    FakeHost host;
    host.console_code_page_number = c.console_code_page;
    host.roaming_folder = c.roaming_folder;
    host.add_folder(host.temporary_folder);
    const Text unity = locations::unity_folder(host);
    host.add_file(concat_text({unity, "\\data.cache"}), "cache");

    roll_back_click(host);

    const std::string tail = "..\\LocalLow\\Unity\\";
    ASSERT_EQ(host.commands.size(), 1u);
    const std::string script = host.file(concat_text({host.temporary_folder, "Speed.bat"}));
    if (c.console_roaming_folder) {
        EXPECT_EQ(script, "Rd /s /q \"" + *c.console_roaming_folder + tail + "\"\r\nDel /f /q \"Speed.bat\"");
        EXPECT_TRUE(host.commands[0].environment.empty());
    } else {
        EXPECT_EQ(script, "Rd /s /q \"%QUORVANE_FOLDER%\"\r\nDel /f /q \"Speed.bat\"");
        EXPECT_EQ(host.commands[0].environment, TextArray{Text("QUORVANE_FOLDER=" + c.roaming_folder + tail)});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RollBackForTheConsole,
    ::testing::Values(
        ConsoleCase{"gbk_console_plain_path", 936, "C:\\Users\\player\\AppData\\Roaming\\",
                    "C:\\Users\\player\\AppData\\Roaming\\"},
        ConsoleCase{"gbk_console_path_with_blank", 936, "C:\\Users\\Li Hua\\AppData\\Roaming\\",
                    "C:\\Users\\Li Hua\\AppData\\Roaming\\"},
        ConsoleCase{"gbk_console_percent_signs_doubled", 936, "C:\\Users\\100%ok%\\AppData\\Roaming\\",
                    "C:\\Users\\100%%ok%%\\AppData\\Roaming\\"},
        // The script's own placeholder in the path is inserted untouched.
        ConsoleCase{"gbk_console_path_holding_placeholder_text", 936, "C:\\Users\\执行文件名\\AppData\\Roaming\\",
                    "C:\\Users\\执行文件名\\AppData\\Roaming\\"},
        ConsoleCase{"gbk_console_gbk_path", 936, "C:\\Users\\玩家\\AppData\\Roaming\\",
                    "C:\\Users\\玩家\\AppData\\Roaming\\"},
        // "𠮷野": GB18030's four bytes for the first character, GBK for the second.
        ConsoleCase{"gbk_console_path_outside_gbk", 936, "C:\\users\\\x95\x34\xB2\x35野\\AppData\\Roaming\\",
                    std::nullopt},
        // € is A2 E3 in GB18030 and 80 in code page 936; the percent sign is doubled.
        ConsoleCase{"gbk_console_euro_and_percent", 936, "C:\\Users\\\xA2\xE3%1\\AppData\\Roaming\\",
                    "C:\\Users\\\x80%%1\\AppData\\Roaming\\"},
        // ḿ is A8 BC in GB18030; code page 936 has no ḿ, and reads A8 BC as another character.
        ConsoleCase{"gbk_console_m_acute", 936, "C:\\Users\\\xA8\xBC\\AppData\\Roaming\\", std::nullopt},
        ConsoleCase{"gbk_console_euro_m_acute_percent_outside_gbk", 936,
                    "C:\\Users\\\xA2\xE3\xA8\xBC%\x95\x34\xB2\x35\\AppData\\Roaming\\", std::nullopt},
        ConsoleCase{"big5_console", 950, "C:\\Users\\player\\AppData\\Roaming\\", std::nullopt},
        ConsoleCase{"english_console_percent_path", 437, "C:\\Users\\100%ok%\\AppData\\Roaming\\", std::nullopt},
        ConsoleCase{"utf8_console", 65001, "C:\\Users\\玩家\\AppData\\Roaming\\", std::nullopt}),
    testing::CaseName());

}  // namespace
}  // namespace qv
