/*
 * Sends every registered HTTP method through one catch-all handler, Impl::Serve, which records the
 * request, picks the test's handler and turns its Response into a plain, broken, trickled or huge
 * answer. Library threads and the test's thread share Impl: one mutex guards the routes, the
 * record and the counters, and the streamed byte count is atomic. Start binds the port before
 * launching the listening thread. Stop first wakes the delayed answers, then ends the listener and
 * joins its thread.
 */
#include "tests/support/TestHttpsServer.h"

#include "tests/support/Poll.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace testing_support {
namespace {

std::string Lower(std::string text) {
    // Taking unsigned char matters: std::tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

struct TestHttpsServer::Impl {
    explicit Impl(const TestCa::Issued& certificate)
        : server(certificate.CertFile.c_str(), certificate.KeyFile.c_str()) {}

    httplib::SSLServer server;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    // Set by Stop and never cleared; the timed waits on `stopped` use it as their predicate, so a
    // spurious wake-up does not cut a delay short.
    bool stopping = false;
    std::map<std::string, Handler> routes;
    std::map<std::string, Handler> prefixRoutes;
    std::vector<Request> requests;
    size_t running = 0;
    size_t maxRunning = 0;
    std::atomic<size_t> streamedBytes{0};

    // Counts a handler as running for its scope.
    struct Running {
        Impl& impl;
        explicit Running(Impl& i) : impl(i) {
            std::lock_guard lock(impl.mutex);
            // Increments first, so the new handler counts itself: with one already running, the
            // peak becomes at least 2.
            impl.maxRunning = std::max(impl.maxRunning, ++impl.running);
        }
        ~Running() {
            std::lock_guard lock(impl.mutex);
            --impl.running;
        }
    };

    void Serve(const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.Method = in.method;
        request.Path = in.path;
        request.Body = in.body;
        request.RemotePort = in.remote_port;
        for (const auto& [name, value] : in.headers) request.Headers.emplace(Lower(name), value);

        // Counted from before the route lookup until Serve returns, so a delay and a 404 count
        // too, but the streaming of a body does not: the library calls content providers after
        // Serve.
        Running running(*this);
        Handler handler;
        {
            // The handler is copied under the lock and called outside it, so handlers can overlap,
            // and one may call Route or Requests without deadlock. The request is recorded first,
            // even if no route matches.
            std::lock_guard lock(mutex);
            requests.push_back(request);
            if (auto it = routes.find(in.path); it != routes.end()) {
                handler = it->second;
            } else {
                // For "/res/a/x" with prefixes "/res/" and "/res/a/", the second wins with 7
                // characters against 5. An empty prefix never matches, since its size must exceed
                // 0.
                size_t longest = 0;
                for (const auto& [prefix, h] : prefixRoutes)
                    if (prefix.size() > longest && in.path.rfind(prefix, 0) == 0) {
                        handler = h;
                        longest = prefix.size();
                    }
            }
        }
        if (!handler) {
            out.status = 404;
            return;
        }
        Response answer = handler(request);
        if (answer.DelaySeconds > 0) {
            std::unique_lock lock(mutex);
            // The wait releases the mutex, so other requests go on during the delay.
            stopped.wait_for(lock, std::chrono::duration<double>(answer.DelaySeconds), [&] { return stopping; });
        }
        out.status = answer.Status;
        for (const auto& [name, value] : answer.Headers) out.set_header(name, value);
        if (answer.CloseMidAnswer) {
            // Announcing at least 1024 bytes leaves the client short even when Body is empty; the
            // provider's false makes the library drop the connection.
            size_t announced = std::max<size_t>(answer.Body.size(), 1024);
            out.set_content_provider(announced, answer.ContentType,
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        } else if (answer.TrickleBytesPerSecond > 0) {
            // The provider runs after Serve has returned and `answer` is gone, so the body is kept
            // alive by shared ownership.
            auto body = std::make_shared<std::string>(answer.Body);
            // A rate of 20 gives a pause of 0.05 s before each byte.
            const auto pause = std::chrono::duration<double>(1.0 / answer.TrickleBytesPerSecond);
            out.set_content_provider(body->size(), answer.ContentType,
                                     [this, body, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                         std::unique_lock lock(mutex);
                                         if (stopped.wait_for(lock, pause, [&] { return stopping; })) return false;
                                         // Unlocked before writing, so a client that reads slowly
                                         // cannot block every other user of the mutex.
                                         lock.unlock();
                                         return sink.write(body->data() + offset, 1);
                                     });
        } else if (answer.HugeBodyBytes > 0) {
            size_t total = answer.HugeBodyBytes;
            auto chunk = std::make_shared<std::string>(64 * 1024, ' ');
            auto* streamed = &streamedBytes;
            // Sends at most 64 KiB per call and counts the bytes only after a successful write; a
            // false result ends the stream.
            auto write = [chunk, streamed](httplib::DataSink& sink, size_t length) {
                length = std::min(length, chunk->size());
                if (!sink.write(chunk->data(), length)) return false;
                *streamed += length;
                return true;
            };
            if (answer.AnnounceLength) {
                out.set_content_provider(total, answer.ContentType,
                                         [write](size_t, size_t length, httplib::DataSink& sink) {
                                             return write(sink, length);
                                         });
            } else {
                // The offset is what has been sent so far. For a total of 100000 the calls send
                // 65536 and 34464 bytes, then the offset reaches the total and done() writes the
                // closing chunk.
                out.set_chunked_content_provider(answer.ContentType,
                                                 [write, total](size_t offset, httplib::DataSink& sink) {
                                                     if (offset >= total) {
                                                         sink.done();
                                                         return true;
                                                     }
                                                     return write(sink, total - offset);
                                                 });
            }
        } else {
            out.set_content(answer.Body, answer.ContentType);
        }
    }
};

std::optional<std::string> TestHttpsServer::Request::Header(const std::string& name) const {
    auto it = Headers.find(Lower(name));
    if (it == Headers.end()) return std::nullopt;
    return it->second;
}

TestHttpsServer::TestHttpsServer() : TestHttpsServer(TestCa::Shared().Server()) {}

TestHttpsServer::TestHttpsServer(const TestCa::Issued& certificate) : _impl(std::make_unique<Impl>(certificate)) {
    if (!_impl->server.is_valid()) throw std::runtime_error("TestHttpsServer: bad certificate " + certificate.CertFile);
    // Captures the Impl, whose heap address stays fixed. The library's patterns never change after
    // this; Serve looks up the test's routes per request, which is why they can be added while
    // running.
    auto serve = [impl = _impl.get()](const httplib::Request& in, httplib::Response& out) { impl->Serve(in, out); };
    _impl->server.Get(".*", serve);
    _impl->server.Post(".*", serve);
    _impl->server.Put(".*", serve);
    _impl->server.Delete(".*", serve);
    // Short keep-alive, so that Stop does not wait long for idle client connections.
    _impl->server.set_keep_alive_timeout(1);
}

TestHttpsServer::~TestHttpsServer() { Stop(); }

void TestHttpsServer::Route(const std::string& path, Handler handler) {
    std::lock_guard lock(_impl->mutex);
    _impl->routes[path] = std::move(handler);
}

void TestHttpsServer::RoutePrefix(const std::string& prefix, Handler handler) {
    std::lock_guard lock(_impl->mutex);
    _impl->prefixRoutes[prefix] = std::move(handler);
}

void TestHttpsServer::RouteJson(const std::string& path, int status, std::string body) {
    Route(path, [status, body](const Request&) {
        Response r;
        r.Status = status;
        r.Body = body;
        return r;
    });
}

// Does nothing while a listening thread exists. Binding happens on the caller's thread, so _port
// is known before any request, whereas listen_after_bind blocks its thread until the server stops.
void TestHttpsServer::Start() {
    if (_impl->thread.joinable()) return;
    _port = _impl->server.bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("TestHttpsServer: cannot bind 127.0.0.1");
    _impl->thread = std::thread([impl = _impl.get()] { impl->server.listen_after_bind(); });
    if (!PollUntil([&] { return _impl->server.is_running(); }, 5))
        throw std::runtime_error("TestHttpsServer: server did not start");
}

// The order matters: joining waits for requests in progress, so sleeping handlers must be woken
// first. The lock is released before the join because those handlers need the mutex to finish. A
// second call finds nothing to join, so the destructor may follow an explicit Stop.
void TestHttpsServer::Stop() {
    {
        std::lock_guard lock(_impl->mutex);
        _impl->stopping = true;
    }
    _impl->stopped.notify_all();
    _impl->server.stop();
    if (_impl->thread.joinable()) _impl->thread.join();
}

std::string TestHttpsServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(_port); }

// Returns a copy made under the lock, so the caller can walk it while requests still arrive.
std::vector<TestHttpsServer::Request> TestHttpsServer::Requests() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->requests;
}

size_t TestHttpsServer::RequestCount() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->requests.size();
}

size_t TestHttpsServer::MaxConcurrentRequests() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->maxRunning;
}

size_t TestHttpsServer::StreamedBodyBytes() const { return _impl->streamedBytes.load(); }

}  // namespace testing_support
