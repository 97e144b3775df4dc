#pragma once
// Geometry as data: vertex positions and triangles (three vertex indices each). Nothing draws
// it here; downloaded code may build and hand meshes around.

#include "platform/engine/SceneObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Mesh {
public:
    virtual ~Mesh();

    std::string Name;
    std::vector<Vector3> Vertices;
    std::vector<int32_t> Triangles;

    size_t VertexCount() const { return Vertices.size(); }
    // True when the triangle list comes in threes and every index names a vertex.
    bool IsValid() const;
};

}  // namespace engine
