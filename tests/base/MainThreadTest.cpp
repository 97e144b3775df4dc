// The main thread is the one that ran the static initialisers; the assertion guards it in debug
// builds only.

#include "platform/base/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MainThreadTest, OnlyTheThreadThatStartedTheProcessIsTheMainThread) {
    EXPECT_TRUE(base::IsMainThread());
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = base::IsMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
    base::AssertMainThread();  // passes here in every build
}

#ifndef NDEBUG
TEST(MainThreadDeathTest, AMainThreadOnlyCallFromAWorkerAbortsInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { base::AssertMainThread(); }).join(), "main-thread-only");
}
#endif

}  // namespace
