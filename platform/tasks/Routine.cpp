/*
 * Drives coroutines from a list of running entries. Start takes the handle over from the Routine
 * and runs its first step, Update resumes entries whose wait is over, and Stop and Shutdown
 * destroy frames that are still suspended.
 */
#include "platform/tasks/Routine.h"

#include "platform/engine/Time.h"
#include "platform/tasks/Scheduler.h"

#include <algorithm>

namespace tasks {

bool RoutineRunner::Step(Running& r) {
    r.handle.resume();
    r.yieldFrame = engine::Time::FrameCount();
    if (r.handle.done()) {
        if (auto e = r.handle.promise().error) Scheduler::ReportUnobserved(e);
        r.handle.destroy();
        return false;
    }
    return true;
}

int RoutineRunner::Start(Routine routine) {
    Running r{_nextId++, routine.Release(), 0};
    if (!r.handle) return 0;
    if (Step(r)) _running.push_back(r);
    return r.id;
}

void RoutineRunner::Stop(int id) {
    for (auto it = _running.begin(); it != _running.end(); ++it) {
        if (it->id == id) {
            auto h = it->handle;
            _running.erase(it);
            h.destroy();
            return;
        }
    }
}

void RoutineRunner::Update(float, float) {
    int64_t frame = engine::Time::FrameCount();
    // Steps may start or stop routines: walk the ids of this frame's list.
    std::vector<int> ids;
    for (auto& r : _running) ids.push_back(r.id);
    for (int id : ids) {
        auto it = std::find_if(_running.begin(), _running.end(), [id](auto& r) { return r.id == id; });
        // An id may be gone because an earlier step stopped it. A routine that yielded in frame 7
        // is passed over until frame 8.
        if (it == _running.end() || it->yieldFrame >= frame) continue;
        auto& waiting = it->handle.promise().waitingOn;
        if (waiting && !waiting->IsDone()) continue;
        // Copied and erased before the step: the routine may call Start or Stop, which change the
        // vector and would invalidate the iterator.
        Running r = *it;
        _running.erase(it);
        if (Step(r)) _running.push_back(r);
    }
}

void RoutineRunner::Shutdown() {
    auto running = std::move(_running);
    _running.clear();
    for (auto& r : running) r.handle.destroy();
}

}  // namespace tasks
