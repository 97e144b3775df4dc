#include "platform/engine/kept/CapsuleCollider2D.h"

#include "platform/engine/Templates.h"

namespace engine {

CapsuleCollider2D::~CapsuleCollider2D() = default;

ENGINE_REGISTER_COMPONENT(CapsuleCollider2D, "CapsuleCollider2D")

}  // namespace engine
