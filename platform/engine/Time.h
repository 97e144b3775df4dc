#pragma once
// Frame time of the engine. The engine sets these at the start of every frame from its injected
// clock; logic reads them and never the wall clock.

#include "platform/base/ProcessState.h"

#include <cstdint>

namespace engine {

class Time {
public:
    static int64_t FrameCount() { return S().frame; }
    static float DeltaTime() { return S().delta; }          // scaled seconds since the previous frame
    static float UnscaledDeltaTime() { return S().realDelta; }
    static double TimeSinceStart() { return S().time; }     // scaled seconds
    static float TimeScale() { return S().scale; }
    static void SetTimeScale(float scale) { S().scale = scale; }

    // Engine side.
    static void BeginFrame(int64_t frame, float realDeltaSeconds) {
        auto& s = S();
        s.frame = frame;
        s.realDelta = realDeltaSeconds;
        s.delta = realDeltaSeconds * s.scale;
        s.time += s.delta;
    }
    static void ResetForTests() { S() = State{}; }

private:
    struct State {
        int64_t frame = 0;
        float delta = 0, realDelta = 0, scale = 1;
        double time = 0;
    };
    static State& S() {
        static State s;
        return s;
    }
};

// The state lives in this header, so the registration does too (one instance for the program).
inline const base::ProcessState::Registration TIME_RESET{base::ResetRank::Channels, 1, "engine::Time",
                                                         [] { Time::ResetForTests(); }};

}  // namespace engine
