#include "platform/engine/kept/AnimationCurve.h"

#include <algorithm>

namespace engine {

AnimationCurve::~AnimationCurve() = default;

void AnimationCurve::AddKey(float timeSeconds, float value) {
    auto it = std::lower_bound(_keys.begin(), _keys.end(), timeSeconds,
                               [](const Keyframe& k, float t) { return k.TimeSeconds < t; });
    if (it != _keys.end() && it->TimeSeconds == timeSeconds) {
        it->Value = value;
        return;
    }
    _keys.insert(it, Keyframe{timeSeconds, value});
}

float AnimationCurve::Evaluate(float timeSeconds) const {
    if (_keys.empty()) return 0;
    if (timeSeconds <= _keys.front().TimeSeconds) return _keys.front().Value;
    if (timeSeconds >= _keys.back().TimeSeconds) return _keys.back().Value;
    auto next = std::upper_bound(_keys.begin(), _keys.end(), timeSeconds,
                                 [](float t, const Keyframe& k) { return t < k.TimeSeconds; });
    auto prev = next - 1;
    float span = next->TimeSeconds - prev->TimeSeconds;
    float f = (timeSeconds - prev->TimeSeconds) / span;
    return prev->Value + (next->Value - prev->Value) * f;
}

}  // namespace engine
