#pragma once
// A 3D ray: an origin and a unit direction.

#include "platform/engine/SceneObject.h"

namespace engine {

class Ray {
public:
    Ray() = default;
    // The direction is normalised; a zero direction stays zero.
    Ray(Vector3 origin, Vector3 direction);
    virtual ~Ray();

    Vector3 Origin{};
    Vector3 Direction{0, 0, 1};

    // The point `distance` units along the ray.
    Vector3 GetPoint(float distance) const;
};

}  // namespace engine
