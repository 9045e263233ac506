#include "host/win32/download_watch.h"

#include <algorithm>

namespace qv::win32 {
namespace {

std::atomic<int> threads_running{0};

}  // namespace

DWORD DownloadWatch::time_left() const {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline_ ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline_ - now, MAXDWORD));
}

bool DownloadWatch::over() const { return given_up_.load() || time_left() == 0; }

bool DownloadWatch::call(std::initializer_list<HINTERNET> handles, const std::function<BOOL()>& blocking_call) {
    const DWORD left = given_up_.load() ? 0 : time_left();
    if (left == 0) {
        SetLastError(ERROR_INTERNET_TIMEOUT);
        return false;
    }
    // Wine takes the bounds from the connection handle and keeps those the
    // request was sent with; Windows takes them from the request handle.
    // Both get them, for whichever call comes.
    DWORD bound = std::min(kLongestCall, left);
    for (HINTERNET handle : handles)
        for (const DWORD option :
             {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
            InternetSetOptionW(handle, option, &bound, sizeof bound);
    return blocking_call() != FALSE;
}

struct DownloadRun::Shared {
    Shared(ULONGLONG ends_at, std::vector<Download> to_make)
        : watch(ends_at), downloads(std::move(to_make)), results(downloads.size()) {}
    ~Shared() {
        if (progress) CloseHandle(progress);
    }

    DownloadWatch watch;
    std::vector<Download> downloads;
    std::vector<HttpResponse> results;
    std::atomic<size_t> started{0};
    std::atomic<size_t> finished{0};  // results[0..finished) are final
    HANDLE progress = nullptr;        // set each time a result is final
};

DWORD WINAPI DownloadRun::make_downloads(void* shared) {
    const std::unique_ptr<std::shared_ptr<Shared>> held(static_cast<std::shared_ptr<Shared>*>(shared));
    Shared& run = **held;
    for (size_t i = 0; i < run.downloads.size(); ++i) {
        run.watch.set_status(0);
        run.started.store(i + 1);
        if (!run.watch.over()) run.results[i] = run.downloads[i](run.watch);
        // A result that came after the deadline counts for nothing.
        if (run.watch.over()) run.results[i] = HttpResponse{{}, run.results[i].status, false};
        run.finished.store(i + 1);
        SetEvent(run.progress);
    }
    threads_running.fetch_sub(1);
    return 0;
}

int DownloadRun::threads_under_way() { return threads_running.load(); }

DownloadRun::DownloadRun(ULONGLONG deadline, std::vector<Download> downloads)
    : shared_(std::make_shared<Shared>(deadline, std::move(downloads))) {
    shared_->progress = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!shared_->progress) {
        shared_->watch.give_up();
        return;
    }
    auto* for_thread = new std::shared_ptr<Shared>(shared_);
    // Counted before it starts, so that no moment finds it running uncounted.
    threads_running.fetch_add(1);
    HANDLE thread = CreateThread(nullptr, 0, make_downloads, for_thread, 0, nullptr);
    if (!thread) {
        threads_running.fetch_sub(1);
        delete for_thread;
        shared_->watch.give_up();
        return;
    }
    CloseHandle(thread);
}

HttpResponse DownloadRun::take(const Wait& wait) {
    Shared& run = *shared_;
    const size_t index = next_++;
    if (index >= run.results.size()) return {{}, 0, false};
    while (run.finished.load() <= index) {
        // Given up: nothing that comes later counts.
        if (run.watch.over() || !wait(run.progress, run.watch.deadline())) {
            if (run.finished.load() > index) break;
            run.watch.give_up();
            const bool under_way = run.started.load() == index + 1;
            return {{}, under_way ? run.watch.status() : 0, false};
        }
    }
    return std::move(run.results[index]);
}

}  // namespace qv::win32
