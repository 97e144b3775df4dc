#pragma once
// What a 3D contact reports: the other collider and the relative motion. Plain data; the
// engine itself produces none.

#include "platform/engine/kept/Collider.h"
#include "platform/engine/SceneObject.h"

namespace engine {

class Collision {
public:
    virtual ~Collision();

    Ref<Collider> Other;
    Vector3 RelativeVelocity{};
    Vector3 Impulse{};
};

}  // namespace engine
