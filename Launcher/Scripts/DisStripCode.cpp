#include "Launcher/Scripts/DisStripCode.h"

#include "platform/engine/kept/AnimationClip.h"
#include "platform/engine/kept/AnimationCurve.h"
#include "platform/engine/kept/AnimationEvent.h"
#include "platform/engine/kept/AnimationState.h"
#include "platform/engine/kept/Animator.h"
#include "platform/engine/kept/CapsuleCollider2D.h"
#include "platform/engine/kept/Collider.h"
#include "platform/engine/kept/Collider2D.h"
#include "platform/engine/kept/Collision.h"
#include "platform/engine/kept/Collision2D.h"
#include "platform/engine/kept/LegacyAnimation.h"
#include "platform/engine/kept/Mesh.h"
#include "platform/engine/kept/MeshRenderer.h"
#include "platform/engine/kept/Ray.h"
#include "platform/engine/kept/Ray2D.h"
#include "platform/engine/kept/RigidBody.h"
#include "platform/engine/kept/RigidBody2D.h"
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
