#include "platform/engine/kept/Mesh.h"

namespace engine {

Mesh::~Mesh() = default;

bool Mesh::IsValid() const {
    if (Triangles.size() % 3 != 0) return false;
    for (int32_t i : Triangles)
        if (i < 0 || static_cast<size_t>(i) >= Vertices.size()) return false;
    return true;
}

}  // namespace engine
