#pragma once
// Draws a mesh on its object in an engine that renders meshes; here it keeps the settings only
// (the frontends draw UI widgets, not meshes).

#include "platform/engine/kept/Mesh.h"
#include "platform/engine/SceneComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class MeshRenderer : public SceneComponent {
public:
    ~MeshRenderer() override;

    bool Enabled = true;
    std::shared_ptr<Mesh> SharedMesh;
    std::vector<std::string> MaterialNames;
};

}  // namespace engine
