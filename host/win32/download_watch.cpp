#include "host/win32/download_watch.h"

#include <algorithm>
#include <memory>

namespace qv::win32 {
namespace {

// How long the waiting thread gives a download whose handles it has closed
// to end. On Windows the closed handles end it at once; a download thread
// still running after this is held in a call that Wine does not end.
constexpr DWORD kClosingGrace = 1000;

DWORD milliseconds_until(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

// Outlives whichever of the two threads lets go of it last.
struct Job {
    std::function<HttpResponse(DownloadWatch&)> download;
    DownloadWatch watch;
    HttpResponse result;
    ULONGLONG finished_at = 0;
    HANDLE done = nullptr;

    ~Job() {
        if (done) CloseHandle(done);
    }
};

DWORD WINAPI run_download(void* parameter) {
    const std::unique_ptr<std::shared_ptr<Job>> held(static_cast<std::shared_ptr<Job>*>(parameter));
    Job& job = **held;
    job.result = job.download(job.watch);
    job.finished_at = GetTickCount64();
    SetEvent(job.done);
    return 0;
}

}  // namespace

bool DownloadWatch::keep(HINTERNET handle) {
    if (!handle) return false;
    AcquireSRWLockExclusive(&lock_);
    const bool in_time = !expired_.load();
    if (in_time) kept_.push_back(handle);
    ReleaseSRWLockExclusive(&lock_);
    if (!in_time) InternetCloseHandle(handle);
    return in_time;
}

void DownloadWatch::close(HINTERNET handle) {
    AcquireSRWLockExclusive(&lock_);
    const auto found = std::find(kept_.begin(), kept_.end(), handle);
    const bool still_kept = found != kept_.end();
    if (still_kept) kept_.erase(found);
    ReleaseSRWLockExclusive(&lock_);
    if (still_kept) InternetCloseHandle(handle);
}

void DownloadWatch::expire() {
    AcquireSRWLockExclusive(&lock_);
    expired_.store(true);
    // Under the lock, so that the download's own close() cannot close a
    // handle a second time.
    for (auto handle = kept_.rbegin(); handle != kept_.rend(); ++handle) InternetCloseHandle(*handle);
    kept_.clear();
    ReleaseSRWLockExclusive(&lock_);
}

HttpResponse download_within(ULONGLONG deadline, std::function<HttpResponse(DownloadWatch&)> download) {
    auto job = std::make_shared<Job>();
    job->download = std::move(download);
    job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!job->done) return {};
    auto* for_thread = new std::shared_ptr<Job>(job);
    HANDLE thread = CreateThread(nullptr, 0, run_download, for_thread, 0, nullptr);
    if (!thread) {
        delete for_thread;
        return {};
    }
    CloseHandle(thread);

    // The result counts only when the download ended in time; one that the
    // clock ended itself gives the same failed download as the waiting.
    if (WaitForSingleObject(job->done, milliseconds_until(deadline)) == WAIT_OBJECT_0 && job->finished_at < deadline)
        return std::move(job->result);
    job->watch.expire();
    WaitForSingleObject(job->done, kClosingGrace);
    HttpResponse late;
    late.status = job->watch.status_.load();
    late.complete = false;
    return late;
}

}  // namespace qv::win32
