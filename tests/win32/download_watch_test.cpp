// The watch that keeps downloads within their time: downloads that end in
// time give their results in order; one that does not is given up at the
// deadline, whatever it is blocked in, and makes no call after it.
#include "host/win32/download_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace qv::win32 {
namespace {

bool plain_wait(HANDLE event, ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return WaitForSingleObject(event, now >= deadline ? 0 : static_cast<DWORD>(deadline - now)) == WAIT_OBJECT_0;
}

HttpResponse answer(const std::string& body) { return HttpResponse{ByteBuffer(body), 200, true}; }

// What a download thread that outlives its test still touches.
struct Record {
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    std::atomic<DWORD> refusal{0};
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Record() { CloseHandle(release); }
    void wait_finished() {
        for (int i = 0; i < 500 && !finished.load(); ++i) Sleep(10);
    }
};

TEST(DownloadRun, ResultsInTimeComeInTheirOrder) {
    auto order = std::make_shared<std::string>();
    DownloadRun run(GetTickCount64() + 10000, {[=](DownloadWatch&) {
                                                   *order += "a";
                                                   return answer("first");
                                               },
                                               [=](DownloadWatch&) {
                                                   *order += "b";
                                                   return answer("second");
                                               }});
    const HttpResponse first = run.take(plain_wait);
    const HttpResponse second = run.take(plain_wait);
    EXPECT_EQ(first.body.str(), "first");
    EXPECT_EQ(second.body.str(), "second");
    EXPECT_TRUE(first.complete && second.complete);
    EXPECT_EQ(*order, "ab");
    EXPECT_FALSE(run.take(plain_wait).complete) << "nothing was asked for a third";
}

// The first download's call returns only after the deadline, when the test
// lets it: the wait has given it up by then, the call after it is never
// made, and the second download never starts.
TEST(DownloadRun, ACallThatReturnsLateIsTheLastCall) {
    auto record = std::make_shared<Record>();
    DownloadRun run(GetTickCount64() + 300, {[record](DownloadWatch& watch) {
                                                  watch.set_status(200);
                                                  watch.call({}, [&] {
                                                      ++record->calls;
                                                      WaitForSingleObject(record->release, 60000);
                                                      return TRUE;
                                                  });
                                                  const bool made = watch.call({}, [&] {
                                                      ++record->calls;
                                                      return TRUE;
                                                  });
                                                  record->refusal.store(made ? 0 : GetLastError());
                                                  record->finished.store(true);
                                                  return answer("too late");
                                              },
                                              [record](DownloadWatch&) {
                                                  ++record->calls;
                                                  return answer("never");
                                              }});
    const HttpResponse late = run.take(plain_wait);
    EXPECT_FALSE(record->finished.load()) << "the wait waited for the download";
    EXPECT_EQ(late.status, 200) << "the status that had come";
    EXPECT_TRUE(late.body.empty());
    EXPECT_FALSE(late.complete);
    const HttpResponse never = run.take(plain_wait);
    EXPECT_EQ(never.status, 0);
    EXPECT_FALSE(never.complete);

    SetEvent(record->release);
    record->wait_finished();
    ASSERT_TRUE(record->finished.load());
    Sleep(100);  // time for a second download to start, if the run made one
    EXPECT_EQ(record->calls.load(), 1);
    EXPECT_EQ(record->refusal.load(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

// A run given up at its deadline is still under way while its thread is
// blocked in a call, so that the session its handles belong to is not
// closed under it; once the thread has ended, it is not.
TEST(DownloadRun, AGivenUpRunIsUnderWayUntilItsThreadEnds) {
    auto record = std::make_shared<Record>();
    DownloadRun run(GetTickCount64() + 100, {[record](DownloadWatch& watch) {
                                                  watch.call({}, [&] {
                                                      WaitForSingleObject(record->release, 60000);
                                                      return TRUE;
                                                  });
                                                  record->finished.store(true);
                                                  return answer("too late");
                                              }});
    EXPECT_FALSE(run.take(plain_wait).complete);
    // Runs that other tests gave up may still be under way too (on Wine a
    // blocked call can outlive its bounds), so this run's thread is told by
    // the difference it makes.
    const int while_blocked = DownloadRun::threads_under_way();
    EXPECT_GE(while_blocked, 1) << "a thread blocked in a call counts for nothing";
    SetEvent(record->release);
    record->wait_finished();
    for (int i = 0; i < 100 && DownloadRun::threads_under_way() >= while_blocked; ++i) Sleep(10);
    EXPECT_LT(DownloadRun::threads_under_way(), while_blocked) << "an ended thread still counts";
}

// Each call gets what is left of the time as its bounds, so that a call
// blocked in a silent server ends near the deadline by itself.
TEST(DownloadWatch, CutsTheBoundsOfItsHandlesToTheTimeLeft) {
    HINTERNET internet = InternetOpenW(L"download watch test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(internet, nullptr);
    // Nothing connects until a request is sent.
    HINTERNET connection =
        InternetConnectW(internet, L"localhost", INTERNET_DEFAULT_HTTP_PORT, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_NE(connection, nullptr);
    DownloadWatch watch(GetTickCount64() + 2000);
    DWORD receive = 0;
    EXPECT_TRUE(watch.call({connection}, [&] {
        DWORD size = sizeof receive;
        return InternetQueryOptionW(connection, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, &size);
    }));
    EXPECT_GT(receive, 0u);
    EXPECT_LE(receive, 2000u);
    watch.give_up();
    EXPECT_TRUE(watch.over());
    EXPECT_FALSE(watch.call({connection}, [] { return TRUE; }));
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
}

}  // namespace
}  // namespace qv::win32
