#pragma once
// GETs whole bodies into memory for the package manager's own requests (version files,
// manifests, bundles loaded straight from the resource server), on the threads of a WorkerPool,
// each with the libcurl handle its WorkerContext keeps for connection reuse, every request under
// the TransferPolicy. The body is capped; its SHA-256 is computed as bytes arrive. A transfer
// ends at its time-out or when it stays under its low-speed limit. The completion runs on a pool
// thread (or on the thread that stops the pool): callers hand it to the main thread themselves.

#include "platform/base/Result.h"
#include "platform/base/Status.h"
#include "platform/net/LowSpeedLimit.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace net {

class WorkerPool;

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

    // On a pool of its own with this many threads.
    explicit FileFetcher(int threadCount = 4);
    // On a pool shared with other work.
    explicit FileFetcher(std::shared_ptr<WorkerPool> pool);
    ~FileFetcher();
    FileFetcher(const FileFetcher&) = delete;
    FileFetcher& operator=(const FileFetcher&) = delete;

    // Queues the GET; `done` runs once, later, on a pool thread. An address that is not
    // https:// is refused here instead, and `done` never runs ("GET <url> failed: refused: not
    // an https:// address"). When the pool stops first, `done` gets a ShutDown error ("GET <url>
    // failed: shut down"), on the thread that stops it (or that queues after the stop).
    base::Status Fetch(Request request, Done done);
    // Stops the pool: a running transfer is cut short, queued ones end with the ShutDown error.
    void Stop();

private:
    std::shared_ptr<WorkerPool> _pool;
};

}  // namespace net
