#pragma once
// The check at start that the data folder holds what the launch needs beyond the settings and
// the scene (which are read, and refused, where they are loaded): both window templates, each
// building a tree whose root carries its window, and the language data of every language the
// app knows, each a JSON object. A start without one of them would wait for a window that is
// never built, so it stops before anything runs.

#include "platform/base/Status.h"

namespace app {

// Ok when everything is in place; otherwise a line naming the file and its problem. Reads the
// folders of engine::AppPaths.
[[nodiscard]] base::Status CheckLaunchData();

}  // namespace app
