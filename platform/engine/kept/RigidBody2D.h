#pragma once
// A 2D rigid body's settings and state. Nothing integrates it: the engine runs no physics.

#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"

namespace engine {

class RigidBody2D : public SceneComponent {
public:
    ~RigidBody2D() override;

    float Mass = 1.0f;
    float GravityScale = 1.0f;
    bool IsKinematic = false;
    Vector2 Velocity{};
    float AngularVelocity = 0;
};

}  // namespace engine
