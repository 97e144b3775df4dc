#pragma once
// Makes the terminal frontend (drawing the launcher's windows in the terminal).

#include "platform/engine/Frontend.h"

#include <memory>
#include <string>

namespace app {

// nullptr with `error` set when the terminal cannot be used (no terminal, no UTF-8 locale).
std::unique_ptr<engine::Frontend> MakeTerminalFrontend(std::string& error);

}  // namespace app
