// Texts outside GBK through the real host: names the program holds as
// GB18030 reach the system whole, in UTF-16, and come back unchanged,
// whatever code page the system runs.
#include <gtest/gtest.h>

#include <string>

#include "host/win32/win32_host.h"
#include "product/identity.h"
#include "maintenance/maintenance.h"
#include "product/locations.h"
#include "tests/win32/support.h"

namespace qv {
namespace {

using win32_testing::child_command;
using win32_testing::file_content;
using win32_testing::ScratchFolder;
using win32_testing::ScratchRoamingHost;

// "𠮷野": a character beyond the BMP, in GB18030's four bytes, then one of GBK.
constexpr char kName[] = "\x95\x34\xB2\x35\xD2\xB0";
constexpr wchar_t kWideName[] = L"\U00020BB7\u91CE";

std::wstring wide_path(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class EdgeNames : public ::testing::Test {
protected:
    Win32Host host{program_identity()};
    ScratchFolder scratch;
    const Text folder = Text(scratch / kName);
    const std::wstring wide_folder = wide_path(scratch.path()) + L"\\" + kWideName;
};

TEST_F(EdgeNames, FilesAndFoldersAreTheSystemsOwn) {
    ASSERT_TRUE(host.create_folder(folder));
    EXPECT_TRUE(is_folder(wide_folder)) << "the folder has the name the program gave it";
    EXPECT_TRUE(host.file_exists(folder));

    const Text file = concat_text({folder, "\\", kName, ".json"});
    ASSERT_TRUE(host.write_file(file, ByteBuffer(std::string("{}"))));
    EXPECT_NE(GetFileAttributesW((wide_folder + L"\\" + kWideName + L".json").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(host.replace_file(file, ByteBuffer(std::string("{\"a\":1}"))));
    EXPECT_EQ(host.read_file(file).str(), "{\"a\":1}");

    ASSERT_TRUE(host.create_folder(concat_text({folder, "\\", kName})));
    EXPECT_TRUE(is_folder(wide_folder + L"\\" + kWideName));
}

TEST_F(EdgeNames, DeleteFileReachesTheNamedFile) {
    ASSERT_TRUE(host.create_folder(folder));
    const Text file = concat_text({folder, "\\settings.amogus"});
    ASSERT_TRUE(host.write_file(file, ByteBuffer(std::string("s"))));
    EXPECT_TRUE(host.delete_file(file));
    EXPECT_FALSE(host.file_exists(file));
}

// The child writes the variable's UTF-16 value as UTF-8, so that nothing of
// the system's code page stands between it and the test.
TEST_F(EdgeNames, EnvironmentEntriesReachTheChildWhole) {
    SetEnvironmentVariableW(L"QV_CALLER_KEPT", L"kept");
    SetEnvironmentVariableW(L"QV_GIVEN", L"the caller's");
    const std::string report = scratch / "environment";
    const Text value = concat_text({"C:\\users\\", kName, "\\%OS%\\"});
    ASSERT_TRUE(host.run_command(child_command("environment \"" + report + "\" QV_GIVEN qv_caller_kept"), true,
                                 Text(), TextArray{concat_text({"qv_given=", value})}));
    EXPECT_EQ(file_content(report), "C:\\users\\\xF0\xA0\xAE\xB7\xE9\x87\x8E\\%OS%\\\nkept\n");
    SetEnvironmentVariableW(L"QV_CALLER_KEPT", nullptr);
    SetEnvironmentVariableW(L"QV_GIVEN", nullptr);
}

TEST_F(EdgeNames, CommandLineAndWorkingFolderReachTheChildWhole) {
    ASSERT_TRUE(host.create_folder(folder));
    const std::string report = scratch / "arguments";
    ASSERT_TRUE(host.run_command(Text(child_command("arguments \"" + report + "\" \"" + kName + "\"")), true,
                                 folder, TextArray()));
    EXPECT_EQ(file_content(report), "\xF0\xA0\xAE\xB7\xE9\x87\x8E\n" +
                                        std::string(scratch.path()) + "\\\xF0\xA0\xAE\xB7\xE9\x87\x8E\n");
}

// Roll back for real, through cmd, below a roaming folder whose name the
// console's code page cannot spell, and below one it can.
class RollBackBelow : public EdgeNames, public ::testing::WithParamInterface<const char*> {};

TEST_P(RollBackBelow, TheUnityFolderGoesAndNothingElse) {
    const Text profile = concat_text({scratch.path().c_str(), "\\", GetParam()});
    ASSERT_TRUE(host.create_folder(profile));
    for (const char* below : {"\\Roaming", "\\LocalLow", "\\LocalLow\\Unity", "\\LocalLow\\Unity\\cache",
                              "\\LocalLow\\Innersloth", "\\LocalLow\\Innersloth\\Among Us"})
        ASSERT_TRUE(host.create_folder(concat_text({profile, below})));
    ASSERT_TRUE(host.write_file(concat_text({profile, "\\LocalLow\\Unity\\cache\\a.bin"}), ByteBuffer(std::string("a"))));
    const Text settings = concat_text({profile, "\\LocalLow\\Innersloth\\Among Us\\settings.amogus"});
    const Text region_list = concat_text({profile, "\\LocalLow\\Innersloth\\Among Us\\regionInfo.json"});
    ASSERT_TRUE(host.write_file(settings, ByteBuffer(std::string("s"))));
    ASSERT_TRUE(host.write_file(region_list, ByteBuffer(std::string("{}"))));
    ScratchRoamingHost roaming_host(concat_text({profile, "\\Roaming\\"}));

    roll_back_click(roaming_host);

    EXPECT_FALSE(host.file_exists(concat_text({profile, "\\LocalLow\\Unity"})));
    EXPECT_FALSE(host.file_exists(settings));
    EXPECT_TRUE(host.file_exists(region_list));
    EXPECT_TRUE(host.file_exists(concat_text({profile, "\\LocalLow\\Innersloth\\Among Us"})));
}

INSTANTIATE_TEST_SUITE_P(Profiles, RollBackBelow, ::testing::Values("\xCD\xE6\xBC\xD2 100%OS%", kName),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             return row.index == 0 ? std::string("gbk_name") : std::string("name_outside_gbk");
                         });

}  // namespace
}  // namespace qv
