#pragma once
// Worker threads for the package manager's disk work (reading and hashing bundles, parsing
// manifests, checking the cache). Jobs run by priority (higher first), then in the order they
// were queued. A job must not touch main-thread state: it hands its result back through a
// MainThreadQueue. Stop() lets running jobs finish and drops the queued ones.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace packages {

class BackgroundWorker {
public:
    explicit BackgroundWorker(int threadCount = 2) : _threadCount(threadCount < 1 ? 1 : threadCount) {}
    ~BackgroundWorker() { Stop(); }
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Threads start with the first job.
    void Post(std::function<void()> job, int priority = 0);
    void Stop();

private:
    struct Job {
        int priority;
        uint64_t seq;
        std::function<void()> fn;
        bool operator<(const Job& o) const { return priority != o.priority ? priority < o.priority : seq > o.seq; }
    };
    void Run();

    int _threadCount;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::priority_queue<Job> _jobs;
    std::vector<std::thread> _threads;
    uint64_t _seq = 0;
    bool _stopping = false;
};

}  // namespace packages
