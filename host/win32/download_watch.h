// Keeps downloads within their time, whatever the server does: connecting, a
// TLS handshake that never starts, headers sent a line at a time without
// end, the body. The downloads run on a thread of their own, one after the
// other, while the window's thread waits for them and goes on with failed
// downloads at the deadline.
//
// Every blocking WinINet call of a download goes through its watch, which
// owns the deadline: a call is refused once the deadline has passed or the
// waiting side has given up, and each call's time-outs are first cut to the
// time left, so that it ends near the deadline by itself. The download's
// thread alone opens and closes its handles. No other thread closes one
// under it, so a handle value cannot come to name another download's handle
// while the thread still holds it, as it could if the waiting side closed it
// (WinINet hands out freed values again, and Wine's does not end a blocked
// call when its handle is closed anyway). A blocking call that outlasts the
// deadline is followed by no other: the thread reads no more than what the
// answer already holds (its status and headers), closes its own handles
// and ends. A request closed before its body was read whole takes its
// connection with it; WinINet keeps only a connection whose answer was read
// to the end.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "host/host.h"

namespace qv::win32 {

// A blocking call's own bound when much time is left: what a server may stay
// silent before the call gives up, as WinINet's defaults would have it.
inline constexpr DWORD kLongestCall = 30000;

class DownloadWatch {
public:
    explicit DownloadWatch(ULONGLONG deadline) : deadline_(deadline) {}

    // Makes one blocking call on the download's handles, with the time-outs
    // of `handles` cut to the time left. False without making it, with
    // ERROR_INTERNET_TIMEOUT as the last error, once the time is over.
    bool call(std::initializer_list<HINTERNET> handles, const std::function<BOOL()>& blocking_call);
    // The deadline has passed, or the waiting side has given the downloads up.
    bool over() const;
    ULONGLONG deadline() const { return deadline_; }
    void give_up() { given_up_.store(true); }
    // The status of the download under way, which a late download still reports.
    void set_status(int status) { status_.store(status); }
    int status() const { return status_.load(); }

private:
    DWORD time_left() const;

    const ULONGLONG deadline_;
    std::atomic<bool> given_up_{false};
    std::atomic<int> status_{0};
};

// Downloads made one after the other on a thread of their own, all within
// one deadline (a GetTickCount64 count), and taken in their order.
class DownloadRun {
public:
    using Download = std::function<HttpResponse(DownloadWatch&)>;
    // Waits for `event` until the deadline; false when the deadline came first.
    using Wait = std::function<bool(HANDLE event, ULONGLONG deadline)>;

    DownloadRun(ULONGLONG deadline, std::vector<Download> downloads);
    // The next download's result once it has come in time; at the deadline,
    // or when no thread could be made, a failed download (no body, not
    // complete, the status if one had come), and every later one as well.
    HttpResponse take(const Wait& wait);
    // How many runs' threads are still under way, abandoned ones included:
    // their handles are children of the WinINet session, which may not be
    // closed under them.
    static int threads_under_way();

private:
    struct Shared;
    static DWORD WINAPI make_downloads(void* shared);

    std::shared_ptr<Shared> shared_;
    size_t next_ = 0;
};

}  // namespace qv::win32
