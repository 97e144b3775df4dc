#pragma once
// Fire-and-forget coroutines and their awaiters.
//
//   tasks::FireAndForget Step() { co_await tasks::NextFrame(); co_await tasks::Delay(0.5f); co_await op; }
//
// A FireAndForget starts eagerly and runs inside the call until its first suspension; its frame
// destroys itself when it finishes. An exception that escapes it is reported as an unobserved
// failure (Scheduler::ReportUnobserved) and goes no further. Every awaiter resumes inside the
// scheduler's drain of a later frame, on the main thread.
//
// g++ 12 pitfalls: do not make a capturing lambda a coroutine, and name lambdas before passing
// them to a co_await expression.

#include "platform/tasks/AsyncOperation.h"
#include "platform/tasks/Scheduler.h"

#include <coroutine>
#include <memory>

namespace tasks {

struct FireAndForget {
    struct promise_type {
        FireAndForget get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { Scheduler::ReportUnobserved(std::current_exception()); }
    };
};

// Resumes in the next frame's drain.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { Scheduler::Instance()->QueueNextFrame(h); }
    void await_resume() const noexcept {}
};

// Resumes once the scaled time has advanced by `seconds` (at the earliest in the next frame).
struct Delay {
    explicit Delay(double seconds) : seconds(seconds) {}
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { Scheduler::Instance()->QueueDelay(h, seconds); }
    void await_resume() const noexcept {}
};

// co_await on an operation: resumes in the drain after it has ended (a later frame, even when it
// had ended already) and yields the operation itself.
template <class Op>
struct OperationAwaiter {
    std::shared_ptr<Op> op;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto scheduler = Scheduler::Instance();
        if (!op || op->IsDone()) {
            scheduler->QueueNextFrame(h);
            return;
        }
        std::weak_ptr<Scheduler> weak = scheduler;
        op->OnCompleted([weak, h] {
            if (auto s = weak.lock()) s->QueueNextFrame(h);
        });
    }
    std::shared_ptr<Op> await_resume() const noexcept { return op; }
};

template <class Op>
    requires std::is_base_of_v<AsyncOperation, Op> OperationAwaiter<Op>
operator co_await(std::shared_ptr<Op> op) { return OperationAwaiter<Op>{std::move(op)}; }

}  // namespace tasks
