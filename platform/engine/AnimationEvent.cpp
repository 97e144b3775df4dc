#include "platform/engine/AnimationEvent.h"

namespace engine {

AnimationEvent::~AnimationEvent() = default;

}  // namespace engine
