#pragma once
// Small GET client for the package manager's own requests (version files, manifests, bundles
// loaded straight from the resource server): a few network threads, each with one libcurl easy
// handle kept for connection reuse. Certificates are always verified (CA file optional). The
// body is capped; its SHA-256 is computed as bytes arrive. A transfer ends at its time-out or
// when it stays under its low-speed limit. The completion runs on a network thread: callers hand
// it to the main thread themselves.

#include "platform/net/LowSpeedLimit.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace packages {

class RemoteFetcher {
public:
    struct Result {
        bool Ok = false;
        long HttpStatus = 0;
        std::string Error;  // "" when Ok; otherwise "GET <url> failed: <reason>"
        std::string Body;
        std::string Sha256;  // of Body
    };
    struct Request {
        std::string Url;
        int TimeoutSeconds = 60;
        size_t MaxBytes = 64u << 20;
        std::string CaFile;
        net::LowSpeedLimit LowSpeed;
    };

    explicit RemoteFetcher(int threadCount = 4);
    ~RemoteFetcher();
    RemoteFetcher(const RemoteFetcher&) = delete;
    RemoteFetcher& operator=(const RemoteFetcher&) = delete;

    void Fetch(Request request, std::function<void(Result)> done);
    // Ends the threads after their current transfer; queued requests are dropped.
    void Stop();

private:
    struct Job {
        Request request;
        std::function<void(Result)> done;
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

}  // namespace packages
