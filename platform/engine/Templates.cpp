/*
 * Turns JSON nodes into trees of scene objects. Build checks a node, creates its object, then its
 * children, then its components, and only notes the field references it meets; BuildTree resolves
 * those once the whole tree stands. Instantiate adds a cache of parsed files in front and puts the
 * finished tree into the scene, where its components wake. Errors travel up as text that names the
 * node, and a refused tree is dropped before any of its hooks has run.
 */
#include "platform/engine/Templates.h"

#include "platform/base/ProcessState.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Scene.h"

#include <fstream>
#include <sstream>
#include <unordered_map>

namespace engine {
namespace {

// A local static is created on first use, so Register works from another file's static initialiser
// whatever the order of initialisation.
std::map<std::string, ComponentRegistry::Factory>& Factories() {
    static std::map<std::string, ComponentRegistry::Factory> f;
    return f;
}
// The parsed-template cache; the factories above are fixed at static initialisation and are
// not state a test resets.
struct State {
    std::unordered_map<std::string, nlohmann::json> cache;
};
State& S() {
    static State s;
    return s;
}

// Writes to `out` only when the whole value fits, so a refused one such as [1, "a"] leaves it
// untouched.
bool ReadVec2(const nlohmann::json& j, Vector2& out) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return false;
    out = {j[0].get<float>(), j[1].get<float>()};
    return true;
}
bool ReadVec3(const nlohmann::json& j, Vector3& out) {
    if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number()) return false;
    out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
    return true;
}

// A field reference noted during Build. The raw `node` pointer stays valid because the tree under
// construction owns the node, and BuildTree holds the root while it binds.
struct PendingBind {
    std::shared_ptr<SceneComponent> component;
    SceneObject* node;
    std::string type, field, path;
};

// Returns nullptr with `error` set at the first problem, and the callers up the recursion pass
// both on unchanged. `binds` is shared by the whole tree and may be partly filled after a failure.
std::shared_ptr<SceneObject> Build(const nlohmann::json& node, std::string& error, std::vector<PendingBind>& binds,
                                   int depth) {
    // The root has depth 0, so 65 levels pass and the next is refused. This bounds the recursion
    // on a badly nested file.
    if (depth > 64) {
        error = "objects nested too deep";
        return nullptr;
    }
    if (!node.is_object()) {
        error = "an object node must be a JSON object";
        return nullptr;
    }
    auto nameIt = node.find("name");
    if (nameIt == node.end() || !nameIt->is_string() || nameIt->get<std::string>().empty()) {
        error = "an object node needs a non-empty \"name\"";
        return nullptr;
    }
    std::string name = nameIt->get<std::string>();
    auto obj = std::make_shared<SceneObject>(name);
    if (auto a = node.find("active"); a != node.end()) {
        if (!a->is_boolean()) {
            error = name + ": \"active\" must be true or false";
            return nullptr;
        }
        // Only stores the flag here: the object hangs from no scene root yet, so SetActive wakes
        // nothing.
        obj->SetActive(a->get<bool>());
    }
    if (auto r = node.find("rect"); r != node.end()) {
        if (!r->is_object()) {
            error = name + ": \"rect\" must be an object";
            return nullptr;
        }
        // Set even for an empty "rect". Missing parts keep the RectLayout defaults: {"sizeDelta":
        // [200, 50]} changes the size and leaves both anchors at 0.5, 0.5.
        obj->HasRect = true;
        const std::pair<const char*, Vector2*> parts[] = {{"anchorMin", &obj->Rect.anchorMin},
                                                          {"anchorMax", &obj->Rect.anchorMax},
                                                          {"sizeDelta", &obj->Rect.sizeDelta},
                                                          {"anchoredPosition", &obj->Rect.anchoredPosition}};
        for (auto& [key, dst] : parts)
            if (auto v = r->find(key); v != r->end() && !ReadVec2(*v, *dst)) {
                error = name + ": rect." + key + " must be [x, y]";
                return nullptr;
            }
    }
    if (auto s = node.find("scale"); s != node.end() && !ReadVec3(*s, obj->LocalScale)) {
        error = name + ": \"scale\" must be [x, y, z]";
        return nullptr;
    }
    if (auto p = node.find("position"); p != node.end() && !ReadVec3(*p, obj->LocalPosition)) {
        error = name + ": \"position\" must be [x, y, z]";
        return nullptr;
    }
    if (auto ch = node.find("children"); ch != node.end()) {
        if (!ch->is_array()) {
            error = name + ": \"children\" must be an array";
            return nullptr;
        }
        for (auto& c : *ch) {
            // Children are built before this node's components, so their field references come
            // earlier in `binds`.
            auto child = Build(c, error, binds, depth + 1);
            if (!child) return nullptr;
            // From here the parent owns the child; until then the local shared_ptr is its sole
            // owner.
            child->SetParent(obj.get());
        }
    }
    if (auto comps = node.find("components"); comps != node.end()) {
        if (!comps->is_array()) {
            error = name + ": \"components\" must be an array";
            return nullptr;
        }
        for (auto& c : *comps) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
                error = name + ": a component needs a \"type\"";
                return nullptr;
            }
            std::string type = c["type"].get<std::string>();
            auto component = ComponentRegistry::Create(type);
            if (!component) {
                error = name + ": unknown component type \"" + type + "\"";
                return nullptr;
            }
            // Configure runs before the component is attached, so GetSceneObject() still answers
            // nullptr in it. The value is passed on whatever its JSON type; checking it is left to
            // the component.
            if (auto props = c.find("props"); props != c.end()) {
                if (auto status = component->Configure(*props); !status.IsOk()) {
                    error = name + ": " + type + ": " + status.Text();
                    return nullptr;
                }
            }
            if (auto fields = c.find("fields"); fields != c.end()) {
                if (!fields->is_object()) {
                    error = name + ": " + type + ": \"fields\" must be an object";
                    return nullptr;
                }
                for (auto& [field, path] : fields->items()) {
                    if (!path.is_string()) {
                        error = name + ": " + type + "." + field + " must name a child path";
                        return nullptr;
                    }
                    // Not resolved here, because the target may carry components that have to be
                    // attached before BindField can look for them.
                    binds.push_back({component, obj.get(), type, field, path.get<std::string>()});
                }
            }
            // Sets the owner without waking the component, as the tree is still detached.
            obj->AttachComponent(component);
        }
    }
    return obj;
}

}  // namespace

void ComponentRegistry::Register(const std::string& typeName, Factory factory) {
    // Registering a name again replaces the earlier factory.
    Factories()[typeName] = std::move(factory);
}

// An unknown name gives nullptr, which Build reports together with the node's name.
std::shared_ptr<SceneComponent> ComponentRegistry::Create(const std::string& typeName) {
    auto it = Factories().find(typeName);
    return it == Factories().end() ? nullptr : it->second();
}

bool ComponentRegistry::Has(const std::string& typeName) { return Factories().count(typeName) != 0; }

base::Result<std::shared_ptr<SceneObject>> Templates::BuildTree(const nlohmann::json& node) {
    auto refused = [](std::string text) {
        return base::Status::Error(base::StatusCode::InvalidArgument, std::move(text));
    };
    std::vector<PendingBind> binds;
    std::string error;
    // The tree is built detached from the scene, so nothing in it comes to life before every
    // field is bound and the caller has placed it.
    auto root = Build(node, error, binds, 0);
    // On failure the objects built so far are freed with their last shared_ptr, and the noted
    // references are dropped without being followed.
    if (!root) return refused(std::move(error));
    for (auto& b : binds) {
        // Paths start at the node that holds the component and lead downwards: an empty one means
        // that node itself, "Panel/Message" a grandchild. A parent or sibling cannot be reached.
        SceneObject* target = b.path.empty() ? b.node : b.node->FindChild(b.path);
        if (!target)
            return refused(b.node->Name() + ": " + b.type + "." + b.field + ": no child at \"" + b.path + "\"");
        if (!b.component->BindField(b.field, *target))
            return refused(b.node->Name() + ": " + b.type + " cannot bind field \"" + b.field + "\" to \"" + b.path +
                           "\"");
    }
    return root;
}

// Returns nullptr after logging the reason, so callers have to check the result. Each successful
// call builds a new tree; only the parsed JSON is shared between calls.
std::shared_ptr<SceneObject> Templates::Instantiate(const std::string& resourcePath) {
    auto& cache = S().cache;
    auto it = cache.find(resourcePath);
    if (it == cache.end()) {
        // "UI/Tip" becomes Resources/UI/Tip.json in the data folder.
        auto file = AppPaths::ResourcesDir() / (resourcePath + ".json");
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            EngineLog::Error("Template \"" + resourcePath + "\" not found at " + file.string());
            return nullptr;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
        if (doc.is_discarded()) {
            EngineLog::Error("Template \"" + resourcePath + "\": " + file.string() + " is not valid JSON");
            return nullptr;
        }
        // Cached only after a successful parse, so a missing or malformed file is read again on
        // the next call. A document that parses but is refused by BuildTree stays cached and is
        // refused again until ClearCache.
        it = cache.emplace(resourcePath, std::move(doc)).first;
    }
    auto built = BuildTree(it->second);
    if (!built.IsOk()) {
        EngineLog::Error("Template \"" + resourcePath + "\" refused: " + built.GetStatus().Text());
        return nullptr;
    }
    auto root = std::move(built).Value();
    // Must come before BringToLife, which returns at once for a tree without a scene root. If the
    // template's root is inactive, its components wait for a later SetActive(true).
    Scene::AddRoot(root);
    root->BringToLife();
    return root;
}

// Trees already built are unaffected, as they keep no link to the cached JSON; the next
// Instantiate reads its file afresh.
void Templates::ClearCache() { S() = State{}; }

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Runtime, 2, "engine::Templates",
                                             [] { Templates::ClearCache(); }};
}  // namespace

}  // namespace engine
