#pragma once
// Threads for blocking work off the main thread: the package manager's disk jobs (reading,
// hashing, checking the cache) and the file fetcher's transfers share them. Each thread keeps a
// WorkerContext (its libcurl handle, for connection reuse) from job to job.
//
// Jobs run by priority (higher first), then in the order they were posted; threads start with
// the first job. Every job ends exactly once: it runs on a pool thread, or, when the pool stops
// before it ran (or it is posted after the stop), its `abandon` runs instead, on the thread that
// stops the pool (or posts), so that whoever waits on it learns the pool shut down.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace net {

class WorkerContext;

class WorkerPool {
public:
    using Run = std::function<void(WorkerContext&)>;
    using Abandon = std::function<void()>;

    explicit WorkerPool(int threadCount) : _threadCount(threadCount < 1 ? 1 : threadCount) {}
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread. `run` must not raise. Both closures are destroyed on the thread that ran the
    // one that was called.
    void Post(Run run, Abandon abandon, int priority = 0);
    // Any thread, but not from a job. Abandons the queued jobs in queue order, tells the running
    // ones to stop (Stopping()), and waits for them. Later posts are abandoned at once.
    void Stop();

private:
    struct Queued {
        int priority;
        uint64_t seq;
        // Held by pointer: the queue's top is const, and a job leaves it by a move.
        std::unique_ptr<std::pair<Run, Abandon>> job;
        bool operator<(const Queued& o) const { return priority != o.priority ? priority < o.priority : seq > o.seq; }
    };
    void RunThread();

    int _threadCount;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::priority_queue<Queued> _jobs;
    std::vector<std::thread> _threads;
    uint64_t _seq = 0;
    bool _stopped = false;
    std::atomic<bool> _stopping{false};
};

}  // namespace net
