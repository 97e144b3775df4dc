#pragma once
// The frame loop. RunFrame does, in order: begin the frame (scaled and real delta time from the
// injected clock), poll the frontend's input, run pending first-frame hooks, tick the update
// driver, render, then the end of frame (objects destroyed "at the end of the frame").

#include "platform/engine/Clock.h"
#include "platform/engine/Frontend.h"

#include <functional>
#include <memory>

namespace engine {

class Engine {
public:
    explicit Engine(std::shared_ptr<IClock> clock);

    void SetFrontend(Frontend* frontend);
    // The update driver's tick: (scaled delta, real delta).
    void SetUpdateHook(std::function<void(float, float)> hook) { _update = std::move(hook); }
    // Longest real delta a frame reports (a stall in a debugger does not jump timers by minutes).
    void SetMaxDeltaSeconds(double seconds) { _maxDelta = seconds; }

    void RunFrame();
    int64_t FrameCount() const { return _frame; }

    // The app's loop: runs frames at `fps`, sleeping until each frame's deadline, until the app
    // quits, `stop` returns true, or `maxSeconds` (> 0) of real time have passed. Returns true
    // when it ended by quitting.
    enum class StopReason { Quit, Stopped, TimeLimit };
    StopReason Run(double fps, double maxSeconds, const std::function<bool()>& stop);

private:
    std::shared_ptr<IClock> _clock;
    Frontend* _frontend = nullptr;
    std::function<void(float, float)> _update;
    int64_t _frame = 0;
    double _last = -1;
    double _maxDelta = 0.25;
};

}  // namespace engine
