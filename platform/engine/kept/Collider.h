#pragma once
// Base of the 3D physics colliders. A data type kept for downloaded code: the engine runs no
// physics, so a collider only carries its settings.

#include "platform/engine/SceneComponent.h"

namespace engine {

class Collider : public SceneComponent {
public:
    ~Collider() override;

    bool Enabled = true;
    bool IsTrigger = false;
};

}  // namespace engine
