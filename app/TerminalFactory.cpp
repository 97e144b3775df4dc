/*
 * Builds the terminal frontend only when stdin and stdout are both terminals; otherwise it returns
 * null with an error text that names the headless frontend as the alternative.
 */
#include "app/TerminalFactory.h"

#include "app/TerminalFrontend.h"
#include "platform/engine/AppPaths.h"

#include <unistd.h>

namespace app {

std::unique_ptr<engine::Frontend> MakeTerminalFrontend(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "stdin and stdout must be a terminal; use --frontend headless to run without one";
        return nullptr;
    }
    auto logFile = engine::AppPaths::PersistentDir() / "logs" / "terminal.log";
    return std::make_unique<TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO, true, logFile);
}

}  // namespace app
