#pragma once
// The state of one clip inside a legacy animation component: its clip, time, speed, weight and
// whether it is enabled.

#include "platform/engine/kept/AnimationClip.h"

#include <memory>
#include <string>

namespace engine {

class AnimationState {
public:
    virtual ~AnimationState();

    std::string Name;
    std::shared_ptr<AnimationClip> Clip;
    float TimeSeconds = 0;
    float Speed = 1;
    float Weight = 0;
    bool Enabled = false;

    // The clip's length, 0 without a clip.
    float LengthSeconds() const { return Clip ? Clip->LengthSeconds : 0; }
};

}  // namespace engine
