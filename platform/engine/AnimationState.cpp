#include "platform/engine/AnimationState.h"

namespace engine {

AnimationState::~AnimationState() = default;

}  // namespace engine
