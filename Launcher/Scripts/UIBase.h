#pragma once
// Base of every launcher window: a component on the window's root object. The window hook
// OnEnter(param) runs when LauncherMgr::Show is given an argument.

#include "platform/engine/SceneComponent.h"

#include <optional>
#include <string>

class UIBase : public engine::SceneComponent {
public:
    // The window hook. The base version keeps the argument in Param.
    virtual void OnEnter(const std::optional<std::string>& param) { Param = param; }

protected:
    std::optional<std::string> Param;
};
