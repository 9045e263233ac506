#include "host/win32/win32_host.h"

#include <tlhelp32.h>
#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "host/win32/host_rules.h"
#include "host/win32/wide_win.h"

namespace qv {

Win32Host* Win32Host::instance_ = nullptr;

Win32Host::Win32Host(const HostIdentity& identity)
    : out_of_memory_text_(win32::wide(identity.out_of_memory_text)), user_agent_(win32::wide(identity.user_agent)) {
    instance_ = this;
    // Named now: when memory has run out, nothing may be allocated to name it.
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const wchar_t* name = path;
    for (DWORD i = 0; i < length; ++i)
        if (path[i] == L'\\' || path[i] == L'/') name = path + i + 1;
    lstrcpynW(program_name_, name, MAX_PATH);
    previous_new_handler_ = std::set_new_handler(&Win32Host::out_of_memory);
}

Win32Host::~Win32Host() {
    release_resources();
    std::set_new_handler(previous_new_handler_);
    if (instance_ == this) instance_ = nullptr;
}

void Win32Host::out_of_memory() {
    // Nothing here may allocate: the box's texts were made with the host and
    // clearing a std::function only frees.
    if (instance_) instance_->exit_cleanup_ = nullptr;
    MessageBoxW(nullptr, instance_ ? instance_->out_of_memory_text_.c_str() : L"",
                instance_ ? instance_->program_name_ : L"", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(static_cast<UINT>(-1));
}

void Win32Host::set_exit_cleanup(std::function<void()> cleanup) { exit_cleanup_ = std::move(cleanup); }

void Win32Host::run_exit_cleanup() {
    // Cleared before it runs, so that a nested exit cannot run it twice.
    std::function<void()> cleanup = std::move(exit_cleanup_);
    exit_cleanup_ = nullptr;
    if (cleanup) cleanup();
}

void Win32Host::exit_program(int exit_code) {
    run_exit_cleanup();
    release_resources();
    ExitProcess(static_cast<UINT>(exit_code));
}

namespace {

// The caller's environment block with the entries set on top, or nothing
// when there are none, so that the new process inherits the caller's as it is.
std::wstring environment_block(const TextArray& entries) {
    if (entries.empty()) return {};
    std::vector<std::wstring> variables;
    for (const Text& entry : entries) variables.push_back(win32::wide(entry));
    // A name given anew replaces the caller's; names compare without case.
    auto name_of = [](const std::wstring& variable) {
        // A leading "=" belongs to the name (the per-drive folders "=C:").
        return variable.substr(0, variable.find(L'=', 1));
    };
    wchar_t* own = GetEnvironmentStringsW();
    std::vector<std::wstring> block;
    for (const wchar_t* variable = own; variable && *variable; variable += wcslen(variable) + 1) {
        const std::wstring name = name_of(variable);
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::wstring& given) {
            return CompareStringOrdinal(name_of(given).c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        if (!replaced) block.emplace_back(variable);
    }
    if (own) FreeEnvironmentStringsW(own);
    block.insert(block.end(), variables.begin(), variables.end());
    std::wstring joined;
    for (const std::wstring& variable : block) joined.append(variable).push_back(L'\0');
    joined.push_back(L'\0');
    return joined;
}

}  // namespace

bool Win32Host::run_command(const Text& command_line, bool wait, std::optional<int> show_mode,
                            const Text& working_folder, const TextArray& environment) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(win32_rules::show_command(show_mode));
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets a copy.
    std::wstring line = win32::wide(command_line);
    const std::wstring folder = win32::wide(working_folder);
    std::wstring block = environment_block(environment);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, block.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                        block.empty() ? nullptr : block.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                        &process)) {
        return false;
    }
    if (wait) {
        WaitForSingleObject(process.hProcess, INFINITE);
    } else {
        WaitForInputIdle(process.hProcess, 1000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

namespace {

void dispatch_pending_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message != WM_QUIT) {
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) break;
        if (message.message == WM_QUIT) {
            // Arrived between the two peeks: it belongs to the main loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

void Win32Host::pause(int milliseconds) {
    if (milliseconds <= 0) return;
    // Unsigned differences stay right across the tick count's wrap.
    const DWORD start = GetTickCount();
    const DWORD duration = static_cast<DWORD>(milliseconds);
    for (;;) {
        dispatch_pending_messages();
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed > duration) return;
        // Asleep until the next message or the end, not spinning: the pause
        // is there to give a hidden process (attrib) its time, and a loop that
        // kept a core busy would take that time from it on a small machine.
        MsgWaitForMultipleObjectsEx(0, nullptr, duration - elapsed + 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool Win32Host::walk_processes(const std::function<bool(const Text& exe_file, std::uint32_t id)>& visit) {
    struct Snapshot {
        HANDLE handle = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        ~Snapshot() {
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        }
    } snapshot;
    if (snapshot.handle == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool more = Process32FirstW(snapshot.handle, &entry) != 0;
    while (more) {
        if (visit(win32::narrow(entry.szExeFile), entry.th32ProcessID)) break;
        more = Process32NextW(snapshot.handle, &entry) != 0;
    }
    return true;
}

int Win32Host::console_code_page() { return static_cast<int>(GetOEMCP()); }

bool Win32Host::terminate_process(std::uint32_t id, unsigned exit_code) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (!process) return false;
    const bool ended = TerminateProcess(process, exit_code) != 0;
    CloseHandle(process);
    return ended;
}

}  // namespace qv
