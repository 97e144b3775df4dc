/*
 * Links objects into a tree and decides when their components wake and die. A component wakes
 * once, when the chain of active objects above it ends at a scene root; SetActive, SetParent and
 * AttachComponent test for that after their change, and BringToLife carries it down the tree. A
 * woken component is queued with Scene for its Start. Hooks may change the tree, so the walks that
 * call them run over copies.
 */
#include "platform/engine/SceneObject.h"

#include "platform/engine/Scene.h"

#include <algorithm>
#include <atomic>

namespace engine {
namespace {
std::atomic<uint64_t> g_nextId{1};
}

SceneObject::SceneObject(std::string name) : _id(g_nextId++), _name(std::move(name)) {}
SceneObject::~SceneObject() = default;

bool SceneObject::ActiveInHierarchy() const {
    const SceneObject* top = this;
    for (auto* o = this; o; o = o->_parent) {
        if (!o->_active || o->_destroyed) return false;
        top = o;
    }
    // Active flags alone are not enough: a tree whose objects are all active but whose top is not
    // a scene root reports false.
    return top->_isRoot;
}

void SceneObject::SetActive(bool active) {
    if (_active == active) return;
    _active = active;
    if (active && ActiveInHierarchy()) BringToLife();
}

void SceneObject::BringToLife() {
    if (!ActiveInHierarchy()) return;
    // Copies: a creation hook may add components or children.
    auto components = _components;
    for (auto& c : components) {
        if (c->_awoken || c->_destroyed) continue;
        // Set before the call, so that an Awake that re-enters BringToLife, say through SetActive,
        // does not run twice.
        c->_awoken = true;
        c->Awake();
        Scene::QueueStart(c);
    }
    auto children = _children;
    // A hook may have moved or destroyed a child since the copy was made; SetParent has already
    // woken a moved one if it was due.
    for (auto& ch : children)
        if (ch->_parent == this) ch->BringToLife();
}

int SceneObject::SiblingIndex() const {
    const auto& list = _parent ? _parent->_children : Scene::Roots();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    // Reached for the top of a tree that is not in the scene.
    return -1;
}

std::shared_ptr<SceneObject> SceneObject::DetachFromParent() {
    if (!_parent) return Scene::RemoveRoot(this);
    auto& list = _parent->_children;
    auto it = std::find_if(list.begin(), list.end(), [this](auto& c) { return c.get() == this; });
    std::shared_ptr<SceneObject> self;
    if (it != list.end()) {
        self = *it;
        list.erase(it);
    }
    _parent = nullptr;
    return self;
}

void SceneObject::SetParent(SceneObject* parent) {
    if (parent == this) return;
    for (auto* p = parent; p; p = p->_parent)
        if (p == this) return;  // would make a cycle
    auto self = DetachFromParent();
    // An object that was neither a child nor a root, such as a template node being built, has no
    // owner in the tree; its holder's shared_ptr is shared instead.
    if (!self) self = shared_from_this();
    if (parent) {
        _parent = parent;
        parent->_children.push_back(self);
    } else {
        Scene::AddRoot(self);
    }
    if (ActiveInHierarchy()) BringToLife();
}

SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* cur = this;
    // "Panel/Message" first matches "Panel", then goes on with "Message" below it. An empty path
    // gives this object. The first live match is final: a second child named "Panel" is not tried.
    while (!path.empty()) {
        auto slash = path.find('/');
        auto seg = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (auto& ch : cur->_children)
            if (ch->_name == seg && !ch->_destroyed) {
                next = ch.get();
                break;
            }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<SceneObject*>(cur);
}

std::string SceneObject::Path() const {
    std::string p = _name;
    for (auto* o = _parent; o; o = o->_parent) p = o->_name + "/" + p;
    return p;
}

void SceneObject::AttachComponent(std::shared_ptr<SceneComponent> component) {
    component->_owner = this;
    _components.push_back(component);
    // On a live object Awake runs inside this call, before AddComponent returns; on a detached one
    // it waits for BringToLife.
    if (ActiveInHierarchy() && !component->_awoken) {
        component->_awoken = true;
        component->Awake();
        Scene::QueueStart(component);
    }
}

void SceneObject::MarkDestroyed() {
    if (_destroyed) return;
    _destroyed = true;
    auto children = _children;
    // Children go first, so their OnDestroy hooks run before this object's own, though this object
    // already reports destroyed.
    for (auto& ch : children) ch->MarkDestroyed();
    auto components = _components;
    for (auto& c : components) {
        if (c->_destroyed) continue;
        c->_destroyed = true;
        // A component that never woke gets no OnDestroy.
        if (c->_awoken) c->OnDestroy();
    }
}

}  // namespace engine
