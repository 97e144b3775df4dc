#pragma once
// A 2D capsule collider: a box with rounded ends along its direction. Settings only.

#include "platform/engine/kept/Collider2D.h"

namespace engine {

class CapsuleCollider2D : public Collider2D {
public:
    enum class CapsuleDirection { Vertical = 0, Horizontal = 1 };

    ~CapsuleCollider2D() override;

    Vector2 Size{0.5f, 1.0f};
    CapsuleDirection Direction = CapsuleDirection::Vertical;
};

}  // namespace engine
