#pragma once
// A module of the game framework: one instance per module interface, held by the module
// registry and ticked once per frame on the main thread, in the order of its update phase.

#include "platform/base/UpdatePhase.h"

namespace base {

class IModule {
public:
    virtual ~IModule() = default;
    virtual UpdatePhase Phase() const { return UpdatePhase::Default; }
    // Called once per frame; elapseSeconds is scaled time, realElapseSeconds is unscaled.
    virtual void Update(float elapseSeconds, float realElapseSeconds) {}
    // Called once when the registry shuts down, in reverse creation order.
    virtual void Shutdown() {}
};

}  // namespace base
