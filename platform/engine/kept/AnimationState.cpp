#include "platform/engine/kept/AnimationState.h"

namespace engine {

AnimationState::~AnimationState() = default;

}  // namespace engine
