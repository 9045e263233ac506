#include "host/win32/win32_host.h"

#include <shellapi.h>
#include <shlobj.h>

#include "host/win32/wide_win.h"

namespace qv {
namespace {

// The shell is loaded when it is first needed, not with the program: under
// Wine it brings half a dozen libraries whose loading would come before the
// window, and only Install, Uninstall, Roll back and the two web addresses
// use it.
template <class Function>
Function shell_function(const char* name) {
    static const HMODULE shell = LoadLibraryW(L"shell32.dll");
    return shell ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(shell, name))) : nullptr;
}

}  // namespace

static_assert(static_cast<int>(Folder::kRoamingAppData) == CSIDL_APPDATA);

Text Win32Host::special_folder(Folder folder) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const auto get_path = shell_function<decltype(&SHGetSpecialFolderPathW)>("SHGetSpecialFolderPathW");
    if (!get_path || !get_path(nullptr, buffer, static_cast<int>(folder), FALSE) || buffer[0] == L'\0')
        return {};
    // Looked at in UTF-16: in GB18030 a backslash's byte can also be the
    // second byte of a character.
    const std::wstring_view path(buffer);
    return concat_text({win32::narrow(path), path.back() == L'\\' ? "" : "\\"});
}

void Win32Host::open_url(const Text& address) {
    if (const auto execute = shell_function<decltype(&ShellExecuteW)>("ShellExecuteW"))
        execute(nullptr, L"open", win32::wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace qv
