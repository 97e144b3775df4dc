#pragma once
// An animation clip as data: its name, length, frame rate and the events on its time line.
// The engine plays no animation; downloaded code may build and inspect clips.

#include "platform/engine/kept/AnimationEvent.h"

#include <string>
#include <vector>

namespace engine {

class AnimationClip {
public:
    virtual ~AnimationClip();

    std::string Name;
    float LengthSeconds = 0;
    float FrameRate = 60;
    bool Loop = false;

    // Keeps the events in time order (equal times in the order they were added).
    void AddEvent(const AnimationEvent& event);
    const std::vector<AnimationEvent>& Events() const { return _events; }

private:
    std::vector<AnimationEvent> _events;
};

}  // namespace engine
