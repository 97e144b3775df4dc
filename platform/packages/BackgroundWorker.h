#pragma once
// Worker threads for the package manager's disk work (reading and hashing bundles, parsing
// manifests, checking the cache).
//
// A job is two closures. `work` runs on a worker thread and returns a base::Status or a
// base::Result<T>; it must not touch main-thread state, so it captures copies, or shared pointers
// to immutable data or to thread-safe objects (the cache). `done` runs on the main thread, inside
// the drain of the queue the worker was given, with work's outcome; it is the only part that may
// capture main-thread objects, and it is never run nor destroyed on a worker thread.
//
// Jobs run by priority (higher first), then in the order they were queued. Every job completes
// exactly once: Stop() lets running jobs finish and completes the queued ones, and any job queued
// after it, with a ShutDown error in the queue's next drain, so that the operations waiting on
// them end and what they hold is released.

#include "platform/base/MainThreadQueue.h"
#include "platform/base/Result.h"
#include "platform/base/Status.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace packages {

class BackgroundWorker {
public:
    // The text of the error a job abandoned by Stop() completes with (code ShutDown).
    static constexpr const char* SHUT_DOWN_TEXT = "the background worker shut down before the job ran";

    explicit BackgroundWorker(std::shared_ptr<base::MainThreadQueue> queue, int threadCount = 2)
        : _queue(std::move(queue)), _threadCount(threadCount < 1 ? 1 : threadCount) {}
    ~BackgroundWorker() { Stop(); }
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Queues a job (any thread). Threads start with the first job. `work` returns base::Status or
    // base::Result<T>; `done` takes that same type. A `work` that raises completes with an
    // Internal error naming what it raised.
    template <class Work, class Done>
    void Run(Work work, Done done, int priority = 0) {
        using R = std::invoke_result_t<Work&>;
        static_assert(std::is_constructible_v<R, base::Status>, "work returns base::Status or base::Result<T>");
        Queue(std::make_unique<Job<R>>(std::move(work), std::move(done)), priority);
    }
    // Any thread, but not from a job. Waits for the running jobs.
    void Stop();

private:
    struct JobBase {
        virtual ~JobBase() = default;
        // Worker thread.
        virtual void Execute(base::MainThreadQueue& queue) = 0;
        // The thread that stops the worker, or queues after the stop.
        virtual void Abandon(base::MainThreadQueue& queue) = 0;
    };
    template <class R>
    struct Job : JobBase {
        Job(std::function<R()> w, std::function<void(R)> d) : work(std::move(w)), done(std::move(d)) {}
        std::function<R()> work;
        std::function<void(R)> done;

        void Execute(base::MainThreadQueue& queue) override {
            R outcome = Outcome();
            // The worker-side captures go here, on the worker; `done` moves to the main thread.
            work = nullptr;
            Complete(queue, std::move(outcome));
        }
        void Abandon(base::MainThreadQueue& queue) override {
            work = nullptr;
            Complete(queue, base::Status::Error(base::StatusCode::ShutDown, SHUT_DOWN_TEXT));
        }
        R Outcome() {
            try {
                return work();
            } catch (const std::exception& e) {
                return base::Status::Error(base::StatusCode::Internal, std::string("a background job raised: ") + e.what());
            } catch (...) {
                return base::Status::Error(base::StatusCode::Internal, "a background job raised an unknown error");
            }
        }
        void Complete(base::MainThreadQueue& queue, R outcome) {
            // Shared so that the posted closure is copyable whatever R holds.
            auto completion = std::make_shared<std::pair<std::function<void(R)>, R>>(std::move(done), std::move(outcome));
            queue.Post([completion = std::move(completion)] { completion->first(std::move(completion->second)); });
        }
    };
    struct Queued {
        int priority;
        uint64_t seq;
        std::unique_ptr<JobBase> job;
        bool operator<(const Queued& o) const { return priority != o.priority ? priority < o.priority : seq > o.seq; }
    };
    void Queue(std::unique_ptr<JobBase> job, int priority);
    void RunThread();

    std::shared_ptr<base::MainThreadQueue> _queue;
    int _threadCount;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::priority_queue<Queued> _jobs;
    std::vector<std::thread> _threads;
    uint64_t _seq = 0;
    bool _stopping = false;
};

}  // namespace packages
