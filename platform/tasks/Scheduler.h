#pragma once
// The task scheduler: the module that resumes coroutines waiting for the next frame, for a delay
// in scaled seconds or for an operation. It drains once per frame, inside the update driver's
// tick (UpdatePhase::Resumption). A handle queued during a drain waits for the next frame's drain.

#include "platform/base/IModule.h"

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tasks {

class Scheduler : public base::IModule {
public:
    // The process-wide scheduler that awaiters queue with. The app and tests register it with
    // the ModuleRegistry (framework::UpdateDriver does so) so that it is ticked every frame.
    static std::shared_ptr<Scheduler> Instance();
    // Test hook: destroys pending coroutine frames and starts from a fresh scheduler.
    static void ResetForTests();

    base::UpdatePhase Phase() const override { return base::UpdatePhase::Resumption; }
    void Update(float elapseSeconds, float realElapseSeconds) override;
    void Shutdown() override;

    // Resumes `h` in the next drain (never in the current one).
    void QueueNextFrame(std::coroutine_handle<> h);
    // Resumes `h` in the first drain at which the scaled time has advanced by `seconds`.
    void QueueDelay(std::coroutine_handle<> h, double seconds);

    double ScaledTime() const { return _scaledTime; }
    size_t PendingCount() const { return _next.size() + _delays.size(); }

    // How an exception that escaped a fire-and-forget task is reported. The framework installs
    // a handler that writes the AppLog; by default it goes to stderr.
    using UnobservedHandler = std::function<void(const std::string& what)>;
    static void SetUnobservedHandler(UnobservedHandler handler);
    static void ReportUnobserved(std::exception_ptr e);

private:
    struct Delayed {
        std::coroutine_handle<> handle;
        double deadline;
    };
    std::vector<std::coroutine_handle<>> _next;
    std::vector<Delayed> _delays;
    double _scaledTime = 0;
};

}  // namespace tasks
