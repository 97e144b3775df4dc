#pragma once
// A 3D rigid body's settings and state. Nothing integrates it: the engine runs no physics.

#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"

namespace engine {

class RigidBody : public SceneComponent {
public:
    ~RigidBody() override;

    float Mass = 1.0f;
    bool UseGravity = true;
    bool IsKinematic = false;
    Vector3 Velocity{};
    Vector3 AngularVelocity{};
};

}  // namespace engine
