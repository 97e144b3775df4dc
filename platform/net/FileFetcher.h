#pragma once
// GETs whole bodies into memory for the package manager's own requests (version files,
// manifests, bundles loaded straight from the resource server): a few network threads, each with
// one libcurl easy handle kept for connection reuse, every request under the TransferPolicy. The
// body is capped; its SHA-256 is computed as bytes arrive. A transfer ends at its time-out or when
// it stays under its low-speed limit. The completion runs on a network thread: callers hand it to
// the main thread themselves.

#include "platform/base/Result.h"
#include "platform/base/Status.h"
#include "platform/net/LowSpeedLimit.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net {

class FileFetcher {
public:
    struct Request {
        std::string Url;
        int TimeoutSeconds = 60;
        size_t MaxBytes = 64u << 20;
        std::string CaFile;
        LowSpeedLimit LowSpeed;
    };
    // A body that arrived whole with a 2xx status.
    struct Body {
        long HttpStatus = 0;
        std::string Bytes;
        std::string Sha256;  // of Bytes, hex
    };
    // The error text is "GET <url> failed: <reason>".
    using Done = std::function<void(base::Result<Body>)>;

    explicit FileFetcher(int threadCount = 4);
    ~FileFetcher();
    FileFetcher(const FileFetcher&) = delete;
    FileFetcher& operator=(const FileFetcher&) = delete;

    // Queues the GET; `done` runs once, later, on a network thread. A request that cannot be sent
    // is refused here instead, and `done` never runs: an address that is not https:// ("GET
    // <url> failed: refused: not an https:// address"), or a fetcher that was stopped.
    base::Status Fetch(Request request, Done done);
    // Ends the threads after their current transfer (a running one is cut short); queued
    // requests are dropped without their `done`.
    void Stop();

private:
    struct Job {
        Request request;
        Done done;
    };
    void Run();

    int _threadCount;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<Job> _jobs;
    std::vector<std::thread> _threads;
    bool _stopping = false;
    std::atomic<bool> _abort{false};
};

}  // namespace net
