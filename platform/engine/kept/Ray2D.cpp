#include "platform/engine/kept/Ray2D.h"

#include <cmath>

namespace engine {

Ray2D::Ray2D(Vector2 origin, Vector2 direction) : Origin(origin) {
    float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    Direction = length > 0 ? Vector2{direction.x / length, direction.y / length} : Vector2{};
}

Ray2D::~Ray2D() = default;

Vector2 Ray2D::GetPoint(float distance) const {
    return {Origin.x + Direction.x * distance, Origin.y + Direction.y * distance};
}

}  // namespace engine
