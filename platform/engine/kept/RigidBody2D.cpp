#include "platform/engine/kept/RigidBody2D.h"

#include "platform/engine/Templates.h"

namespace engine {

RigidBody2D::~RigidBody2D() = default;

ENGINE_REGISTER_COMPONENT(RigidBody2D, "RigidBody2D")

}  // namespace engine
