// Hand-over to the main thread: what a closure raises goes to the owner's reporter and the
// closures after it still run; closures posted during a drain wait for the next one.

#include "platform/base/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MainThreadQueueTest, ARaisingClosureIsReportedAndTheRestStillRun) {
    std::vector<std::string> reported;
    base::MainThreadQueue queue([&](std::exception_ptr raised) {
        try {
            std::rethrow_exception(raised);
        } catch (const std::exception& e) {
            reported.push_back(e.what());
        } catch (...) {
            reported.push_back("unknown");
        }
    });
    std::vector<int> ran;
    std::thread worker([&] {
        queue.Post([&] { ran.push_back(1); });
        queue.Post([] { throw std::runtime_error("handler failed"); });
        queue.Post([] { throw 42; });
        queue.Post([&] { ran.push_back(2); });
    });
    worker.join();
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(reported, (std::vector<std::string>{"handler failed", "unknown"}));
    EXPECT_TRUE(queue.Empty());
}

TEST(MainThreadQueueTest, ClosuresPostedDuringADrainWaitForTheNext) {
    base::MainThreadQueue queue(nullptr);
    int runs = 0;
    queue.Post([&] {
        ++runs;
        queue.Post([&] { ++runs; });
    });
    queue.Drain();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(queue.Empty());
    queue.Drain();
    EXPECT_EQ(runs, 2);
}

}  // namespace
