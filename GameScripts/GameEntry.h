#pragma once
// The entry component on an object of the first scene: when created, it makes sure the
// framework modules exist, starts the procedures and keeps its object across scene loads.

#include "platform/engine/SceneComponent.h"

class GameEntry : public engine::SceneComponent {
protected:
    void Awake() override;
};
