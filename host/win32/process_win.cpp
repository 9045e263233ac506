#include "host/win32/win32_host.h"

#include <tlhelp32.h>
#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "host/win32/wide_win.h"

namespace qv {
namespace {

constexpr ULONGLONG kLongestCommandWait = 60000;
// How long a waited-for command holds the window before the window is
// served again: far below the five seconds after which the system takes a
// window for hung, and far above what the file system's work of a command
// takes on a healthy disk.
constexpr DWORD kLongestHeldCommand = 1000;

}  // namespace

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
    // Nothing here may allocate: the box's texts were made with the host.
    MessageBoxW(nullptr, instance_ ? instance_->out_of_memory_text_.c_str() : L"",
                instance_ ? instance_->program_name_ : L"", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(static_cast<UINT>(-1));
}

void Win32Host::exit_program(int exit_code) {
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

bool Win32Host::run_command(const Text& command_line, bool wait, const Text& working_folder,
                            const TextArray& environment) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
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
    // A waited-for command holds the window for a moment, as it always has:
    // what drives the program from outside takes a window that answers for
    // one that has finished its click, and a command's work is the file
    // system's, done in that moment. One that takes longer (a large cache on
    // a slow disk) is waited for with the window served, so that it is never
    // taken for hung and a close still ends the program; one that never
    // ends is let go after a minute and goes on by itself.
    if (wait) {
        const ULONGLONG started = GetTickCount64();
        if (WaitForSingleObject(process.hProcess, kLongestHeldCommand) == WAIT_TIMEOUT)
            wait_for(process.hProcess, started + kLongestCommandWait);
    } else {
        WaitForInputIdle(process.hProcess, 1000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

namespace {

// How long the window's queue may go unread while a handler waits: far
// below the five seconds after which the system takes a window for hung,
// and short enough that a close or a paint is seen at once.
constexpr DWORD kLongestUnreadQueue = 100;

// Takes the next message of the window (any window of the thread when
// null) within the range, and of the kinds the flags name. Wine hands over
// the quit message whatever the range: it goes back, for the main loop.
bool take_message(MSG& message, HWND window, UINT first, UINT last, UINT flags = 0) {
    if (!PeekMessageW(&message, window, first, last, PM_REMOVE | flags)) return false;
    if (message.message != WM_QUIT) return true;
    PostQuitMessage(static_cast<int>(message.wParam));
    return false;
}

}  // namespace

void Win32Host::dispatch_as_the_main_loop(MSG& message) {
    // Tab and the arrow keys move between the controls, as in the main loop.
    if (main_window_ && IsDialogMessageW(main_window_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void Win32Host::handle_messages_while_waiting() {
    MSG message;
    // Sent messages first (PeekMessage hands them over before it looks at
    // the queue), then clicks, keys and paints, in the order they came: the
    // window is used as ever, and the window itself holds a click's handler
    // back until the one running has ended. Input is taken now, not left
    // for later, because a message box that a handler shows next would
    // drop every click still queued for the window it disables.
    while (take_message(message, nullptr, 0, 0, PM_QS_INPUT | PM_QS_PAINT)) {
        dispatch_as_the_main_loop(message);
        // The characters of the keys just handled come posted.
        while (take_message(message, nullptr, WM_CHAR, WM_DEADCHAR, PM_QS_POSTMESSAGE) ||
               take_message(message, nullptr, WM_SYSCHAR, WM_SYSDEADCHAR, PM_QS_POSTMESSAGE))
            dispatch_as_the_main_loop(message);
    }
    // A WM_CLOSE from another process comes posted, and so may the SC_CLOSE
    // of the frame's close button, its menu and Alt+F4 (the system sends it
    // as well, from the input handled above); so do the frame's other
    // commands, harmless to handle now. Everything else posted waits for the
    // main loop.
    while (take_message(message, nullptr, WM_CLOSE, WM_CLOSE)) DispatchMessageW(&message);
    while (take_message(message, nullptr, WM_SYSCOMMAND, WM_SYSCOMMAND)) DispatchMessageW(&message);
}

bool Win32Host::wait_for(HANDLE object, ULONGLONG deadline) {
    for (;;) {
        handle_messages_while_waiting();
        if (close_requested_) exit_program(0);
        if (object && WaitForSingleObject(object, 0) == WAIT_OBJECT_0) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kLongestUnreadQueue));
        // Asleep until the object, a message or the slice's end: a loop
        // that kept a core busy would take its time from the processes
        // waited for (attrib, a script) on a small machine. The wait takes
        // an event's signal, so its word is the only one.
        if (MsgWaitForMultipleObjectsEx(object ? 1 : 0, object ? &object : nullptr, slice,
                                        QS_PAINT | QS_SENDMESSAGE | QS_INPUT, 0) == WAIT_OBJECT_0 &&
            object)
            return true;
    }
}

void Win32Host::pause(int milliseconds) {
    if (milliseconds <= 0) return;
    wait_for(nullptr, GetTickCount64() + static_cast<ULONGLONG>(milliseconds));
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

std::optional<ByteBuffer> Win32Host::in_console_code_page(const Text& text) {
    const std::wstring wide = win32::wide(text);
    if (wide.empty()) return ByteBuffer();
    const int wide_length = static_cast<int>(wide.size());
    // No best fit and no default character: a character the code page lacks
    // must fail the conversion, not become a look-alike or a "?" that names
    // another folder.
    BOOL defaulted = FALSE;
    const int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, nullptr, 0,
                                         nullptr, &defaulted);
    if (size <= 0 || defaulted) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, bytes.data(), size, nullptr,
                            &defaulted) != size ||
        defaulted) {
        return std::nullopt;
    }
    // Read back as the console reads it, it must be the same text.
    std::wstring read_back(static_cast<size_t>(size), L'\0');
    const int read = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, bytes.data(), size, read_back.data(), size);
    if (read <= 0) return std::nullopt;
    read_back.resize(static_cast<size_t>(read));
    if (read_back != wide) return std::nullopt;
    return ByteBuffer(std::move(bytes));
}

bool Win32Host::terminate_process(std::uint32_t id, unsigned exit_code) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (!process) return false;
    const bool ended = TerminateProcess(process, exit_code) != 0;
    CloseHandle(process);
    return ended;
}

}  // namespace qv
