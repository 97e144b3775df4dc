#include "platform/engine/kept/Collision.h"

namespace engine {

// Out of line: the type's vtable and type information live in this file's object.
Collision::~Collision() = default;

}  // namespace engine
