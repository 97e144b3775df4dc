// Frame-driven tasks and routines under a manual clock.

#include "platform/engine/Time.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/tasks/Routine.h"
#include "platform/tasks/Task.h"
#include "tests/support/EngineFixture.h"

#include <stdexcept>

using namespace framework;

namespace {
tasks::FireAndForget DelayThenMark(double seconds, int64_t* resumedAt) {
    co_await tasks::Delay(seconds);
    *resumedAt = engine::Time::FrameCount();
}
// Throws only after the first suspension, so the exception arises during a later frame and not
// inside the call.
tasks::FireAndForget ThrowAfterAFrame() {
    co_await tasks::NextFrame();
    throw std::runtime_error("boom in a task");
}
// The coroutine keeps its own share of the operation, but resumedAt is a plain pointer: its target
// must outlive the wait.
tasks::FireAndForget AwaitOperation(std::shared_ptr<tasks::AsyncOperation> op, int64_t* resumedAt) {
    co_await op;
    *resumedAt = engine::Time::FrameCount();
}
tasks::Routine Steps(std::shared_ptr<tasks::AsyncOperation> op, std::vector<std::string>* log) {
    log->push_back("first");
    co_yield op;
    log->push_back("after op");
}
}  // namespace

class SchedulerTest : public testing_support::EngineFixture {};

TEST_F(SchedulerTest, DelayResumesOnTheFrameItsScaledTimeHasPassed) {
    int64_t resumedAt = -1;
    RunFrame();
    DelayThenMark(0.5, &resumedAt);  // started in frame 1
    // 2/60 s per frame: 0.5 s is 15 frames, which a float sum would reach a hair short of.
    for (int i = 0; i < 14; ++i) RunFrame(2.0 / 60.0);
    // After 14 frames about 0.467 s has passed, so the task must still wait; the fifteenth reaches
    // 0.5 s at frame 1 + 15 = 16.
    EXPECT_EQ(resumedAt, -1);
    RunFrame(2.0 / 60.0);
    EXPECT_EQ(resumedAt, 16);
}

TEST_F(SchedulerTest, ExceptionEscapingATaskIsLoggedAsUnobserved) {
    AppLogCapture log;
    ThrowAfterAFrame();
    RunFrames(2);
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "boom in a task"));
}

TEST_F(SchedulerTest, AwaitingADoneOperationResumesInALaterFrame) {
    auto op = std::make_shared<tasks::AsyncOperation>();
    // Already failed before anything awaits it. The await must still resume normally, without
    // throwing, or resumedAt would stay -1.
    op->Fail("failed inside the call");
    int64_t resumedAt = -1;
    RunFrame();
    AwaitOperation(op, &resumedAt);
    // No frame has run since the call, so this catches a resume inside the await itself.
    EXPECT_EQ(resumedAt, -1);
    RunFrame();
    EXPECT_EQ(resumedAt, 2);
}

TEST_F(SchedulerTest, RoutineRunsFirstStepAtOnceAndContinuesOnceTheOperationIsDone) {
    auto op = std::make_shared<tasks::AsyncOperation>();
    std::vector<std::string> log;
    auto runner = framework::ModuleRegistry::Get<tasks::RoutineRunner>();
    runner->Start(Steps(op, &log));
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    // Frames alone must not advance the routine while the operation is pending.
    RunFrames(2);
    EXPECT_EQ(log.size(), 1u);
    op->Succeed();
    RunFrame();
    EXPECT_EQ(log.back(), "after op");
    // A finished routine must also leave the runner.
    EXPECT_EQ(runner->RunningCount(), 0u);
}
