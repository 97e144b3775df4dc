#pragma once
// The package manager's disk jobs (reading and hashing bundles, parsing manifests, checking the
// cache) on the threads of a net::WorkerPool, with their outcomes handed to the main thread.
//
// A job is two closures. `work` runs on a pool thread and returns a base::Status or a
// base::Result<T>; it must not touch main-thread state, so it captures copies, or shared pointers
// to immutable data or to thread-safe objects (the cache). `done` runs on the main thread, inside
// the drain of the queue the worker was given, with work's outcome; it is the only part that may
// capture main-thread objects, and it is never run nor destroyed on a pool thread.
//
// Jobs run by priority (higher first), then in the order they were queued. Every job completes
// exactly once: Stop() stops the pool, which lets running jobs finish and completes the queued
// ones, and any job queued after it, with a ShutDown error in the queue's next drain, so that the
// operations waiting on them end and what they hold is released.

#include "platform/base/MainThreadQueue.h"
#include "platform/base/Result.h"
#include "platform/base/Status.h"
#include "platform/net/WorkerPool.h"

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace packages {

class BackgroundWorker {
public:
    // The text of the error a job abandoned by Stop() completes with (code ShutDown).
    static constexpr const char* SHUT_DOWN_TEXT = "the background worker shut down before the job ran";

    // On a pool of its own with this many threads.
    BackgroundWorker(std::shared_ptr<base::MainThreadQueue> queue, int threadCount = 2)
        : BackgroundWorker(std::move(queue), std::make_shared<net::WorkerPool>(threadCount)) {}
    // On a pool shared with other work (the file fetcher).
    BackgroundWorker(std::shared_ptr<base::MainThreadQueue> queue, std::shared_ptr<net::WorkerPool> pool)
        : _queue(std::move(queue)), _pool(std::move(pool)) {}
    ~BackgroundWorker() { Stop(); }
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Queues a job (any thread). `work` returns base::Status or base::Result<T>; `done` takes
    // that same type. A `work` that raises completes with an Internal error naming what it raised.
    template <class Work, class Done>
    void Run(Work work, Done done, int priority = 0) {
        using R = std::invoke_result_t<Work&>;
        static_assert(std::is_constructible_v<R, base::Status>, "work returns base::Status or base::Result<T>");
        auto job = std::make_shared<Job<R>>(std::move(work), std::move(done));
        auto queue = _queue;
        // Pool thread.
        auto run = [job, queue](net::WorkerContext&) { job->Execute(*queue); };
        // The thread that stops the pool, or queues after the stop.
        auto abandon = [job, queue] { job->Abandon(*queue); };
        _pool->Post(std::move(run), std::move(abandon), priority);
    }
    // Any thread, but not from a job. Stops the pool and waits for the running jobs.
    void Stop() { _pool->Stop(); }

private:
    template <class R>
    struct Job {
        Job(std::function<R()> w, std::function<void(R)> d) : work(std::move(w)), done(std::move(d)) {}
        std::function<R()> work;
        std::function<void(R)> done;

        // Pool thread.
        void Execute(base::MainThreadQueue& queue) {
            R outcome = Outcome();
            // The worker-side captures go here, on the pool thread; `done` moves to the main thread.
            work = nullptr;
            Complete(queue, std::move(outcome));
        }
        void Abandon(base::MainThreadQueue& queue) {
            work = nullptr;
            Complete(queue, base::Status::Error(base::StatusCode::ShutDown, SHUT_DOWN_TEXT));
        }
        R Outcome() {
            try {
                return work();
            } catch (const std::exception& e) {
                return base::Status::Error(base::StatusCode::Internal,
                                           std::string("a background job raised: ") + e.what());
            } catch (...) {
                return base::Status::Error(base::StatusCode::Internal, "a background job raised an unknown error");
            }
        }
        void Complete(base::MainThreadQueue& queue, R outcome) {
            // Shared so that the posted closure is copyable whatever R holds.
            auto completion =
                std::make_shared<std::pair<std::function<void(R)>, R>>(std::move(done), std::move(outcome));
            queue.Post([completion = std::move(completion)] { completion->first(std::move(completion->second)); });
        }
    };

    std::shared_ptr<base::MainThreadQueue> _queue;
    std::shared_ptr<net::WorkerPool> _pool;
};

}  // namespace packages
