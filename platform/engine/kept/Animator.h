#pragma once
// The state-machine animation component's settings. The engine plays no animation, so nothing
// advances it; downloaded code may read and write its settings.

#include "platform/engine/SceneComponent.h"

#include <string>

namespace engine {

class Animator : public SceneComponent {
public:
    ~Animator() override;

    bool Enabled = true;
    float Speed = 1;
    std::string ControllerName;
};

}  // namespace engine
