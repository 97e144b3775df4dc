#include "platform/engine/kept/Collider2D.h"

#include "platform/engine/Templates.h"

namespace engine {

// Out of line: the type's vtable and type information live in this file's object.
Collider2D::~Collider2D() = default;

ENGINE_REGISTER_COMPONENT(Collider2D, "Collider2D")

}  // namespace engine
