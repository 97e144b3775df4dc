/*
 * Keeps the scene's root objects and two queues of work for fixed points of the frame: first-frame
 * hooks, run by RunPendingStarts, and destruction, run by EndOfFrame. Roots own their trees, while
 * the queues hold weak references, so an entry whose target has gone is skipped. Loading and
 * resetting destroy through DestroyImmediate, so OnDestroy hooks run there too. The state is one
 * process-wide instance without a lock.
 */
#include "platform/engine/Scene.h"

#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"
#include "platform/engine/Templates.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace engine {
namespace {
struct State {
    std::vector<std::shared_ptr<SceneObject>> roots;
    std::vector<std::weak_ptr<SceneObject>> destroyQueue;
    std::vector<std::weak_ptr<SceneComponent>> pendingStarts;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

std::shared_ptr<SceneObject> Scene::CreateObject(std::string name) {
    base::AssertMainThread();
    auto o = std::make_shared<SceneObject>(std::move(name));
    o->_isRoot = true;
    S().roots.push_back(o);
    return o;
}

const std::vector<std::shared_ptr<SceneObject>>& Scene::Roots() {
    base::AssertMainThread();
    return S().roots;
}

// Does not look for duplicates or clear a parent, so the object passed has to be new or just
// detached.
void Scene::AddRoot(std::shared_ptr<SceneObject> object) {
    object->_isRoot = true;
    S().roots.push_back(std::move(object));
}

std::shared_ptr<SceneObject> Scene::RemoveRoot(SceneObject* object) {
    auto& roots = S().roots;
    auto it = std::find_if(roots.begin(), roots.end(), [object](auto& r) { return r.get() == object; });
    if (it == roots.end()) return nullptr;
    // This copy keeps the object alive once the list lets go of it, and hands ownership to the
    // caller.
    auto self = *it;
    self->_isRoot = false;
    roots.erase(it);
    return self;
}

SceneObject* Scene::Find(std::string_view path) {
    base::AssertMainThread();
    auto slash = path.find('/');
    auto first = path.substr(0, slash);
    for (auto& r : S().roots) {
        if (r->Name() != first || r->IsDestroyed()) continue;
        if (slash == std::string_view::npos) return r.get();
        // For "A/B" the root must be named "A" and FindChild gets "B". A miss goes on to the next
        // root of the same name.
        if (auto* found = r->FindChild(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

void Scene::DestroyImmediate(SceneObject* object) {
    base::AssertMainThread();
    if (!object || object->IsDestroyed()) return;
    // Keep the object alive until its hooks have run; callers up the stack (a button's press)
    // may still hold it, and they see IsDestroyed().
    auto self = object->shared_from_this();
    // Marked before it is detached, so the object's OnDestroy hooks can still reach its parent.
    object->MarkDestroyed();
    object->DetachFromParent();
}

void Scene::Destroy(SceneObject* object) {
    base::AssertMainThread();
    if (!object || object->IsDestroyed()) return;
    S().destroyQueue.push_back(object->weak_from_this());
}

void Scene::QueueStart(std::shared_ptr<SceneComponent> component) { S().pendingStarts.push_back(component); }

void Scene::RunPendingStarts() {
    base::AssertMainThread();
    // Taking the list first means that a component woken by one of these Start hooks joins a new
    // list and waits for the next frame.
    auto pending = std::move(S().pendingStarts);
    S().pendingStarts.clear();
    for (auto& w : pending) {
        auto c = w.lock();
        if (!c || c->_destroyed || c->_started) continue;
        c->_started = true;
        c->Start();
    }
}

void Scene::EndOfFrame() {
    base::AssertMainThread();
    // An object queued by an OnDestroy hook during this flush waits for the next one. An object
    // queued twice is destroyed once, because DestroyImmediate ignores one already destroyed.
    auto queue = std::move(S().destroyQueue);
    S().destroyQueue.clear();
    for (auto& w : queue)
        if (auto o = w.lock()) DestroyImmediate(o.get());
}

base::Status Scene::LoadFromFile(const std::filesystem::path& file) {
    base::AssertMainThread();
    using base::Status;
    using base::StatusCode;
    std::ifstream in(file, std::ios::binary);
    if (!in) return Status::Error(StatusCode::IoError, file.string() + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    // With exceptions switched off, bad JSON comes back as a discarded value, which the next line
    // turns into a status.
    auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded()) return Status::Error(StatusCode::InvalidArgument, file.string() + ": not valid JSON");
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
        return Status::Error(StatusCode::InvalidArgument,
                             file.string() + ": a scene is an object with an \"objects\" array");
    // Build every object inactive-free first, then replace the scene's roots: a broken scene
    // leaves the current one as it was.
    std::vector<std::shared_ptr<SceneObject>> built;
    for (auto& node : doc["objects"]) {
        auto obj = Templates::BuildTree(node);
        if (!obj.IsOk()) return Status::Error(obj.GetStatus().Code(), file.string() + ": " + obj.GetStatus().Text());
        built.push_back(std::move(obj).Value());
    }
    // A copy, because DestroyImmediate takes each root out of the list that would otherwise be
    // walked.
    auto old = S().roots;
    for (auto& r : old)
        if (!r->DontDestroyOnLoad) DestroyImmediate(r.get());
    // The new roots are all in place before the first one wakes, so an Awake hook can find objects
    // that come later in the file.
    for (auto& o : built) AddRoot(o);
    for (auto& o : built) o->BringToLife();
    return Status::Ok();
}

void Scene::ResetForTests() {
    auto roots = S().roots;
    for (auto& r : roots) DestroyImmediate(r.get());
    // Cleared after the destruction, because OnDestroy hooks may have added roots or queue entries
    // meanwhile.
    S().roots.clear();
    S().destroyQueue.clear();
    S().pendingStarts.clear();
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Runtime, 1, "engine::Scene",
                                             [] { Scene::ResetForTests(); }};
}  // namespace

}  // namespace engine
