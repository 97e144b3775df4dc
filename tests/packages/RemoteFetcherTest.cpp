// The package manager's own GET client against a real HTTPS server on 127.0.0.1: the reason a
// fetch failed (the status before the size cap) and the low-speed limit.

#include "platform/packages/RemoteFetcher.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using packages::RemoteFetcher;
using testing_support::TestHttpsServer;

// Runs single GET requests against an HTTPS server started anew for each test and checks the error
// text of those that fail. A test first registers a handler under a path, then calls Fetch(),
// which trusts the test CA, hands the request to the fetcher and turns its callback into a plain
// return value through a promise.
class RemoteFetcherTest : public ::testing::Test {
protected:
    void SetUp() override { _server.Start(); }

    RemoteFetcher::Result Fetch(const std::string& path, size_t maxBytes, net::LowSpeedLimit lowSpeed = {}) {
        RemoteFetcher::Request request;
        request.Url = _server.BaseUrl() + path;
        request.MaxBytes = maxBytes;
        request.CaFile = testing_support::TestCa::Shared().CaFile();
        request.LowSpeed = lowSpeed;
        std::promise<RemoteFetcher::Result> done;
        auto result = done.get_future();
        _fetcher.Fetch(request, [&done](RemoteFetcher::Result r) { done.set_value(std::move(r)); });
        // The expectation only records that the answer is late and names the path; the test goes
        // on to get().
        EXPECT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << path;
        // get() blocks until the callback has delivered its result, so the promise it captured by
        // reference is still in scope when it is called.
        return result.get();
    }

    // Declared before the fetcher: the fetcher's threads end first.
    TestHttpsServer _server;
    RemoteFetcher _fetcher{1};
};

TEST_F(RemoteFetcherTest, AFailedFetchNamesTheStatusBeforeTheSizeCap) {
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
        // The case is captured by value, so the handler does not depend on the loop variable.
        _server.Route(path, [c](const TestHttpsServer::Request&) {
            TestHttpsServer::Response r;
            r.Status = c.status;
            r.ContentType = "text/html";
            r.Body = std::string(c.bodyBytes, 'x');
            return r;
        });
        // With a cap of 10 bytes the 5000-byte 404 breaks both rules and must report its status;
        // the 3-byte 503 breaks only one, and the 200 can fail only by size.
        auto r = Fetch(path, 10);
        EXPECT_FALSE(r.Ok) << path;
        EXPECT_EQ(r.Error, "GET " + _server.BaseUrl() + path + " failed: " + c.reason);
    }
}

TEST_F(RemoteFetcherTest, ABodyTrickledBelowTheLowSpeedLimitFailsLongBeforeTheTimeOut) {
    _server.Route("/trickle", [](const TestHttpsServer::Request&) {
        TestHttpsServer::Response r;
        r.Body = "1.0.0\n";
        r.TrickleBytesPerSecond = 2;
        return r;
    });
    auto start = std::chrono::steady_clock::now();
    auto r = Fetch("/trickle", 4096, {1024, 1});
    // Six bytes at 2 per second take about 3 seconds, so an earlier end means that the limit
    // stopped the transfer. The cap of 4096 bytes cannot be the cause.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("too slow"), std::string::npos) << r.Error;
}

}  // namespace
