#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/win32/platform_win.h"
#include "host/win32/win32_host.h"
#include "product/identity.h"
#include "tests/support/case_name.h"
#include "tests/win32/support.h"

namespace qv {
namespace {

using win32_testing::site_port;

std::string generated(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 256);
    return bytes;
}

class Http : public ::testing::Test {
protected:
    void SetUp() override {
        if (site_port("HTTP") == 0) FAIL() << "no site server: run these tests through ctest (tests/win32/run-win32-tests)";
    }
    static std::string http(const std::string& path) { return "http://localhost:" + std::to_string(site_port("HTTP")) + path; }
    static std::string https(const std::string& path) {
        return "https://localhost:" + std::to_string(site_port("HTTPS")) + path;
    }
    // Control requests are not recorded by the server, and it takes them on
    // its HTTPS listener only. Each test asks for paths of its own, so the
    // server's record tells the tests apart.
    static std::string control(const std::string& what) { return https("/__control/" + what); }
    HttpResponse http_get(const std::string& address) { return host.http_get(Text(address), host.download_budget()); }
    // What the server received for a path, heads as sent, in order.
    std::string heads_for(const std::string& path) {
        return http_get(control("requests?format=raw&path=" + path)).body.str();
    }
    // The connections the requests for a path came on, in order.
    std::vector<int> connections_for(const std::string& path) {
        std::vector<int> numbers;
        const std::string lines = http_get(control("requests?format=connections&path=" + path)).body.str();
        for (size_t at = 0; at < lines.size();) {
            const size_t end = lines.find('\n', at);
            numbers.push_back(std::atoi(lines.substr(at, end - at).c_str()));
            at = end == std::string::npos ? lines.size() : end + 1;
        }
        return numbers;
    }

    Win32Host host{program_identity()};
};

struct BodyCase {
    const char* name;
    bool secure;
    const char* path;
    int status;
    std::string body;
};

class HttpBodies : public Http, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HttpBodies, BodyWhateverTheStatus) {
    const BodyCase& c = GetParam();
    const HttpResponse response = http_get(c.secure ? https(c.path) : http(c.path));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body.size(), static_cast<int>(c.body.size()));
    EXPECT_TRUE(response.body.str() == c.body) << "the body differs";
    EXPECT_TRUE(response.complete);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpBodies,
    ::testing::Values(
        BodyCase{"plain", false, "/ok", 200, "plain body"}, BodyCase{"secure", true, "/ok", 200, "plain body"},
        BodyCase{"not_found_page", false, "/missing-page", 404, "<html><body>no such region list</body></html>"},
        BodyCase{"secure_not_found_page", true, "/missing-page", 404,
                 "<html><body>no such region list</body></html>"},
        BodyCase{"server_error_without_length", false, "/server-error", 500, "it broke"},
        BodyCase{"empty_body", false, "/empty", 200, ""},
        BodyCase{"delayed", false, "/slow", 200, "late but whole"},
        BodyCase{"five_mebibytes_with_length", false, "/big-sized", 200, generated(5242880)},
        BodyCase{"five_mebibytes_without_length", false, "/big-unsized", 200, generated(5242880)},
        BodyCase{"five_mebibytes_chunked", false, "/big-chunked", 200, generated(5242880)},
        BodyCase{"five_mebibytes_secure", true, "/big-sized", 200, generated(5242880)}),
    qv::testing::CaseName());

TEST_F(Http, FailuresGiveNothing) {
    const std::string unresolvable = "http://" + std::string(64, 'a') + ".test/";  // a label too long to resolve
    const std::string rows[] = {
        "",
        unresolvable,
        "http://localhost:" + std::to_string(win32_testing::closed_port()) + "/unreached",
        "https://localhost:" + std::to_string(site_port("UNTRUSTED")) + "/unreached",
        // The trusted certificate names localhost, not the address.
        "https://127.0.0.1:" + std::to_string(site_port("HTTPS")) + "/unreached",
        "ftp://localhost:" + std::to_string(site_port("HTTP")) + "/unreached",
        "not an address",
    };
    for (const std::string& address : rows) {
        const HttpResponse response = http_get(address);
        EXPECT_TRUE(response.body.empty()) << address;
        EXPECT_EQ(response.status, 0) << address;
    }
    // The TLS servers were reached, but no request went past the handshake.
    EXPECT_EQ(heads_for("/unreached"), "");
}

TEST_F(Http, RequestShapeOnTheWire) {
    ASSERT_EQ(http_get(http("/seen/shape?x=1")).body.str(), "shape");
    const std::string head = heads_for("/seen/shape");
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /seen/shape?x=1 HTTP/1.0");
    EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"), std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nHost: localhost:" + std::to_string(site_port("HTTP")) + "\r\n"), std::string::npos) << head;
    // Exactly one request, asking for any type.
    EXPECT_EQ(head.find("\r\n\r\n"), head.size() - 4) << head;
    const size_t accept = head.find("\r\nAccept: ");
    ASSERT_NE(accept, std::string::npos) << head;
    EXPECT_NE(head.substr(accept, head.find("\r\n", accept + 2) - accept).find("*/*"), std::string::npos) << head;
    // Past every cache: no conditional request.
    EXPECT_EQ(head.find("If-Modified-Since"), std::string::npos) << head;
}

TEST_F(Http, TheFragmentIsNeverSent) {
    ASSERT_EQ(http_get(http("/seen/fragment?q=1#part")).body.str(), "fragment");
    ASSERT_EQ(http_get(https("/seen/fragment#top")).body.str(), "fragment");
    const std::string heads = heads_for("/seen/fragment");
    EXPECT_EQ(heads.find('#'), std::string::npos) << heads;
    EXPECT_NE(heads.find("GET /seen/fragment?q=1 HTTP/1.0\r\n"), std::string::npos) << heads;
    EXPECT_NE(heads.find("GET /seen/fragment HTTP/1.0\r\n"), std::string::npos) << heads;
}

TEST_F(Http, EveryCallGoesToTheServerAgain) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(http_get(http("/seen/again")).body.str(), "again");
    const std::string heads = heads_for("/seen/again");
    size_t count = 0;
    for (size_t at = heads.find("GET "); at != std::string::npos; at = heads.find("GET ", at + 1)) ++count;
    EXPECT_EQ(count, 3u);
}

TEST_F(Http, ABodyCutShortIsMarkedIncomplete) {
    const HttpResponse response = http_get(http("/cut-short"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.str(), "0123456789");  // what came is still handed over
    EXPECT_FALSE(response.complete);
    EXPECT_FALSE(response.succeeded());
}

// What a server announces takes no memory until it arrives: 883 bytes
// under a Content-Length of 2,147,483,000 once took 2.1 GB.
TEST_F(Http, MemoryFollowsWhatArrivesNotWhatIsAnnounced) {
    ASSERT_EQ(http_get(http("/ok")).body.str(), "plain body");  // WinINet's own set-up is not measured
    PROCESS_MEMORY_COUNTERS before = {};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before));
    const HttpResponse response = http_get(http("/announces-two-gigabytes"));
    PROCESS_MEMORY_COUNTERS after = {};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after));
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.str() == generated(883)) << response.body.size() << " bytes";
    EXPECT_FALSE(response.complete);
    constexpr SIZE_T kBound = 64u << 20;
    EXPECT_LT(after.PeakWorkingSetSize - before.PeakWorkingSetSize, kBound) << "peak working set grew";
    EXPECT_LT(after.PeakPagefileUsage - before.PeakPagefileUsage, kBound) << "peak private bytes grew";
}

// A server that sends a byte a second passes every per-read time-out; the
// download's own time limit ends it all the same, as a failed download.
TEST_F(Http, ADownloadPastItsTimeLimitFails) {
    host.set_download_time_limit(3000);
    const HttpResponse response = http_get(http("/trickles"));
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.complete);
    EXPECT_FALSE(response.succeeded());
    const std::string whole = generated(90);  // a minute and a half at that pace
    EXPECT_LT(response.body.size(), static_cast<int>(whole.size()));
    EXPECT_TRUE(whole.starts_with(response.body.str())) << response.body.str();
}

// Costs the time-out's 30 seconds: a server that accepts and never answers
// must end in the empty result, not hang the tool.
TEST_F(Http, AServerThatNeverAnswersTimesOut) {
    const HttpResponse response = http_get(http("/never-answers"));
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.empty());
}

// Redirects are followed, to another scheme too, but never from TLS to
// plain HTTP, and no more than ten of them: a loop ends.
struct RedirectCase {
    const char* name;
    bool secure;
    const char* path;
    const char* body;  // nullptr: the download fails
    const char* requests_for;
    size_t requests;  // how many more the server saw for that path
    const char* wine_in_a_double_byte_code_page = nullptr;  // why Wine there cannot show it
};

class Redirects : public Http, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirects, FollowedWithinTheirBounds) {
    const RedirectCase& c = GetParam();
    CPINFO code_page = {};
    if (c.wine_in_a_double_byte_code_page && win32::running_on_wine() && GetCPInfo(CP_ACP, &code_page) &&
        code_page.MaxCharSize > 1)
        GTEST_SKIP() << c.wine_in_a_double_byte_code_page;
    // Cases share paths, so what counts is what this one adds to the record.
    auto requests_seen = [&] {
        const std::string heads = heads_for(c.requests_for);
        size_t count = 0;
        for (size_t at = heads.find("GET "); at != std::string::npos; at = heads.find("GET ", at + 1)) ++count;
        return count;
    };
    const size_t before = requests_seen();
    const HttpResponse response = http_get(c.secure ? https(c.path) : http(c.path));
    if (c.body) {
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body.str(), c.body);
    } else {
        EXPECT_EQ(response.status, 0);
        EXPECT_TRUE(response.body.empty()) << response.body.str();
    }
    EXPECT_EQ(requests_seen() - before, c.requests) << heads_for(c.requests_for);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Redirects,
    ::testing::Values(RedirectCase{"ten_hops_followed", false, "/hops/10", "end of the chain", "/hops/0", 1},
                      RedirectCase{"eleven_hops_fail", false, "/hops/11", nullptr, "/hops/0", 0},
                      RedirectCase{"a_loop_ends_after_ten_redirects", false, "/redirect-loop", nullptr,
                                   "/redirect-loop", 11},
                      RedirectCase{"plain_to_tls", false, "/to-https", "upgraded", "/seen/upgraded", 1},
                      RedirectCase{"tls_to_plain_refused", true, "/to-http", nullptr, "/seen/downgraded", 0},
                      // A server's raw UTF-8 names the file its percent-encoded form names.
                      // (The record is asked for the path as sent, its percent signs encoded.)
                      RedirectCase{"raw_utf8_location", false, "/redirect-raw-utf8", "named in UTF-8",
                                   "/%25E5%2588%2597%25E8%25A1%25A8.json", 1},
                      RedirectCase{"raw_utf8_location_of_odd_length", false, "/redirect-raw-utf8-odd",
                                   "named in UTF-8, three bytes", "/%25E4%25B8%25AD.json", 1,
                                   "Wine's WinINet keeps a header's bytes as the ANSI code page reads them, and "
                                   "a double-byte one alters bytes that are not whole characters there (the "
                                   "three bytes of U+4E2D before a '.'); Windows' keeps them as they came. The "
                                   "encoding is checked natively (LocationAddress.raw_utf8_of_odd_length)"},
                      // Longer than any address WinINet takes: refused, the same way each time.
                      RedirectCase{"location_of_6000_characters", false, "/redirect-6000", nullptr, "/far/", 0},
                      RedirectCase{"location_of_100000_characters", false, "/redirect-100000", nullptr, "/far/", 0}),
    qv::testing::CaseName());

// Servers that hold a download without end, each against a limit of 3 s:
// a TLS handshake that never starts, a head that never ends, a chunked body
// that stops half-way. Each ends as a failed download, long before any of
// WinINet's own 30-second time-outs could have ended it.
TEST_F(Http, EveryWaitEndsAtTheDownloadsTimeLimit) {
    constexpr DWORD kLimit = 3000;
    constexpr ULONGLONG kWellBeforeAnyTimeOut = 20000;
    host.set_download_time_limit(kLimit);
    const std::string rows[] = {
        "https://localhost:" + std::to_string(site_port("SILENT")) + "/never-a-handshake",
        http("/endless-headers"),
        http("/chunked-cut-by-stall"),
    };
    for (const std::string& address : rows) {
        const ULONGLONG start = GetTickCount64();
        const HttpResponse response = http_get(address);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_TRUE(response.body.empty()) << address << ": " << response.body.str();
        EXPECT_FALSE(response.complete) << address;
        EXPECT_FALSE(response.succeeded()) << address;
        EXPECT_GE(took, kLimit) << address << " ended before its time was up: not the case under test";
        EXPECT_LT(took, kWellBeforeAnyTimeOut) << address << " held the download past its time limit";
    }
}

// Every download asks to keep its connection, and the next one takes it
// while the server keeps it: at a distance each new one costs handshakes.
TEST_F(Http, DownloadsGoOverOneKeptConnection) {
    for (const char* path : {"/seen/kept", "/ok", "/seen/kept"}) ASSERT_EQ(http_get(https(path)).status, 200) << path;
    const std::string heads = heads_for("/seen/kept");
    EXPECT_NE(heads.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos) << heads;
    const std::vector<int> kept = connections_for("/seen/kept");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], kept[1]);
    EXPECT_EQ(connections_for("/ok").back(), kept[0]);
}

// A download given up at its deadline takes its connection with it: the
// next download never reads what the server still sends on it.
TEST_F(Http, AnAbandonedDownloadsConnectionIsNeverReused) {
    host.set_download_time_limit(1500);
    const HttpResponse abandoned = http_get(https("/trickles"));
    EXPECT_FALSE(abandoned.succeeded());
    host.set_download_time_limit(60000);
    ASSERT_EQ(http_get(https("/seen/after-abandon")).body.str(), "after");
    EXPECT_NE(connections_for("/seen/after-abandon").back(), connections_for("/trickles").back());
}

// A chunked body whose connection drops half-way gives what came, as whole
// as far as HTTP can tell: only the list's own shape shows the cut.
TEST_F(Http, AChunkedBodyCutByACloseGivesWhatCame) {
    const HttpResponse response = http_get(http("/chunked-cut-by-close"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.str(), std::string("{\"Regions\":[{\"Name\":\"A\"},{\"Nam"));
}

}  // namespace
}  // namespace qv
