#pragma once
// A scene object: name, active flag, transform (local scale and position, and for UI objects a
// layout rectangle with anchors and size delta), children and components. Parents own their
// children; the Scene owns root objects. Everyone else holds Ref<SceneObject> or Ref<component>.

#include "platform/engine/SceneComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Vector2 {
    float x = 0, y = 0;
    bool operator==(const Vector2&) const = default;
};
struct Vector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};

// Layout rectangle of a UI object: anchors inside the parent rectangle, plus a size delta.
struct RectLayout {
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 sizeDelta{100, 100};
    Vector2 anchoredPosition{};
};

class SceneObject : public std::enable_shared_from_this<SceneObject> {
public:
    // Use Scene::CreateObject; the constructor is public only for make_shared.
    explicit SceneObject(std::string name);
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    uint64_t Id() const { return _id; }
    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }

    bool ActiveSelf() const { return _active; }
    // Active itself and up to a scene root; a detached tree (a template being built) is not.
    bool ActiveInHierarchy() const;
    // Activating brings to life (Awake) every component below that is now active in the
    // hierarchy and had not come to life yet.
    void SetActive(bool active);

    bool IsDestroyed() const { return _destroyed; }

    // Transform.
    Vector3 LocalScale{1, 1, 1};
    Vector3 LocalPosition{};
    bool HasRect = false;  // a UI object with a layout rectangle
    RectLayout Rect;

    SceneObject* Parent() const { return _parent; }
    const std::vector<std::shared_ptr<SceneObject>>& Children() const { return _children; }
    int SiblingIndex() const;
    // Moves this object under `parent` as its last child (nullptr: to the scene's roots).
    void SetParent(SceneObject* parent);
    // The descendant at a relative path "Panel/Message", or nullptr.
    SceneObject* FindChild(std::string_view path) const;
    // The path from the scene root: "UIRoot/UICanvas/UILoadTip".
    std::string Path() const;

    template <class T, class... A>
    std::shared_ptr<T> AddComponent(A&&... args) {
        auto c = std::make_shared<T>(std::forward<A>(args)...);
        AttachComponent(c);
        return c;
    }
    void AttachComponent(std::shared_ptr<SceneComponent> component);

    template <class T>
    std::shared_ptr<T> GetComponent() const {
        for (auto& c : _components)
            if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) return t;
        return nullptr;
    }
    template <class T>
    std::shared_ptr<T> GetComponentInChildren(bool includeInactive = true) const {
        if (auto c = GetComponent<T>()) return c;
        for (auto& ch : _children) {
            if (!includeInactive && !ch->ActiveSelf()) continue;
            if (auto c = ch->GetComponentInChildren<T>(includeInactive)) return c;
        }
        return nullptr;
    }
    template <class T>
    void GetComponentsInChildren(std::vector<std::shared_ptr<T>>& out) const {
        for (auto& c : _components)
            if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) out.push_back(t);
        for (auto& ch : _children) ch->GetComponentsInChildren<T>(out);
    }
    const std::vector<std::shared_ptr<SceneComponent>>& Components() const { return _components; }

    // Survives the loading of other scenes.
    bool DontDestroyOnLoad = false;

private:
    friend class Scene;
    friend class Templates;
    void BringToLife();    // Awake of components active in the hierarchy
    void MarkDestroyed();  // recursive: flags, OnDestroy hooks
    std::shared_ptr<SceneObject> DetachFromParent();

    uint64_t _id;
    std::string _name;
    bool _active = true;
    bool _destroyed = false;
    bool _isRoot = false;  // a root of the scene: only trees hanging from one are alive
    SceneObject* _parent = nullptr;
    std::vector<std::shared_ptr<SceneObject>> _children;
    std::vector<std::shared_ptr<SceneComponent>> _components;
};

}  // namespace engine
