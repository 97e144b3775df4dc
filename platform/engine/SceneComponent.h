#pragma once
// Base of every component. A component lives on one SceneObject, which owns it. Its creation
// hook (Awake) runs once, when its object first comes to life active in the hierarchy; its
// first-frame hook (Start) runs once, at the beginning of the frame after that, before the
// modules update. Components are held by shared_ptr so that Ref<T> can tell a destroyed one.

#include "platform/base/Status.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class SceneObject;

class SceneComponent : public std::enable_shared_from_this<SceneComponent> {
public:
    virtual ~SceneComponent() = default;

    SceneObject* GetSceneObject() const { return _owner; }
    // True once the component or its object was destroyed (even while a caller still holds it).
    bool IsDestroyed() const { return _destroyed; }

    // Template data of this component ("props" in the template). A failure says which prop is
    // wrong and why ("text must be a string").
    [[nodiscard]] virtual base::Status Configure(const nlohmann::json& props) { return base::Status::Ok(); }
    // Binds a named reference of the template (field name -> child object). Returns false when
    // the component has no such field or the target lacks what the field needs.
    virtual bool BindField(std::string_view field, SceneObject& target) { return false; }

protected:
    // The failure Configure answers for a prop it cannot take.
    static base::Status PropsRefused(std::string why) {
        return base::Status::Error(base::StatusCode::InvalidArgument, std::move(why));
    }

    virtual void Awake() {}
    virtual void Start() {}
    virtual void OnDestroy() {}

private:
    friend class SceneObject;
    friend class Scene;
    SceneObject* _owner = nullptr;
    bool _awoken = false;
    bool _started = false;
    bool _destroyed = false;
};

// A reference that can tell a destroyed component or object from a live one.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::shared_ptr<T> p) : _p(p) {}  // NOLINT: implicit from a live pointer
    T* Get() const {
        auto p = _p.lock();
        if (!p || p->IsDestroyed()) return nullptr;
        return p.get();
    }
    std::shared_ptr<T> Lock() const {
        auto p = _p.lock();
        if (!p || p->IsDestroyed()) return nullptr;
        return p;
    }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return Get(); }
    void Reset() { _p.reset(); }

private:
    std::weak_ptr<T> _p;
};

}  // namespace engine
