#pragma once
// Rendering and input are a frontend's job; the system never knows which one runs.

#include <string>

namespace engine {

class Frontend {
public:
    virtual ~Frontend() = default;
    // Start of a frame: turn the person's (or the script's) input into button presses.
    virtual void PollInput() {}
    // After the modules updated: draw what changed.
    virtual void Render() {}
    // An http(s) URL the app asked to open (already checked by AppEnvironment).
    virtual void OpenUrl(const std::string& url) {}
    // The app is about to exit: restore whatever the frontend changed (terminal modes).
    virtual void Close() {}
};

}  // namespace engine
