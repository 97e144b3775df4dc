#pragma once
// Base of the 2D physics colliders. A data type kept for downloaded code: the engine runs no
// physics, so a collider only carries its settings.

#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"

namespace engine {

class Collider2D : public SceneComponent {
public:
    ~Collider2D() override;

    bool Enabled = true;
    bool IsTrigger = false;
    Vector2 Offset{};
};

}  // namespace engine
