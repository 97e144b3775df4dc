#pragma once
// The loaded scene: its root objects, find by path, destruction at once and at the end of the
// frame, and the first-frame hooks still to run. Main thread only.

#include "platform/base/Status.h"
#include "platform/engine/SceneObject.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Scene {
public:
    // A new active object at the scene's root.
    static std::shared_ptr<SceneObject> CreateObject(std::string name);
    // The object at "UIRoot/UICanvas" (first segment a root object's name), or nullptr.
    static SceneObject* Find(std::string_view path);
    static const std::vector<std::shared_ptr<SceneObject>>& Roots();

    // Destroys the object and its children now; references to them report destroyed.
    static void DestroyImmediate(SceneObject* object);
    // Queues the object for destruction at the end of the current frame; it stays in place (and
    // on screen) until then. A queued object that is already gone is skipped.
    static void Destroy(SceneObject* object);

    // Loads the scene file (JSON, see Templates.h for the node format): objects marked
    // DontDestroyOnLoad survive, every other root object is destroyed. A failure names the file
    // and the problem and leaves the current scene as it was.
    [[nodiscard]] static base::Status LoadFromFile(const std::filesystem::path& file);

    // Engine side: first-frame hooks of components that came to life before this frame.
    static void RunPendingStarts();
    // Engine side: flushes the end-of-frame destroy queue.
    static void EndOfFrame();

    // Test hook: destroys every object.
    static void ResetForTests();

private:
    friend class SceneObject;
    friend class Templates;
    static void QueueStart(std::shared_ptr<SceneComponent> component);
    static void AddRoot(std::shared_ptr<SceneObject> object);
    static std::shared_ptr<SceneObject> RemoveRoot(SceneObject* object);
};

}  // namespace engine
