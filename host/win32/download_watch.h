// Keeps a download within its time, whatever the server does: connecting, a
// TLS handshake that never starts, headers sent a line at a time without
// end, the body. The download runs on a thread of its own while the calling
// thread waits for it; at the deadline the waiting thread closes the
// download's WinINet handles, which on Windows ends a call blocked in them,
// and goes on with a failed download. Wine's WinINet does not end a blocked
// call when its handle is closed, so there the download's thread is left
// behind, to end when its connection does. The calling thread stays the
// only one that touches a window.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <functional>
#include <vector>

#include "host/host.h"

namespace qv::win32 {

// What the download's thread and the waiting thread share.
class DownloadWatch {
public:
    // Takes a handle of the download into the watch, to be closed by close()
    // or at the deadline. False, with the handle closed, when the deadline
    // has passed already; false for a null handle.
    bool keep(HINTERNET handle);
    // Closes a kept handle unless the deadline has closed it already.
    void close(HINTERNET handle);
    // True once the deadline has passed. The download makes no further call
    // on its handles then: their values may soon name another download's.
    bool expired() const { return expired_.load(); }
    // The response's status, which a late download still reports.
    void set_status(int status) { status_.store(status); }

private:
    friend HttpResponse download_within(ULONGLONG deadline, std::function<HttpResponse(DownloadWatch&)> download);
    void expire();

    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<HINTERNET> kept_;  // in the order taken, so that children close before their parents
    std::atomic<bool> expired_{false};
    std::atomic<int> status_{0};
};

// Runs `download` on a thread of its own and returns its result when it
// ends before `deadline` (a GetTickCount64 count). Otherwise the result is a
// failed download: no body, not complete, the status if one had come.
HttpResponse download_within(ULONGLONG deadline, std::function<HttpResponse(DownloadWatch&)> download);

}  // namespace qv::win32
