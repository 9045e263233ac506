// The watch that keeps a download within its time: a download that ends in
// time gives its result; one that does not is given up at the deadline,
// whatever it is blocked in, and its handles are closed.
#include "host/win32/download_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace qv::win32 {
namespace {

TEST(DownloadWithin, AResultInTimeIsHandedOver) {
    const HttpResponse response = download_within(GetTickCount64() + 10000, [](DownloadWatch&) {
        HttpResponse result;
        result.status = 200;
        result.body = ByteBuffer(std::string("on time"));
        return result;
    });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.str(), "on time");
    EXPECT_TRUE(response.complete);
}

// The download stays blocked until the test lets it go, after the wait has
// ended: a wait that waited for it would never end on its own.
TEST(DownloadWithin, ALateDownloadIsGivenUpAndItsHandlesClosed) {
    HINTERNET internet = InternetOpenA("download watch test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(internet, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto kept_in_time = std::make_shared<std::atomic<bool>>(false);
    auto kept_after_deadline = std::make_shared<std::atomic<int>>(-1);
    const HttpResponse response = download_within(GetTickCount64() + 300, [=](DownloadWatch& watch) {
        kept_in_time->store(watch.keep(internet));
        watch.set_status(200);
        WaitForSingleObject(release, 60000);
        // Too late for another handle: it is closed at once.
        HINTERNET another = InternetOpenA("late", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        kept_after_deadline->store(watch.keep(another) ? 1 : 0);
        finished->store(true);
        HttpResponse result;
        result.body = ByteBuffer(std::string("too late"));
        return result;
    });
    EXPECT_FALSE(finished->load()) << "the wait waited for the download";
    EXPECT_TRUE(kept_in_time->load());
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_FALSE(response.complete);
    // The deadline closed the handle the download had kept.
    DWORD type = 0;
    DWORD size = sizeof type;
    EXPECT_FALSE(InternetQueryOptionA(internet, INTERNET_OPTION_HANDLE_TYPE, &type, &size));

    SetEvent(release);
    for (int i = 0; i < 500 && !finished->load(); ++i) Sleep(10);
    EXPECT_TRUE(finished->load());
    EXPECT_EQ(kept_after_deadline->load(), 0);
    CloseHandle(release);
}

}  // namespace
}  // namespace qv::win32
