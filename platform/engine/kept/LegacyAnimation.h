#pragma once
// The legacy animation component: a set of clips by name, each with its AnimationState. It keeps
// the states only; the engine plays no animation.

#include "platform/engine/kept/AnimationClip.h"
#include "platform/engine/kept/AnimationState.h"
#include "platform/engine/SceneComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class LegacyAnimation : public SceneComponent {
public:
    ~LegacyAnimation() override;

    bool Enabled = true;

    // Adds the clip under `name`, replacing the clip of a state of that name.
    AnimationState& AddClip(std::shared_ptr<AnimationClip> clip, const std::string& name);
    // The state of that name, or nullptr.
    AnimationState* GetState(const std::string& name);
    size_t ClipCount() const { return _states.size(); }

private:
    std::vector<std::unique_ptr<AnimationState>> _states;
};

}  // namespace engine
