#include "platform/engine/kept/Ray.h"

#include <cmath>

namespace engine {

Ray::Ray(Vector3 origin, Vector3 direction) : Origin(origin) {
    float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    Direction = length > 0 ? Vector3{direction.x / length, direction.y / length, direction.z / length} : Vector3{};
}

Ray::~Ray() = default;

Vector3 Ray::GetPoint(float distance) const {
    return {Origin.x + Direction.x * distance, Origin.y + Direction.y * distance, Origin.z + Direction.z * distance};
}

}  // namespace engine
