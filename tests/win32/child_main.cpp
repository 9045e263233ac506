// The program that the Windows host tests start through run_command, and in
// which they let the host end a process:
//   show-mode FILE              writes the STARTUPINFO show state it got
//   wait-for EVENT FILE         waits (10 s at most) for the named event, then writes FILE
//   exit CODE                   lets the host end the process with CODE
//   out-of-memory FILE          asks for more memory than exists, and writes FILE if it got it
//   environment FILE NAME...    writes each variable's value, in UTF-8, a line each
//   arguments FILE TEXT         writes TEXT and the working folder, in UTF-8, a line each
//   close-while-waiting HOW FILE
//                               a window that asks the host to close, as the main window
//                               does while a handler runs, is sent a close posted as HOW
//                               (wm-close or sc-close) and the host waits 20 s; a wait that
//                               runs to its end appends to FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "host/win32/win32_host.h"
#include "product/identity.h"

#include <shellapi.h>

namespace {

void append(const char* path, const std::string& line) { std::ofstream(path, std::ios::app | std::ios::binary) << line << "\n"; }

std::string utf8(const std::wstring& wide) {
    std::string text(wide.size() * 4, '\0');
    text.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                        text.data(), static_cast<int>(text.size()), nullptr, nullptr)));
    return text;
}

// The arguments as the system holds them, in UTF-16, not as the C runtime
// has converted them to the system's code page.
std::vector<std::wstring> wide_arguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result(arguments, arguments + count);
    LocalFree(arguments);
    return result;
}

qv::Win32Host* closing_host = nullptr;

LRESULT CALLBACK asks_the_host_to_close(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) {
        closing_host->request_close();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int close_while_waiting(const std::string& how, const std::string& marker) {
    qv::Win32Host host{qv::program_identity()};
    closing_host = &host;
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = &asks_the_host_to_close;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"QvClosingWindow";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, L"QvClosingWindow", L"closing", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    host.set_main_window(window);
    if (how == "wm-close") PostMessageW(window, WM_CLOSE, 0, 0);
    else PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    host.pause(20000);
    append(marker.c_str(), "waited to the end");
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "show-mode") {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        GetStartupInfoA(&startup);
        const bool uses_show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
        append(args[1].c_str(), uses_show ? std::to_string(startup.wShowWindow) : std::string("unset"));
        return 0;
    }
    if (args.size() == 3 && args[0] == "wait-for") {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, args[1].c_str());
        const DWORD waited = event ? WaitForSingleObject(event, 10000) : WAIT_FAILED;
        append(args[2].c_str(), waited == WAIT_OBJECT_0 ? "signalled" : "timed out");
        return 0;
    }
    if (args.size() == 2 && args[0] == "exit") {
        qv::Win32Host host{qv::program_identity()};
        host.exit_program(std::atoi(args[1].c_str()));
    }
    if (args.size() == 2 && args[0] == "out-of-memory") {
        qv::Win32Host host{qv::program_identity()};
        const std::string marker = args[1];
        // Larger than any address space can give, so operator new fails for real.
        void* hoard = ::operator new(static_cast<std::size_t>(-1) / 4);
        append(marker.c_str(), hoard ? "allocated" : "null");
        return 0;
    }
    if (args.size() >= 2 && args[0] == "environment") {
        for (size_t i = 2; i < args.size(); ++i) {
            wchar_t value[1024] = {};
            GetEnvironmentVariableW(std::wstring(args[i].begin(), args[i].end()).c_str(), value, 1024);
            append(args[1].c_str(), utf8(value));
        }
        return 0;
    }
    if (args.size() == 3 && args[0] == "arguments") {
        wchar_t folder[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, folder);
        append(args[1].c_str(), utf8(wide_arguments()[3]));
        append(args[1].c_str(), utf8(folder));
        return 0;
    }
    if (args.size() == 3 && args[0] == "close-while-waiting") return close_while_waiting(args[1], args[2]);
    std::fprintf(stderr, "qv_win32_child: unknown command\n");
    return 2;
}
