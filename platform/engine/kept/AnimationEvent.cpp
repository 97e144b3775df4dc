#include "platform/engine/kept/AnimationEvent.h"

namespace engine {

AnimationEvent::~AnimationEvent() = default;

}  // namespace engine
