// The file fetcher against a real HTTPS server on 127.0.0.1: the reason a fetch failed (the
// status before the size cap), the low-speed limit, and the transfer policy: plain HTTP is
// refused unsent, certificates and host names are verified.

#include "platform/net/FileFetcher.h"
#include "platform/net/TransferPolicy.h"
#include "platform/net/WorkerPool.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using net::FileFetcher;
using testing_support::TestCa;
using testing_support::TestHttpsServer;

class FileFetcherTest : public ::testing::Test {
protected:
    void SetUp() override { _server.Start(); }

    FileFetcher::Request RequestFor(const std::string& url, size_t maxBytes = 4096) {
        FileFetcher::Request request;
        request.Url = url;
        request.MaxBytes = maxBytes;
        request.CaFile = TestCa::Shared().CaFile();
        return request;
    }

    base::Result<FileFetcher::Body> Fetch(FileFetcher::Request request) {
        std::promise<base::Result<FileFetcher::Body>> done;
        auto result = done.get_future();
        auto queued =
            _fetcher.Fetch(request, [&done](base::Result<FileFetcher::Body> r) { done.set_value(std::move(r)); });
        if (!queued.IsOk()) return queued;
        EXPECT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << request.Url;
        return result.get();
    }
    base::Result<FileFetcher::Body> Fetch(const std::string& path, size_t maxBytes, net::LowSpeedLimit lowSpeed = {}) {
        auto request = RequestFor(_server.BaseUrl() + path, maxBytes);
        request.LowSpeed = lowSpeed;
        return Fetch(request);
    }

    // Declared before the fetcher: the fetcher's threads end first.
    TestHttpsServer _server;
    FileFetcher _fetcher{1};
};

TEST_F(FileFetcherTest, ABodyArrivesWholeWithItsHash) {
    _server.Route("/v", [](const TestHttpsServer::Request&) {
        TestHttpsServer::Response r;
        r.ContentType = "text/plain";
        r.Body = "abc";
        return r;
    });
    auto r = Fetch("/v", 3);
    ASSERT_TRUE(r.IsOk()) << r.GetStatus().Text();
    EXPECT_EQ(r->HttpStatus, 200);
    EXPECT_EQ(r->Bytes, "abc");
    EXPECT_EQ(r->Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileFetcherTest, AFailedFetchNamesTheStatusBeforeTheSizeCap) {
    struct Case {
        int status;
        size_t bodyBytes;
        const char* reason;
    } cases[] = {
        {404, 5000, "HTTP/1.1 404 Not Found"},  // an error page larger than the file
        {503, 3, "HTTP/1.1 503 Service Unavailable"},
        {200, 5000, "the body exceeds 10 bytes"},
    };
    for (const auto& c : cases) {
        const std::string path = "/file-" + std::to_string(c.status) + "-" + std::to_string(c.bodyBytes);
        _server.Route(path, [c](const TestHttpsServer::Request&) {
            TestHttpsServer::Response r;
            r.Status = c.status;
            r.ContentType = "text/html";
            r.Body = std::string(c.bodyBytes, 'x');
            return r;
        });
        auto r = Fetch(path, 10);
        EXPECT_FALSE(r.IsOk()) << path;
        EXPECT_EQ(r.GetStatus().Text(), "GET " + _server.BaseUrl() + path + " failed: " + c.reason);
    }
}

TEST_F(FileFetcherTest, ABodyTrickledBelowTheLowSpeedLimitFailsLongBeforeTheTimeOut) {
    _server.Route("/trickle", [](const TestHttpsServer::Request&) {
        TestHttpsServer::Response r;
        r.Body = "1.0.0\n";
        r.TrickleBytesPerSecond = 2;
        return r;
    });
    auto start = std::chrono::steady_clock::now();
    auto r = Fetch("/trickle", 4096, {1024, 1});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(r.IsOk());
    EXPECT_NE(r.GetStatus().Text().find("too slow"), std::string::npos) << r.GetStatus().Text();
}

TEST_F(FileFetcherTest, AnAddressThatIsNotHttpsIsRefusedUnsentAndNamed) {
    _server.RouteJson("/x", 200, "{}");
    const std::string port = std::to_string(_server.Port());
    for (const std::string& url :
         {"http://127.0.0.1:" + port + "/x", "127.0.0.1:" + port + "/x", "HTTP://127.0.0.1:" + port + "/x"}) {
        bool called = false;
        auto queued = _fetcher.Fetch(RequestFor(url), [&called](base::Result<FileFetcher::Body>) { called = true; });
        EXPECT_FALSE(queued.IsOk()) << url;
        EXPECT_EQ(queued.Text(), "GET " + url + " failed: refused: not an https:// address");
        EXPECT_FALSE(called) << url;
    }
    // The scheme's letter case does not matter to the policy.
    auto upper = Fetch(RequestFor("HTTPS://127.0.0.1:" + port + "/x"));
    EXPECT_TRUE(upper.IsOk()) << upper.GetStatus().Text();
    EXPECT_EQ(_server.RequestCount(), 1u) << "only the https:// request reached the server";
}

TEST_F(FileFetcherTest, CertificatesAndHostNamesAreVerified) {
    TestHttpsServer wrongHost(TestCa::Shared().WrongHost());
    wrongHost.RouteJson("/x", 200, "{}");
    wrongHost.Start();
    auto mismatch = Fetch(RequestFor(wrongHost.BaseUrl() + "/x"));
    EXPECT_FALSE(mismatch.IsOk());
    EXPECT_EQ(wrongHost.RequestCount(), 0u);

    // Without the test CA the system's bundle does not trust the server.
    _server.RouteJson("/x", 200, "{}");
    auto untrusted = RequestFor(_server.BaseUrl() + "/x");
    untrusted.CaFile = "";
    EXPECT_FALSE(Fetch(untrusted).IsOk());
    EXPECT_EQ(_server.RequestCount(), 0u);
}

// One pool serves disk jobs and transfers: a transfer queued behind a busy job is not dropped
// when the pool stops, it ends with the shut-down error.
TEST_F(FileFetcherTest, ASharedPoolThatStopsEndsTheQueuedTransfersWithTheShutDownError) {
    _server.RouteJson("/x", 200, "{}");
    auto pool = std::make_shared<net::WorkerPool>(1);
    FileFetcher fetcher(pool);
    {
        std::promise<base::Result<FileFetcher::Body>> done;
        auto result = done.get_future();
        ASSERT_TRUE(fetcher
                        .Fetch(RequestFor(_server.BaseUrl() + "/x"),
                               [&done](base::Result<FileFetcher::Body> r) { done.set_value(std::move(r)); })
                        .IsOk());
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto r = result.get();
        EXPECT_TRUE(r.IsOk()) << r.GetStatus().Text();
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, released = false;
    pool->Post(
        [&](net::WorkerContext&) {
            std::unique_lock lock(mutex);
            entered = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        },
        [] {});
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return entered; });
    }
    std::vector<std::string> outcomes;
    const std::string url = _server.BaseUrl() + "/x";
    auto record = [&outcomes, &mutex](base::Result<FileFetcher::Body> r) {
        std::lock_guard lock(mutex);
        outcomes.push_back(r.IsOk() ? "ok"
                                    : r.GetStatus().Text() +
                                          (r.GetStatus().Code() == base::StatusCode::ShutDown ? " [ShutDown]" : ""));
    };
    ASSERT_TRUE(fetcher.Fetch(RequestFor(url), record).IsOk());
    std::thread stopper([&] { pool->Stop(); });
    // The stop abandons the queued transfer before it waits for the busy job.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (!outcomes.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
    stopper.join();
    ASSERT_TRUE(fetcher.Fetch(RequestFor(url), record).IsOk())
        << "a request after the stop is queued and ended at once";
    EXPECT_EQ(outcomes, (std::vector<std::string>{"GET " + url + " failed: shut down [ShutDown]",
                                                  "GET " + url + " failed: shut down [ShutDown]"}));
    EXPECT_EQ(_server.RequestCount(), 1u) << "nothing was sent after the busy job";
}

TEST(TransferPolicyTest, OnlyHttpsAddressesPass) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://127.0.0.1/res", true},
        {"HtTpS://host/x", true},
        {"http://127.0.0.1/res", false},
        {"ftp://host/x", false},
        {"127.0.0.1/res", false},
        {"https://", false},
        {"", false},
        {" https://host/x", false},
    };
    for (const auto& c : cases) {
        auto status = net::TransferPolicy::CheckUrl(c.url);
        EXPECT_EQ(status.IsOk(), c.ok) << '"' << c.url << '"';
        if (!c.ok) {
            EXPECT_EQ(status.Text(), "refused: not an https:// address") << c.url;
        }
    }
}

}  // namespace
