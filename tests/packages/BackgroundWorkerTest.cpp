// The package manager's worker: every job completes once, on the main thread's drain, also when
// the worker stops before it could run the job.

#include "platform/base/MainThreadQueue.h"
#include "platform/packages/BackgroundWorker.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace packages_test {
namespace {

using base::Status;
using base::StatusCode;
using packages::BackgroundWorker;

// Counts live copies, so that a test sees what a job still holds.
struct Counted {
    static inline std::atomic<int> live{0};
    Counted() { ++live; }
    Counted(const Counted&) { ++live; }
    ~Counted() { --live; }
};

// Runs a function when the last copy goes.
struct OnLastCopy {
    explicit OnLastCopy(std::function<void()> fn) : _guard(nullptr, [fn](void*) { fn(); }) {}
    std::shared_ptr<void> _guard;
};

TEST(BackgroundWorkerTest, StoppingABusyWorkerCompletesEveryQueuedJobWithTheShutDownErrorAndFreesIt) {
    Counted::live = 0;
    auto queue = std::make_shared<base::MainThreadQueue>(nullptr);
    std::vector<std::string> outcomes;
    std::atomic<int> ran{0};
    {
        BackgroundWorker worker(queue, 1);
        testing_support::Gate busy;
        // The worker's one thread runs a job the test holds.
        worker.Run(
            [&busy]() -> Status {
                busy.Hold();
                return Status::Ok();
            },
            [&outcomes](Status s) { outcomes.push_back("busy: " + (s.IsOk() ? std::string("ok") : s.Text())); });
        busy.WaitEntered();
        // Three jobs wait behind it, each holding a counted object in its work and its completion.
        // The last one's work lets the busy job go when it is destroyed, which happens once Stop
        // has taken it off the queue.
        for (int i = 0; i < 3; ++i) {
            std::function<void()> release = i == 2 ? std::function<void()>([&busy] { busy.Release(); }) : [] {};
            worker.Run(
                [c = Counted(), guard = OnLastCopy(release), &ran]() -> base::Result<int> {
                    ++ran;
                    return 1;
                },
                [c = Counted(), i, &outcomes](base::Result<int> r) {
                    outcomes.push_back("job " + std::to_string(i) + ": " +
                                       (r.IsOk() ? std::string("ran") : r.GetStatus().Text()) +
                                       (r.GetStatus().Code() == StatusCode::ShutDown ? " [ShutDown]" : ""));
                });
        }
        EXPECT_EQ(Counted::live, 6);
        worker.Stop();
        EXPECT_TRUE(outcomes.empty()) << "completions wait for the main thread's drain";
        EXPECT_EQ(Counted::live, 3) << "what the given-up jobs' work held is freed at the stop";

        // A job queued after the stop completes the same way.
        worker.Run(
            [c = Counted(), &ran]() -> Status {
                ++ran;
                return Status::Ok();
            },
            [&outcomes](Status s) { outcomes.push_back("late: " + s.Text()); });
    }
    queue->Drain();
    // The busy job ends while the given-up ones are being completed: their order is not fixed.
    std::sort(outcomes.begin(), outcomes.end());
    const std::string shutDown = BackgroundWorker::SHUT_DOWN_TEXT;
    EXPECT_EQ(outcomes, (std::vector<std::string>{"busy: ok", "job 0: " + shutDown + " [ShutDown]",
                                                  "job 1: " + shutDown + " [ShutDown]",
                                                  "job 2: " + shutDown + " [ShutDown]", "late: " + shutDown}));
    EXPECT_EQ(ran, 0) << "no queued job ran after the stop";
    EXPECT_EQ(Counted::live, 0) << "every job's captures are freed once it completed";
    EXPECT_TRUE(queue->Empty());
}

TEST(BackgroundWorkerTest, JobsHandTheirOutcomeToTheMainThreadAndARaisingJobFailsWithWhatItRaised) {
    auto queue = std::make_shared<base::MainThreadQueue>(nullptr);
    std::vector<std::string> outcomes;
    std::thread::id workThread, doneThread;
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    auto start = [&] {
        std::lock_guard lock(mutex);
        ++started;
        cv.notify_all();
    };
    {
        BackgroundWorker worker(queue, 2);
        worker.Run(
            [&]() -> base::Result<std::string> {
                workThread = std::this_thread::get_id();
                start();
                return std::string("value");
            },
            [&](base::Result<std::string> r) {
                doneThread = std::this_thread::get_id();
                outcomes.push_back(r.IsOk() ? r.Value() : r.GetStatus().Text());
            });
        worker.Run(
            [&]() -> Status {
                start();
                throw std::runtime_error("disk on fire");
            },
            [&](Status s) { outcomes.push_back(s.Text() + (s.Code() == StatusCode::Internal ? " [Internal]" : "")); });
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return started == 2; });
        }
        EXPECT_TRUE(outcomes.empty());
        worker.Stop();  // both are running or done: it waits for them
    }
    queue->Drain();
    ASSERT_EQ(outcomes.size(), 2u);
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes[0], "a background job raised: disk on fire [Internal]");
    EXPECT_EQ(outcomes[1], "value");
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(doneThread, std::this_thread::get_id());
}

}  // namespace
}  // namespace packages_test
