#include "platform/engine/kept/RigidBody.h"

#include "platform/engine/Templates.h"

namespace engine {

RigidBody::~RigidBody() = default;

ENGINE_REGISTER_COMPONENT(RigidBody, "RigidBody")

}  // namespace engine
