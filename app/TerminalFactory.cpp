#include "app/TerminalFactory.h"

namespace app {

std::unique_ptr<engine::Frontend> MakeTerminalFrontend(std::string& error) {
    error = "not available in this build yet; use --frontend headless";
    return nullptr;
}

}  // namespace app
