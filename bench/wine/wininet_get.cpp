// The floor programs of the Wine benchmarks: bare WinINet GETs shaped like
// the program's own (HTTP/1.0, past every cache), read in 1 MiB chunks, then
// optionally one file write. Prints one line of figures:
//   bytes=… requests=… fetch_ms=… peak_working_set=… peak_private=… error=…
// As the start-up floor (--box-after N --window), it does what the program
// does before its window shows, and nothing else: after the N-th request a
// task-modal box with that body, titled 公告, OK and Cancel; then the rest of
// the requests; then a window titled Quorvane of the program's size, centred,
// until it is closed. The driver times it from outside as it times the program.
// --common-controls first loads the common controls (version 6, by the
// manifest), as the program must before it can create its themed controls.
// --keep asks to keep each connection for the next request, as the program
// does; last_ms is then the last request's time alone, on a kept connection.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "product/identity.h"

namespace {


struct Options {
    std::vector<std::string> urls;
    unsigned long chunk = 1024 * 1024;
    std::string write_path;
    size_t box_after = 0;  // 0: no box
    bool window = false;
    bool common_controls = false;
    bool keep = false;
};

double now_ms() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One GET; appends the body to `body`. Returns 0 or the failing call's error.
unsigned long get(HINTERNET internet, const std::string& url, unsigned long chunk, bool keep, std::string& body) {
    char host[256] = {}, path[2048] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    if (!InternetCrackUrlA(url.c_str(), 0, 0, &parts)) return GetLastError();
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    HINTERNET connection = InternetConnectA(internet, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) return GetLastError();
    const char* accept[] = {"Accept: */* \r\n", nullptr};
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (secure ? INTERNET_FLAG_SECURE : 0) |
                        (keep ? INTERNET_FLAG_KEEP_CONNECTION : 0);
    HINTERNET request = HttpOpenRequestA(connection, "GET", path, "HTTP/1.0", nullptr, accept, flags, 0);
    unsigned long error = 0;
    if (!request) {
        error = GetLastError();
    } else if (!HttpSendRequestA(request, "Accept: */*\r\n\r\n", static_cast<DWORD>(-1), nullptr, 0)) {
        error = GetLastError();
    } else {
        std::vector<char> buffer(chunk);
        for (;;) {
            DWORD read = 0;
            if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
                error = GetLastError();
                break;
            }
            if (read == 0) break;
            body.append(buffer.data(), read);
        }
    }
    if (request) InternetCloseHandle(request);
    InternetCloseHandle(connection);
    return error;
}

bool write_file(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    return CloseHandle(file) && ok;
}

LRESULT CALLBACK floor_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wparam, lparam);
}

// Shown until it is closed, as the program's window is.
void show_window() {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = floor_window;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    window_class.lpszClassName = "QvBenchFloor";
    RegisterClassA(&window_class);
    const int width = 372, height = 160;
    HWND window = CreateWindowA("QvBenchFloor", "Quorvane", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                                width, height, nullptr, nullptr, window_class.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--chunk" && i + 1 < argc) {
            options.chunk = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--write" && i + 1 < argc) {
            options.write_path = argv[++i];
        } else if (argument == "--window") {
            options.window = true;
        } else if (argument == "--keep") {
            options.keep = true;
        } else if (argument == "--common-controls") {
            options.common_controls = true;
        } else if (argument == "--box-after" && i + 1 < argc) {
            options.box_after = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument.rfind("--", 0) == 0) {
            return false;
        } else {
            options.urls.push_back(argument);
        }
    }
    return !options.urls.empty() && options.chunk > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: wininet_get [--chunk BYTES] [--write PATH] [--box-after N] [--window] "
                             "[--common-controls] [--keep] URL...\n");
        return 2;
    }
    if (options.common_controls) {
        // Loaded by name, so that the plain floor does not pay for it at start.
        using Init = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        const HMODULE common_controls = LoadLibraryA("comctl32.dll");
        const auto init = common_controls ? reinterpret_cast<Init>(reinterpret_cast<void*>(
                                                GetProcAddress(common_controls, "InitCommonControlsEx")))
                                          : nullptr;
        const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES};
        if (!init || !init(&classes)) return 4;
    }
    const double started = now_ms();
    // The program's own agent, so that the server treats both alike.
    const qv::HostIdentity identity = qv::program_identity();
    HINTERNET internet = InternetOpenA(identity.user_agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet) return 3;
    std::string body;
    unsigned long error = 0;
    double last_started = started;
    for (size_t request = 1; request <= options.urls.size(); ++request) {
        body.clear();
        last_started = now_ms();
        if ((error = get(internet, options.urls[request - 1], options.chunk, options.keep, body)) != 0) break;
        if (request == options.box_after)
            MessageBoxA(nullptr, body.c_str(), "公告", MB_ICONINFORMATION | MB_OKCANCEL | MB_TASKMODAL);
    }
    if (!options.write_path.empty() && !write_file(options.write_path, body)) error = GetLastError();
    const double fetched = now_ms();
    if (options.window) show_window();

    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("bytes=%zu requests=%zu fetch_ms=%.1f last_ms=%.1f peak_working_set=%zu peak_private=%zu error=%lu\n",
                body.size(), options.urls.size(), fetched - started, fetched - last_started, memory.PeakWorkingSetSize,
                memory.PeakPagefileUsage, error);
    InternetCloseHandle(internet);
    return error == 0 ? 0 : 1;
}
