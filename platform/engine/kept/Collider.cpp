#include "platform/engine/kept/Collider.h"

#include "platform/engine/Templates.h"

namespace engine {

// Out of line: the type's vtable and type information live in this file's object.
Collider::~Collider() = default;

ENGINE_REGISTER_COMPONENT(Collider, "Collider")

}  // namespace engine
