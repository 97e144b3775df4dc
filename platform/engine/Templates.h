#pragma once
// Templates: JSON files under the data folder's Resources/, loaded by resource path without
// extension ("AssetLoad/UILoadTip" -> Resources/AssetLoad/UILoadTip.json) and instantiated as
// scene objects. The scene file uses the same node format.
//
// Node format:
//   { "name": "UILoadTip", "active": true,
//     "rect": { "anchorMin": [0,0], "anchorMax": [1,1], "sizeDelta": [0,0], "anchoredPosition": [0,0] },
//     "scale": [1,1,1], "position": [0,0,0],
//     "components": [ { "type": "Label", "props": { "text": "..." } },
//                     { "type": "UILoadTip", "fields": { "_labelMsg": "Panel/Message" } } ],
//     "children": [ <node>, ... ] }
// "type" names a registered component type; "props" go to the component's Configure; each
// "fields" entry binds a child object (path relative to the node) into a field of the component.

#include "platform/base/Result.h"
#include "platform/engine/SceneObject.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

class ComponentRegistry {
public:
    using Factory = std::function<std::shared_ptr<SceneComponent>()>;
    static void Register(const std::string& typeName, Factory factory);
    static std::shared_ptr<SceneComponent> Create(const std::string& typeName);  // nullptr when unknown
    static bool Has(const std::string& typeName);
};

// Registers a component type under a name at static-initialisation time. Libraries holding
// registrations are linked whole so that the registrar objects are kept.
#define ENGINE_REGISTER_COMPONENT(Type, NameText)                                                 \
    namespace {                                                                                   \
    const bool registered_##Type = [] {                                                           \
        ::engine::ComponentRegistry::Register(NameText, [] { return std::make_shared<Type>(); }); \
        return true;                                                                              \
    }();                                                                                          \
    }

class Templates {
public:
    // Loads and instantiates the template at a resource path as a new active scene root.
    // Returns nullptr, with an engine error log naming the template and the problem, when the
    // template is missing or malformed.
    static std::shared_ptr<SceneObject> Instantiate(const std::string& resourcePath);
    // Builds the object tree of a node, detached from the scene, components created and fields
    // bound but not yet brought to life. A malformed node fails with a text naming the object
    // and the problem.
    [[nodiscard]] static base::Result<std::shared_ptr<SceneObject>> BuildTree(const nlohmann::json& node);
    // Drops the parsed-template cache (tests that write templates).
    static void ClearCache();
};

}  // namespace engine
