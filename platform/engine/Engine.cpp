/*
 * Steps frames and paces them. RunFrame measures time with the injected clock, while Run sleeps
 * and checks its limit by the real steady clock, so a manual clock changes the deltas but not the
 * pacing. The frame number and delta are handed to Time and Transcript before input is polled.
 */
#include "platform/engine/Engine.h"

#include "platform/engine/AppEnvironment.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transcript.h"

#include <algorithm>
#include <thread>

namespace engine {

Engine::Engine(std::shared_ptr<IClock> clock) : _clock(std::move(clock)) {}

void Engine::SetFrontend(Frontend* frontend) {
    _frontend = frontend;
    AppEnvironment::SetFrontend(frontend);
}

void Engine::RunFrame() {
    double now = _clock->NowSeconds();
    // The first frame has no earlier reading, so its delta is 0. With the default limit of 0.25,
    // readings of 10.0 and then 13.0 give 0.25; a reading that goes backwards gives 0.
    double delta = _last < 0 ? 0 : std::clamp(now - _last, 0.0, _maxDelta);
    _last = now;
    ++_frame;
    Time::BeginFrame(_frame, static_cast<float>(delta));
    Transcript::SetFrame(_frame);
    if (_frontend) _frontend->PollInput();
    Scene::RunPendingStarts();
    if (_update) _update(Time::DeltaTime(), Time::UnscaledDeltaTime());
    if (_frontend) _frontend->Render();
    Scene::EndOfFrame();
}

Engine::StopReason Engine::Run(double fps, double maxSeconds, const std::function<bool()>& stop) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto next = start;
    for (;;) {
        RunFrame();
        if (AppEnvironment::QuitRequested()) return StopReason::Quit;
        if (stop && stop()) return StopReason::Stopped;
        if (maxSeconds > 0 && clock::now() - start >= std::chrono::duration<double>(maxSeconds))
            return StopReason::TimeLimit;
        // Counted from the last deadline, not from the end of the work, so short frames do not add
        // up to a drift.
        next += period;
        auto now = clock::now();
        if (next < now) next = now;  // fell behind: do not try to catch up with a burst of frames
        std::this_thread::sleep_until(next);
    }
}

}  // namespace engine
