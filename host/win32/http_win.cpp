#include "host/win32/win32_host.h"

#include <wininet.h>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/encoding.h"
#include "host/win32/download_watch.h"
#include "host/win32/host_rules.h"
#include "host/win32/wide_win.h"

namespace qv {
namespace {

// What a Content-Length may make the body take before anything has arrived;
// beyond it, the body grows with what actually comes.
constexpr long long kLargestUpFrontBody = 4 << 20;

// A handle of one download, closed by the download's own thread: no other
// thread closes it (download_watch.h says why).
struct InternetHandle {
    HINTERNET handle;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    ~InternetHandle() {
        if (handle) InternetCloseHandle(handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
};

struct Address {
    INTERNET_SCHEME scheme;
    std::wstring host;
    INTERNET_PORT port;
    std::wstring user;
    std::wstring password;
    std::wstring path;  // with its query, without a fragment
};

std::optional<Address> crack(const Text& address) {
    const std::wstring given = win32::wide(address);
    // Canonicalising can lengthen the address; ask again with the size it says.
    std::wstring canonical(given.size() * 3 + 64, L'\0');
    DWORD length = static_cast<DWORD>(canonical.size());
    if (!InternetCanonicalizeUrlW(given.c_str(), canonical.data(), &length, ICU_NO_ENCODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        canonical.assign(length + 1, L'\0');
        length = static_cast<DWORD>(canonical.size());
        if (!InternetCanonicalizeUrlW(given.c_str(), canonical.data(), &length, ICU_NO_ENCODE)) return std::nullopt;
    }
    if (length >= canonical.size()) return std::nullopt;
    canonical.resize(length);

    const size_t room = canonical.size() + 1;
    std::wstring host(room, L'\0'), user(room, L'\0'), password(room, L'\0'), path(room, L'\0'),
        extra(room, L'\0');
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(room);
    parts.lpszUserName = user.data();
    parts.dwUserNameLength = static_cast<DWORD>(room);
    parts.lpszPassword = password.data();
    parts.dwPasswordLength = static_cast<DWORD>(room);
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(room);
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = static_cast<DWORD>(room);
    if (!InternetCrackUrlW(canonical.c_str(), static_cast<DWORD>(canonical.size()), 0, &parts)) return std::nullopt;
    for (const DWORD part_length : {parts.dwHostNameLength, parts.dwUserNameLength, parts.dwPasswordLength,
                                    parts.dwUrlPathLength, parts.dwExtraInfoLength})
        if (part_length >= room) return std::nullopt;

    Address result;
    result.scheme = parts.nScheme;
    result.host.assign(host.c_str());
    result.port = parts.nPort;
    result.user.assign(user.c_str());
    result.password.assign(password.c_str());
    // The extra part holds the query and the fragment together.
    const Text full_path =
        win32_rules::without_fragment(concat_text({win32::narrow(path.c_str()), win32::narrow(extra.c_str())}));
    result.path = full_path.empty() ? std::wstring(1, L'/') : win32::wide(full_path);
    return result;
}

// The Content-Length header's value; nothing when there is none, and an
// empty text when it is too long to be a length at all.
std::optional<Text> content_length(HINTERNET request) {
    wchar_t value[64] = {};
    DWORD size = sizeof value - sizeof value[0];
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, value, &size, nullptr))
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? std::optional<Text>(Text()) : std::nullopt;
    if (size >= sizeof value) return Text();
    return win32::narrow(std::wstring_view(value, size / sizeof value[0]));
}

// A redirect's Location as the server sent its bytes: nothing when there is
// none, and an empty text when it cannot be read or is longer than any
// Location that is followed. The A form gives the bytes back: Windows'
// WinINet keeps a header's bytes as they came, and Wine's turns them into
// UTF-16 in the ANSI code page and back.
std::optional<std::string> location_bytes(HINTERNET request) {
    std::string value(win32_rules::kLongestLocation + 1, '\0');
    DWORD size = static_cast<DWORD>(value.size());
    if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, value.data(), &size, nullptr))
        return GetLastError() == ERROR_HTTP_HEADER_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    if (size >= value.size()) return std::string();
    value.resize(size);
    return value;
}

// The address a Location names, taken relative to the address it came from;
// empty when the two do not combine, or would not fit the longest address
// WinINet takes, whose own combining works in buffers of that size.
Text redirected_address(const Text& from, const std::string& location) {
    const std::optional<std::string> relative = win32_rules::location_address(location);
    if (!relative) return {};
    const std::wstring base = win32::wide(from);
    const std::wstring next = win32::wide(Text(*relative));
    if (base.size() + next.size() >= INTERNET_MAX_URL_LENGTH) return {};
    std::wstring combined(INTERNET_MAX_URL_LENGTH + 1, L'\0');
    DWORD length = static_cast<DWORD>(combined.size());
    if (!InternetCombineUrlW(base.c_str(), next.c_str(), combined.data(), &length, ICU_NO_ENCODE) ||
        length >= combined.size())
        return {};
    combined.resize(length);
    return win32::narrow(combined);
}

int status_code(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return 0;
    return static_cast<int>(status);
}

// The Content-Length as a byte count; 0 when missing or not a number.
long long announced_bytes(const std::optional<Text>& announced_length) {
    return announced_length ? std::max(0LL, std::atoll(announced_length->c_str())) : 0;
}

struct Body {
    std::string bytes;
    bool in_time = true;  // false when the deadline or a time-out ended the reads
};

// Only what has arrived is read, each read within what is left of the
// download's time.
Body read_body(HINTERNET connection, HINTERNET request, const std::optional<Text>& announced_length,
               win32::DownloadWatch& watch) {
    const DWORD chunk = win32_rules::read_chunk_size(announced_length);
    Body body;
    // A small body of announced size fits at once, with room for the last,
    // empty read; a large announcement is believed only as far as it comes.
    const long long announced = std::min(announced_bytes(announced_length), kLargestUpFrontBody);
    if (announced > 0) body.bytes.resize(static_cast<size_t>(announced) + chunk);
    size_t filled = 0;
    // A failure stops the reads; one that is the clock's marks the body.
    auto stopped = [&] {
        if (GetLastError() == ERROR_INTERNET_TIMEOUT || watch.over()) body.in_time = false;
    };
    for (;;) {
        DWORD available = 0;
        if (!watch.call({connection, request},
                        [&] { return InternetQueryDataAvailable(request, &available, 0, 0); })) {
            stopped();
            break;
        }
        if (available == 0) break;
        const DWORD wanted = std::min(chunk, available);
        if (body.bytes.size() < filled + wanted)
            body.bytes.resize(win32_rules::grown_capacity(body.bytes.size(), filled + wanted));
        DWORD read = 0;
        if (!watch.call({connection, request},
                        [&] { return InternetReadFile(request, body.bytes.data() + filled, wanted, &read); })) {
            stopped();
            break;
        }
        if (read == 0) break;
        filled += read;
    }
    body.bytes.resize(filled);
    return body;
}

// One download, redirects followed by hand so that they can be counted: a
// loop ends with the hops. Runs on the downloads' own thread.
HttpResponse fetch(HINTERNET internet, Text address, win32::DownloadWatch& watch) {
    bool secured = false;  // once on TLS, a redirect never leaves it
    for (int redirects = 0;; ++redirects) {
        const std::optional<Address> parts = crack(address);
        if (!parts) return {};
        // The connection stays open for the next download when the server
        // allows it: at a distance, each new one costs round trips for its
        // TCP and TLS handshakes.
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                      INTERNET_FLAG_KEEP_CONNECTION;
        if (parts->scheme == INTERNET_SCHEME_HTTPS) {
            flags |= INTERNET_FLAG_SECURE;
            secured = true;
        } else if (parts->scheme != INTERNET_SCHEME_HTTP || secured) {
            return {};
        }
        // No INTERNET_FLAG_IGNORE_CERT_CN_INVALID / _DATE_INVALID and no
        // SECURITY_FLAG_IGNORE_*: the region lists and the voice server address
        // decide where the game connects, so a certificate the system does not
        // trust must fail the download instead of being accepted silently.
        InternetHandle connection(InternetConnectW(internet, parts->host.c_str(), parts->port,
                                                   parts->user.empty() ? nullptr : parts->user.c_str(),
                                                   parts->password.empty() ? nullptr : parts->password.c_str(),
                                                   INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection.handle) return {};
        const wchar_t* accept_types[] = {L"Accept: */* \r\n", nullptr};
        InternetHandle request(HttpOpenRequestW(connection.handle, L"GET", parts->path.c_str(), L"HTTP/1.0", nullptr,
                                                accept_types, flags, 0));
        if (!request.handle) return {};
        static constexpr wchar_t kExtraHeaders[] = L"Accept: */*\r\n\r\n";
        if (!watch.call({connection.handle, request.handle}, [&] {
                return HttpSendRequestW(request.handle, kExtraHeaders,
                                        static_cast<DWORD>(std::size(kExtraHeaders) - 1), nullptr, 0);
            })) {
            return {};
        }
        HttpResponse response;
        response.status = status_code(request.handle);
        if (win32_rules::is_redirect(response.status)) {
            const std::optional<std::string> location = location_bytes(request.handle);
            if (location) {
                if (location->empty() || redirects == win32_rules::kMostRedirects || watch.over()) return {};
                address = redirected_address(address, *location);
                continue;
            }
        }
        watch.set_status(response.status);
        const std::optional<Text> announced = content_length(request.handle);
        // A length that cannot be read tells nothing of where the body ends.
        if (announced && announced->empty()) return HttpResponse{{}, response.status, false};
        Body body = read_body(connection.handle, request.handle, announced, watch);
        response.body = ByteBuffer(std::move(body.bytes));
        // A connection lost mid-body ends the reads as if the body were whole;
        // only a Content-Length or the clock tells that it was not.
        response.complete = body.in_time && response.body.size() >= announced_bytes(announced);
        return response;
    }
}

// Downloads wait for at most this long without a byte whatever their
// budget, as WinINet's defaults would have them; the watch cuts each call's
// bounds to its budget as well.
void set_default_time_outs(HINTERNET internet) {
    DWORD milliseconds = win32::kLongestCall;
    for (const DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(internet, option, &milliseconds, sizeof milliseconds);
}

// The downloads of one budget, taken while the window stays alive.
class Win32PendingDownloads : public PendingDownloads {
public:
    Win32PendingDownloads(Win32Host& host, ULONGLONG deadline, std::vector<win32::DownloadRun::Download> downloads)
        : host_(host), run_(deadline, std::move(downloads)) {}
    HttpResponse take() override {
        return run_.take([this](HANDLE event, ULONGLONG deadline) { return host_.wait_for(event, deadline); });
    }

private:
    Win32Host& host_;
    win32::DownloadRun run_;
};

}  // namespace

DownloadBudget Win32Host::download_budget() { return DownloadBudget{GetTickCount64() + download_time_limit_}; }

std::unique_ptr<PendingDownloads> Win32Host::start_http_gets(const TextArray& addresses,
                                                             const DownloadBudget& budget) {
    // Asked to close while a box of the handler was open: nothing more goes
    // out, and the program ends as the close asked.
    if (close_requested_) exit_program(0);
    if (!internet_) {
        internet_ = InternetOpenW(user_agent_.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (internet_) set_default_time_outs(static_cast<HINTERNET>(internet_));
    }
    std::vector<win32::DownloadRun::Download> downloads;
    for (const Text& address : addresses) {
        downloads.push_back([internet = static_cast<HINTERNET>(internet_), address](win32::DownloadWatch& watch) {
            if (!internet || address.empty()) return HttpResponse{{}, 0, true};
            return fetch(internet, address, watch);
        });
    }
    return std::make_unique<Win32PendingDownloads>(*this, budget.ends_at, std::move(downloads));
}

HttpResponse Win32Host::http_get(const Text& address, const DownloadBudget& budget) {
    return start_http_gets(TextArray{address}, budget)->take();
}

ByteBuffer Win32Host::convert_encoding(const ByteBuffer& bytes, const Text& from_set, const Text& to_set) {
    return iconv_convert(bytes, from_set, to_set);
}

void Win32Host::release_resources() {
    // A download thread still under way (one given up at its deadline, say)
    // may be inside a call on the session's handles, which closing the
    // session would pull from under it: the session is then left to the
    // process's end.
    if (internet_ && win32::DownloadRun::threads_under_way() == 0) {
        InternetCloseHandle(static_cast<HINTERNET>(internet_));
        internet_ = nullptr;
    }
    if (main_window_ && IsWindow(main_window_)) DestroyWindow(main_window_);
    main_window_ = nullptr;
}

}  // namespace qv
