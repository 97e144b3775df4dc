#include "platform/engine/kept/AnimationClip.h"

#include <algorithm>

namespace engine {

AnimationClip::~AnimationClip() = default;

void AnimationClip::AddEvent(const AnimationEvent& event) {
    auto it = std::upper_bound(_events.begin(), _events.end(), event.TimeSeconds,
                               [](float t, const AnimationEvent& e) { return t < e.TimeSeconds; });
    _events.insert(it, event);
}

}  // namespace engine
