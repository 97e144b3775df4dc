#include "platform/engine/kept/Animator.h"

#include "platform/engine/Templates.h"

namespace engine {

Animator::~Animator() = default;

ENGINE_REGISTER_COMPONENT(Animator, "Animator")

}  // namespace engine
