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

constexpr DWORD kTimeoutMilliseconds = 30000;
// What a Content-Length may make the body take before anything has arrived;
// beyond it, the body grows with what actually comes.
constexpr long long kLargestUpFrontBody = 4 << 20;

// A handle of the download, closed by the watch: by its own end or by the
// deadline, whichever comes first.
struct InternetHandle {
    win32::DownloadWatch& watch;
    HINTERNET handle;
    InternetHandle(win32::DownloadWatch& w, HINTERNET h) : watch(w), handle(w.keep(h) ? h : nullptr) {}
    ~InternetHandle() {
        if (handle) watch.close(handle);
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

// Wine's WinINet waits forever on a server that accepts and never answers;
// a bound ends the download's thread on one, where the watch could only give
// it up. Wine reads the send and receive bounds from the connection handle,
// Windows from the Internet one.
void set_time_outs(HINTERNET handle) {
    for (const DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        DWORD milliseconds = kTimeoutMilliseconds;
        InternetSetOptionW(handle, option, &milliseconds, sizeof milliseconds);
    }
}

std::optional<Text> content_length(HINTERNET request) {
    wchar_t value[64] = {};
    DWORD size = sizeof value - sizeof value[0];
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, value, &size, nullptr)) return std::nullopt;
    return win32::narrow(std::wstring_view(value, size / sizeof value[0]));
}

// The Location header of a redirect; nullopt when there is none. Sizes are
// in bytes both ways.
std::optional<std::wstring> location(HINTERNET request) {
    std::wstring value(2048, L'\0');
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, value.data(), &size, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        value.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, value.data(), &size, nullptr)) return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

// The address a Location names, taken relative to the address it came from;
// empty when the two do not combine.
Text redirected_address(const Text& from, const std::wstring& location) {
    const std::wstring base = win32::wide(from);
    std::wstring combined(base.size() + location.size() + 64, L'\0');
    DWORD length = static_cast<DWORD>(combined.size());
    if (!InternetCombineUrlW(base.c_str(), location.c_str(), combined.data(), &length, ICU_NO_ENCODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
        combined.assign(length + 1, L'\0');
        length = static_cast<DWORD>(combined.size());
        if (!InternetCombineUrlW(base.c_str(), location.c_str(), combined.data(), &length, ICU_NO_ENCODE)) return {};
    }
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

// The milliseconds left until the deadline, 0 when it has passed.
DWORD time_left(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, MAXDWORD));
}

struct Body {
    std::string bytes;
    bool in_time = true;  // false when the deadline or a time-out ended the reads
};

// Only what has arrived is read, and each wait is bounded by what is left of
// the download's time, so that the download's thread ends soon after the
// deadline by itself where it can. Wine keeps the receive time-out the
// connection had when the request was sent, so there a server that falls
// silent holds the thread for up to one time-out longer; the watch has given
// the download up at the deadline all the same.
Body read_body(HINTERNET request, const std::optional<Text>& announced_length, ULONGLONG deadline,
               const win32::DownloadWatch& watch) {
    const DWORD chunk = win32_rules::read_chunk_size(announced_length);
    Body body;
    // A small body of announced size fits at once, with room for the last,
    // empty read; a large announcement is believed only as far as it comes.
    const long long announced = std::min(announced_bytes(announced_length), kLargestUpFrontBody);
    if (announced > 0) body.bytes.resize(static_cast<size_t>(announced) + chunk);
    size_t filled = 0;
    for (;;) {
        const DWORD left = time_left(deadline);
        if (left == 0 || watch.expired()) {
            body.in_time = false;
            break;
        }
        DWORD wait = std::min(kTimeoutMilliseconds, left);
        InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
        // A failure stops the reads; one that is the clock's marks the body.
        auto failed = [&] {
            if (GetLastError() == ERROR_INTERNET_TIMEOUT || time_left(deadline) == 0) body.in_time = false;
        };
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
            failed();
            break;
        }
        if (available == 0) break;
        const DWORD wanted = std::min(chunk, available);
        if (body.bytes.size() < filled + wanted)
            body.bytes.resize(win32_rules::grown_capacity(body.bytes.size(), filled + wanted));
        DWORD read = 0;
        if (!InternetReadFile(request, body.bytes.data() + filled, wanted, &read)) {
            failed();
            break;
        }
        if (read == 0) break;
        filled += read;
    }
    body.bytes.resize(filled);
    return body;
}

// One download, redirects followed by hand so that they can be counted: a
// loop ends with the hops. Runs on the download's own thread.
HttpResponse fetch(HINTERNET internet, Text address, ULONGLONG deadline, win32::DownloadWatch& watch) {
    bool secured = false;  // once on TLS, a redirect never leaves it
    for (int redirects = 0;; ++redirects) {
        const std::optional<Address> parts = crack(address);
        if (!parts) return {};
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;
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
        if (watch.expired()) return {};
        InternetHandle connection(watch, InternetConnectW(internet, parts->host.c_str(), parts->port,
                                                          parts->user.empty() ? nullptr : parts->user.c_str(),
                                                          parts->password.empty() ? nullptr : parts->password.c_str(),
                                                          INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection.handle) return {};
        set_time_outs(connection.handle);
        const wchar_t* accept_types[] = {L"Accept: */* \r\n", nullptr};
        InternetHandle request(watch, HttpOpenRequestW(connection.handle, L"GET", parts->path.c_str(), L"HTTP/1.0",
                                                       nullptr, accept_types, flags, 0));
        if (!request.handle) return {};
        static constexpr wchar_t kExtraHeaders[] = L"Accept: */*\r\n\r\n";
        if (!HttpSendRequestW(request.handle, kExtraHeaders, static_cast<DWORD>(std::size(kExtraHeaders) - 1), nullptr,
                              0) ||
            watch.expired()) {
            return {};
        }
        HttpResponse response;
        response.status = status_code(request.handle);
        const std::optional<std::wstring> next =
            win32_rules::is_redirect(response.status) ? location(request.handle) : std::nullopt;
        if (next) {
            if (redirects == win32_rules::kMostRedirects) return {};
            address = redirected_address(address, *next);
            continue;
        }
        watch.set_status(response.status);
        const std::optional<Text> announced = content_length(request.handle);
        Body body = read_body(request.handle, announced, deadline, watch);
        response.body = ByteBuffer(std::move(body.bytes));
        // A connection lost mid-body ends the reads as if the body were whole;
        // only a Content-Length or the clock tells that it was not.
        response.complete = body.in_time && response.body.size() >= announced_bytes(announced);
        return response;
    }
}

}  // namespace

HttpResponse Win32Host::http_get(const Text& address) {
    if (address.empty()) return {};
    const ULONGLONG deadline = GetTickCount64() + download_time_limit_;
    if (!internet_) {
        internet_ = InternetOpenW(user_agent_.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (!internet_) return {};
        set_time_outs(static_cast<HINTERNET>(internet_));
    }
    return win32::download_within(deadline, [internet = static_cast<HINTERNET>(internet_), address,
                                             deadline](win32::DownloadWatch& watch) {
        return fetch(internet, address, deadline, watch);
    });
}

ByteBuffer Win32Host::convert_encoding(const ByteBuffer& bytes, const Text& from_set, const Text& to_set) {
    return iconv_convert(bytes, from_set, to_set);
}

void Win32Host::release_resources() {
    if (internet_) {
        InternetCloseHandle(static_cast<HINTERNET>(internet_));
        internet_ = nullptr;
    }
    if (main_window_ && IsWindow(main_window_)) DestroyWindow(main_window_);
    main_window_ = nullptr;
}

}  // namespace qv
