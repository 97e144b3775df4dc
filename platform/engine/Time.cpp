#include "platform/engine/Time.h"

#include "platform/base/ProcessState.h"

namespace engine {
namespace {
struct State {
    int64_t frame = 0;
    float delta = 0, realDelta = 0, scale = 1;
    double time = 0;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

int64_t Time::FrameCount() { return S().frame; }
float Time::DeltaTime() { return S().delta; }
float Time::UnscaledDeltaTime() { return S().realDelta; }
double Time::TimeSinceStart() { return S().time; }
float Time::TimeScale() { return S().scale; }
void Time::SetTimeScale(float scale) { S().scale = scale; }

void Time::BeginFrame(int64_t frame, float realDeltaSeconds) {
    auto& s = S();
    s.frame = frame;
    s.realDelta = realDeltaSeconds;
    s.delta = realDeltaSeconds * s.scale;
    s.time += s.delta;
}

void Time::ResetForTests() { S() = State{}; }

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Channels, 1, "engine::Time",
                                             [] { Time::ResetForTests(); }};
}  // namespace

}  // namespace engine
