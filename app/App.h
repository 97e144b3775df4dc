#pragma once
// Wiring of the executable: folders, settings, culture, frontend, transcript, the first scene
// and the frame loop.

#include "app/Options.h"

namespace app {

// Exit statuses.
constexpr int EXIT_MAIN_LOGIC = 0;       // the main logic was entered and the launcher windows removed
constexpr int EXIT_START_ERROR = 1;      // bad option, unreadable settings, scene, window template or language data
constexpr int EXIT_QUIT = 3;             // the app quit through a button or QuitGame
constexpr int EXIT_TIME_LIMIT = 4;       // --max-seconds ran out
constexpr int EXIT_ENTRANCE_RAISED = 5;  // the main logic's entry raised; the launcher windows removed
constexpr int EXIT_INTERRUPTED = 130;    // Ctrl-C / SIGTERM

int RunApp(const Options& options, const char* argv0);

}  // namespace app
