#pragma once
// The update driver: the per-frame callback service. Made first at start-up, it makes sure the
// task scheduler and the routine runner are registered modules (so they are ticked), and routes
// unobserved task failures to the AppLog. The engine's update hook calls Tick each frame.

#include "platform/base/IModule.h"

#include <functional>
#include <vector>

namespace framework {

class UpdateDriver : public base::IModule {
public:
    UpdateDriver();

    // Ticks every module of the registry by update phase (hand-over, services, resumption,
    // routines, logic, default), then the listeners.
    static void Tick(float elapseSeconds, float realElapseSeconds);

    int AddUpdateListener(std::function<void(float, float)> listener);
    void RemoveUpdateListener(int id);
    void Update(float elapseSeconds, float realElapseSeconds) override;

private:
    std::vector<std::pair<int, std::function<void(float, float)>>> _listeners;
    int _nextId = 1;
};

}  // namespace framework
