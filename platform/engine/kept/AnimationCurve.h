#pragma once
// A curve of keys (time, value), evaluated by linear interpolation between neighbouring keys and
// held flat before the first and after the last.

#include <vector>

namespace engine {

class AnimationCurve {
public:
    struct Keyframe {
        float TimeSeconds = 0;
        float Value = 0;
    };

    virtual ~AnimationCurve();

    // Inserts the key in time order; a key at an existing time replaces that key's value.
    void AddKey(float timeSeconds, float value);
    const std::vector<Keyframe>& Keys() const { return _keys; }
    // 0 for a curve without keys.
    float Evaluate(float timeSeconds) const;

private:
    std::vector<Keyframe> _keys;
};

}  // namespace engine
