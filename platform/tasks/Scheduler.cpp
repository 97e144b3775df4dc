#include "platform/tasks/Scheduler.h"

#include "platform/base/ProcessState.h"

#include <cstdio>
#include <stdexcept>

namespace tasks {
namespace {
struct State {
    // Shared: the ModuleRegistry holds the same scheduler as a module.
    std::shared_ptr<Scheduler> current;
    Scheduler::UnobservedHandler handler;
};
State& S() {
    static State s;
    return s;
}
// Deadlines are compared with a tolerance: frame deltas summed in floating point land a hair
// short of the exact sum (15 x 2/60 < 0.5).
constexpr double kEpsilon = 1e-6;
}  // namespace

std::shared_ptr<Scheduler> Scheduler::Instance() {
    auto& s = S().current;
    if (!s) s = std::make_shared<Scheduler>();
    return s;
}

void Scheduler::ResetForTests() {
    if (auto& s = S().current) s->Shutdown();
    S() = State{};
}

void Scheduler::Update(float elapseSeconds, float) {
    _scaledTime += elapseSeconds;
    std::vector<std::coroutine_handle<>> ready;
    ready.swap(_next);
    for (size_t i = 0; i < _delays.size();) {
        if (_delays[i].deadline <= _scaledTime + kEpsilon) {
            ready.push_back(_delays[i].handle);
            _delays.erase(_delays.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    for (auto h : ready) h.resume();
}

void Scheduler::Shutdown() {
    // Frames still waiting will never resume: destroy them so that their locals are released.
    auto next = std::move(_next);
    auto delays = std::move(_delays);
    _next.clear();
    _delays.clear();
    for (auto h : next) h.destroy();
    for (auto& d : delays) d.handle.destroy();
}

void Scheduler::QueueNextFrame(std::coroutine_handle<> h) { _next.push_back(h); }

void Scheduler::QueueDelay(std::coroutine_handle<> h, double seconds) {
    if (seconds <= 0) {
        _next.push_back(h);
        return;
    }
    _delays.push_back({h, _scaledTime + seconds});
}

void Scheduler::SetUnobservedHandler(UnobservedHandler handler) { S().handler = std::move(handler); }

void Scheduler::ReportUnobserved(std::exception_ptr e) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
    }
    if (auto& handler = S().handler) handler(what);
    else std::fprintf(stderr, "Unobserved task failure: %s\n", what.c_str());
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Runtime, 0, "tasks::Scheduler",
                                             [] { Scheduler::ResetForTests(); }};
}  // namespace

}  // namespace tasks
