#include "Launcher/Scripts/DisStripCode.h"

#include "platform/engine/AnimationClip.h"
#include "platform/engine/AnimationCurve.h"
#include "platform/engine/AnimationEvent.h"
#include "platform/engine/AnimationState.h"
#include "platform/engine/Animator.h"
#include "platform/engine/CapsuleCollider2D.h"
#include "platform/engine/Collider.h"
#include "platform/engine/Collider2D.h"
#include "platform/engine/Collision.h"
#include "platform/engine/Collision2D.h"
#include "platform/engine/LegacyAnimation.h"
#include "platform/engine/Mesh.h"
#include "platform/engine/MeshRenderer.h"
#include "platform/engine/Ray.h"
#include "platform/engine/Ray2D.h"
#include "platform/engine/RigidBody.h"
#include "platform/engine/RigidBody2D.h"
#include "platform/engine/Templates.h"

#include <typeinfo>

template <class T>
void DisStripCode::RegisterType() {
    // No effect at run time. Each type's type information is defined in that type's own source
    // file (it has an out-of-line virtual destructor), so naming it here makes the linker keep
    // that object file; the empty asm keeps the optimiser from dropping the reference.
    const std::type_info* kept = &typeid(T);
    asm volatile("" : : "r"(kept));
}

void DisStripCode::Awake() {
    RegisterType<engine::Collider>();
    RegisterType<engine::Collider2D>();
    RegisterType<engine::Collision>();
    RegisterType<engine::Collision2D>();
    RegisterType<engine::CapsuleCollider2D>();
    RegisterType<engine::RigidBody>();
    RegisterType<engine::RigidBody2D>();
    RegisterType<engine::Ray>();
    RegisterType<engine::Ray2D>();
    RegisterType<engine::Mesh>();
    RegisterType<engine::MeshRenderer>();
    RegisterType<engine::AnimationClip>();
    RegisterType<engine::AnimationCurve>();
    RegisterType<engine::AnimationEvent>();
    RegisterType<engine::AnimationState>();
    RegisterType<engine::Animator>();
    RegisterType<engine::LegacyAnimation>();
}

ENGINE_REGISTER_COMPONENT(DisStripCode, "DisStripCode")
