#include "platform/engine/kept/Collision2D.h"

namespace engine {

Collision2D::~Collision2D() = default;

}  // namespace engine
