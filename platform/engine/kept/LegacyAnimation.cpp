#include "platform/engine/kept/LegacyAnimation.h"

#include "platform/engine/Templates.h"

namespace engine {

LegacyAnimation::~LegacyAnimation() = default;

AnimationState& LegacyAnimation::AddClip(std::shared_ptr<AnimationClip> clip, const std::string& name) {
    if (auto* state = GetState(name)) {
        state->Clip = std::move(clip);
        return *state;
    }
    auto state = std::make_unique<AnimationState>();
    state->Name = name;
    state->Clip = std::move(clip);
    _states.push_back(std::move(state));
    return *_states.back();
}

AnimationState* LegacyAnimation::GetState(const std::string& name) {
    for (auto& s : _states)
        if (s->Name == name) return s.get();
    return nullptr;
}

ENGINE_REGISTER_COMPONENT(LegacyAnimation, "LegacyAnimation")

}  // namespace engine
