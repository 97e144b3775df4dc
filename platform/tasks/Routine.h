#pragma once
// Frame-stepped routines: a generator-style coroutine that the RoutineRunner steps.
//
//   tasks::Routine Steps() { ...; co_yield op; /* continues once op is done */ ...; co_yield nullptr; /* next frame */ }
//
// Starting a routine runs its first step at once, inside RoutineRunner::Start. A step that
// yields an operation is continued by the runner in a later frame, once it finds the operation
// done; a step that yields nullptr is continued in the next frame.

#include "platform/base/IModule.h"
#include "platform/tasks/AsyncOperation.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace tasks {

class Routine {
public:
    struct promise_type {
        std::shared_ptr<AsyncOperation> waitingOn;
        std::exception_ptr error;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(std::shared_ptr<AsyncOperation> op) noexcept {
            waitingOn = std::move(op);
            return {};
        }
        std::suspend_always yield_value(std::nullptr_t) noexcept {
            waitingOn.reset();
            return {};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : _h(h) {}
    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (_h) _h.destroy();
            _h = std::exchange(o._h, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    ~Routine() {
        if (_h) _h.destroy();
    }
    Handle Release() { return std::exchange(_h, {}); }

private:
    Handle _h;
};

class RoutineRunner : public base::IModule {
public:
    base::UpdatePhase Phase() const override { return base::UpdatePhase::Routines; }
    void Update(float elapseSeconds, float realElapseSeconds) override;
    void Shutdown() override;

    // Runs the routine's first step now; later steps from Update. Returns an id for Stop.
    int Start(Routine routine);
    void Stop(int id);
    size_t RunningCount() const { return _running.size(); }

private:
    struct Running {
        int id;
        Routine::Handle handle;
        int64_t yieldFrame;
    };
    // Resumes once; returns false when the routine has finished (its frame is destroyed).
    bool Step(Running& r);
    std::vector<Running> _running;
    int _nextId = 1;
};

}  // namespace tasks
