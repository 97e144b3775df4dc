/*
 * Passes the frame tick to the module registry and, as a module itself, calls a list of per-frame
 * listeners. Constructing it also sets up the task scheduler, the routine runner and the logging
 * of unobserved task failures.
 */
#include "platform/framework/UpdateDriver.h"

#include "platform/framework/AppLog.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/tasks/Routine.h"
#include "platform/tasks/Scheduler.h"

#include <algorithm>

namespace framework {

UpdateDriver::UpdateDriver() {
    // A scheduler that is already installed is kept.
    if (!ModuleRegistry::Has<tasks::Scheduler>())
        ModuleRegistry::Install<tasks::Scheduler>(tasks::Scheduler::Instance());
    ModuleRegistry::Get<tasks::RoutineRunner>();
    tasks::Scheduler::SetUnobservedHandler(
        [](const std::string& what) { AppLog::Error("Unobserved task exception: {0}", what); });
}

void UpdateDriver::Tick(float elapseSeconds, float realElapseSeconds) {
    ModuleRegistry::UpdateAll(elapseSeconds, realElapseSeconds);
}

int UpdateDriver::AddUpdateListener(std::function<void(float, float)> listener) {
    // Ids start at 1 and are not handed out again after a removal.
    int id = _nextId++;
    _listeners.emplace_back(id, std::move(listener));
    return id;
}

void UpdateDriver::RemoveUpdateListener(int id) {
    _listeners.erase(std::remove_if(_listeners.begin(), _listeners.end(), [id](auto& p) { return p.first == id; }),
                     _listeners.end());
}

void UpdateDriver::Update(float elapseSeconds, float realElapseSeconds) {
    // Iterates over a copy so that listeners may add or remove listeners while running. One added
    // now first runs on the next update; one removed now may still be called in this pass.
    auto listeners = _listeners;
    for (auto& [id, fn] : listeners) fn(elapseSeconds, realElapseSeconds);
}

}  // namespace framework
