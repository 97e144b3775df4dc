#pragma once
// What a 2D contact reports: the other collider and the relative motion. Plain data; the
// engine itself produces none.

#include "platform/engine/kept/Collider2D.h"
#include "platform/engine/SceneObject.h"

namespace engine {

class Collision2D {
public:
    virtual ~Collision2D();

    Ref<Collider2D> Other;
    Vector2 RelativeVelocity{};
};

}  // namespace engine
