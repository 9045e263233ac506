#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/win32/platform_win.h"
#include "host/win32/win32_host.h"
#include "product/identity.h"
#include "product/locations.h"
#include "tests/win32/support.h"

namespace qv {
namespace {

using win32_testing::child_command;
using win32_testing::exists;
using win32_testing::file_content;
using win32_testing::put_file;
using win32::running_on_wine;
using win32_testing::ScratchFolder;
using win32_testing::ScratchRoamingHost;

// Starts the child directly, not through the host under test.
bool spawn_child(const std::string& arguments, PROCESS_INFORMATION& child) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string line = child_command(arguments);
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child) != 0;
}

class Processes : public ::testing::Test {
protected:
    Win32Host host{program_identity()};
    ScratchFolder scratch;
};

// The player never sees the window of a command the program runs.
TEST_F(Processes, TheChildIsStartedHidden) {
    const std::string report = scratch / "show";
    ASSERT_TRUE(host.run_command(child_command("show-mode \"" + report + "\""), true));
    EXPECT_EQ(file_content(report), std::to_string(SW_HIDE) + "\n");
}

TEST_F(Processes, WaitHoldsTheCallerUntilTheChildEnds) {
    HANDLE go = CreateEventA(nullptr, TRUE, TRUE, "qv-test-go-now");
    const std::string report = scratch / "waited";
    ASSERT_TRUE(host.run_command(child_command("wait-for qv-test-go-now \"" + report + "\""), true));
    EXPECT_EQ(file_content(report), "signalled\n");
    CloseHandle(go);
}

// A command that takes longer than a moment does not hold the window: what
// another thread sends it (as the system's check for a hung window does) is
// answered while the command still runs, which here cannot end before the
// answer has come.
TEST_F(Processes, ALongCommandLeavesTheWindowAnswering) {
    const HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "qv-test-go-once-answered");
    std::atomic<bool> answered{false};
    std::thread sender([&] {
        DWORD_PTR result = 0;
        // Far longer than a command may hold the window, however late it starts.
        answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 15000, &result) != 0;
        SetEvent(go);
    });
    const std::string report = scratch / "answered";
    EXPECT_TRUE(host.run_command(child_command("wait-for qv-test-go-once-answered \"" + report + "\""), true));
    sender.join();
    EXPECT_TRUE(answered) << "the window was held for the whole command";
    EXPECT_EQ(file_content(report), "signalled\n");
    CloseHandle(go);
    DestroyWindow(window);
}

TEST_F(Processes, NoWaitReturnsWhileTheChildStillRuns) {
    // The child cannot finish before the event is set, which happens only
    // after run_command has returned.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "qv-test-go-later");
    const std::string report = scratch / "not-waited";
    ASSERT_TRUE(host.run_command(child_command("wait-for qv-test-go-later \"" + report + "\""), false));
    EXPECT_FALSE(exists(report));
    SetEvent(go);
    for (int tries = 0; tries < 500 && file_content(report).empty(); ++tries) Sleep(20);
    EXPECT_EQ(file_content(report), "signalled\n");
    CloseHandle(go);
}

TEST_F(Processes, RunCommandPutsNoInterpreterInFront) {
    // "echo" is a command of the interpreter, not a program: started as it
    // stands it cannot be found.
    EXPECT_FALSE(host.run_command("echo hello", true));
    EXPECT_FALSE(host.run_command("", true));
    EXPECT_FALSE(host.run_command("\"C:\\no such program.exe\"", false));
}

TEST_F(Processes, WorkingFolderIsPassedOrInherited) {
    put_file(scratch / "here.txt", "x");
    EXPECT_TRUE(host.run_command("cmd /c if exist here.txt (echo found> seen.txt)", true, Text(scratch.path()), TextArray()));
    EXPECT_EQ(file_content(scratch / "seen.txt"), "found\r\n");
}

TEST_F(Processes, WalkFindsThisProcessAndStopsWhenAsked) {
    const DWORD own = GetCurrentProcessId();
    Text own_name;
    int visited = 0;
    EXPECT_TRUE(host.walk_processes([&](const Text& exe_file, std::uint32_t id) {
        ++visited;
        if (id != own) return false;
        own_name = exe_file;
        return true;
    }));
    EXPECT_EQ(own_name.str(), "qv_win32_tests.exe");
    int after_stop = 0;
    host.walk_processes([&](const Text&, std::uint32_t) { return ++after_stop == 1; });
    EXPECT_EQ(after_stop, 1);
    EXPECT_GE(visited, 1);
}

TEST_F(Processes, TerminateEndsAProcessWithTheCode) {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, "qv-test-never");
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(spawn_child("wait-for qv-test-never \"" + (scratch / "ignored") + "\"", child));
    EXPECT_TRUE(host.terminate_process(child.dwProcessId, 1));
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(never);
    EXPECT_FALSE(host.terminate_process(0xFFFFFFF0u, 1));
}

// Runs the child to its end, at most 30 s, and gives its exit code.
DWORD run_child(const std::string& arguments) {
    PROCESS_INFORMATION child = {};
    if (!spawn_child(arguments, child)) return 0xDEAD;
    if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 0xDEAD);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return code;
}

TEST_F(Processes, ExitProgramEndsWithTheCode) {
    for (const char* code : {"0", "7"}) EXPECT_EQ(run_child(std::string("exit ") + code), static_cast<DWORD>(std::atoi(code)));
}

// A close that reaches the window while a handler waits ends the program
// there, as a close always does, with exit code 0.
TEST_F(Processes, ACloseDuringAWaitEndsTheProgram) {
    for (const char* how : {"wm-close", "sc-close"}) {
        const std::string marker = scratch / (std::string("close-") + how);
        EXPECT_EQ(run_child(std::string("close-while-waiting ") + how + " \"" + marker + "\""), 0u) << how;
        EXPECT_FALSE(exists(marker)) << how << ": the wait ran to its end";
    }
}

TEST_F(Processes, OutOfMemoryShowsABoxAndEndsWithMinusOne) {
    const std::string marker = scratch / "oom";
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(spawn_child("out-of-memory \"" + marker + "\"", child));
    // Titled with the program's file name, as the host knows no other name for it.
    HWND box = win32_testing::wait_for_box(child.dwProcessId, "qv_win32_child.exe");
    EXPECT_NE(box, nullptr);
    if (box) {
        EXPECT_EQ(win32_testing::box_text(box), "内存不足，程序无法继续运行。");
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 0xDEAD);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(code, static_cast<DWORD>(-1));
    EXPECT_FALSE(exists(marker));
}

// The attribute clearing that Install and Uninstall start, run for real on a
// region list file below a scratch roaming folder: the system's attrib,
// not waited for.
TEST_F(Processes, AttributeClearingClearsTheRegionListsMarks) {
    const std::string roaming = scratch / "Roaming in space";
    CreateDirectoryA(roaming.c_str(), nullptr);
    for (const char* folder : {"\\LocalLow", "\\LocalLow\\Innersloth", "\\LocalLow\\Innersloth\\Among Us"}) {
        CreateDirectoryA((scratch.path() + folder).c_str(), nullptr);
    }
    const std::string region_list = scratch / "LocalLow\\Innersloth\\Among Us\\regionInfo.json";
    put_file(region_list, "{}", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ScratchRoamingHost roaming_host(roaming + "\\");
    locations::start_attribute_clearing(roaming_host);
    DWORD attributes = GetFileAttributesA(region_list.c_str());
    for (int tries = 0; tries < 500 && (attributes & FILE_ATTRIBUTE_READONLY); ++tries) {
        Sleep(20);
        attributes = GetFileAttributesA(region_list.c_str());
    }
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    if (running_on_wine() && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE))) {
        GTEST_SKIP() << "Wine's attrib clears only the read-only mark";
    }
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM), 0u);
}

}  // namespace
}  // namespace qv
