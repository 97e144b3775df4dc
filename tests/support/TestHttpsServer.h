#pragma once
// A scripted HTTPS server on 127.0.0.1 for tests: an ephemeral port, one handler per path set by
// the test, and a record of every request it received. A handler can answer with a status and a
// body, answer late, break the connection in the middle of the answer, or stream a huge body.
// Handlers run on the server's own threads; the record is safe to read from the test's thread.

#include "tests/support/TestCa.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class TestHttpsServer {
public:
    struct Request {
        std::string Method;
        std::string Path;
        std::multimap<std::string, std::string> Headers;  // names in lower case
        std::string Body;
        int RemotePort = 0;  // the client's port: equal ports mean a reused connection

        // The first header of that name (any letter case), or none.
        std::optional<std::string> Header(const std::string& name) const;
    };

    struct Response {
        int Status = 200;
        std::string Body;
        std::string ContentType = "application/json";
        std::multimap<std::string, std::string> Headers;
        // Waits this long before answering (cut short when the server stops).
        double DelaySeconds = 0;
        // Sends the headers with a Content-Length, then closes the connection without the body.
        bool CloseMidAnswer = false;
        // When not 0, the body is this many filler bytes, streamed; chunked (no Content-Length)
        // unless AnnounceLength is set.
        size_t HugeBodyBytes = 0;
        bool AnnounceLength = false;
        // When not 0, Body is sent (with its Content-Length) one byte at a time at about this
        // many bytes a second: a server that trickles.
        double TrickleBytesPerSecond = 0;
    };

    using Handler = std::function<Response(const Request& request)>;

    // Serves with the given certificate; the default is TestCa::Shared().Server().
    TestHttpsServer();
    explicit TestHttpsServer(const TestCa::Issued& certificate);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    // Any method on that exact path. May be called before or after Start.
    void Route(const std::string& path, Handler handler);
    // Any method on a path under `prefix` (e.g. "/res/") that has no exact route; the longest
    // matching prefix wins.
    void RoutePrefix(const std::string& prefix, Handler handler);
    // Shorthand: always this status and body.
    void RouteJson(const std::string& path, int status, std::string body);

    // Binds 127.0.0.1 on an ephemeral port and waits until the server accepts connections.
    void Start();
    void Stop();

    int Port() const { return _port; }
    std::string BaseUrl() const;  // "https://127.0.0.1:<port>"

    std::vector<Request> Requests() const;
    size_t RequestCount() const;
    // The most requests whose handlers ran at the same time (a handler's DelaySeconds included).
    size_t MaxConcurrentRequests() const;
    // Bytes of streamed bodies (HugeBodyBytes) that the server could send before the client
    // stopped reading.
    size_t StreamedBodyBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
    int _port = 0;
};

}  // namespace testing_support
