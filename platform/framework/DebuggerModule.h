#pragma once
// The debugger module: where an in-game debug console would live. It holds whether it is
// active; nothing in this app shows one.

#include "platform/base/IModule.h"

namespace framework {

class DebuggerModule : public base::IModule {
public:
    bool ActiveWindow = false;
};

}  // namespace framework
