#pragma once
// A module of the game framework: one instance per module interface, held by the ModuleRegistry
// and ticked once per frame by the update driver, on the main thread.

namespace framework {

// Fixed order in which the update driver ticks modules within a frame.
enum class UpdateOrder : int {
    Http = 10,        // hands finished transfers to the main thread
    Packages = 20,    // package manager: operations, downloader progress, asset loads
    Tasks = 30,       // resumes coroutines waiting for the next frame, delays, operations
    Routines = 40,    // frame-stepped routines
    Procedures = 50,  // the procedure state machine
    Other = 100,
};

class IModule {
public:
    virtual ~IModule() = default;
    virtual UpdateOrder Order() const { return UpdateOrder::Other; }
    // Called once per frame; elapseSeconds is scaled time, realElapseSeconds is unscaled.
    virtual void Update(float elapseSeconds, float realElapseSeconds) {}
    // Called once when the registry shuts down, in reverse creation order.
    virtual void Shutdown() {}
};

}  // namespace framework
