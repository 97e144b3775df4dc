#pragma once
// Frame time of the engine. The engine sets these at the start of every frame from its injected
// clock; logic reads them and never the wall clock.

#include <cstdint>

namespace engine {

class Time {
public:
    static int64_t FrameCount();
    static float DeltaTime();  // scaled seconds since the previous frame
    static float UnscaledDeltaTime();
    static double TimeSinceStart();  // scaled seconds
    static float TimeScale();
    static void SetTimeScale(float scale);

    // Engine side.
    static void BeginFrame(int64_t frame, float realDeltaSeconds);
    // Test hook: frame 0, no time passed, scale 1.
    static void ResetForTests();
};

}  // namespace engine
