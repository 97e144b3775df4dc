#include "platform/engine/kept/MeshRenderer.h"

#include "platform/engine/Templates.h"

namespace engine {

MeshRenderer::~MeshRenderer() = default;

ENGINE_REGISTER_COMPONENT(MeshRenderer, "MeshRenderer")

}  // namespace engine
