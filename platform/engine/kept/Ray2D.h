#pragma once
// A 2D ray: an origin and a unit direction.

#include "platform/engine/SceneObject.h"

namespace engine {

class Ray2D {
public:
    Ray2D() = default;
    // The direction is normalised; a zero direction stays zero.
    Ray2D(Vector2 origin, Vector2 direction);
    virtual ~Ray2D();

    Vector2 Origin{};
    Vector2 Direction{1, 0};

    // The point `distance` units along the ray.
    Vector2 GetPoint(float distance) const;
};

}  // namespace engine
