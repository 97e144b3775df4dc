#pragma once
// The frontend for tests, CI and automation: draws nothing; presses the message-box buttons
// from a list of answers, one per box, a few frames after each box opens (the window manager's
// "box shown" event). When the list is used up, boxes wait.

#include "Launcher/Scripts/BoxShownSubscription.h"
#include "platform/engine/Frontend.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace app {

class HeadlessFrontend : public engine::Frontend {
public:
    explicit HeadlessFrontend(std::vector<std::string> answers, int delayFrames = 3);
    void PollInput() override;

private:
    std::deque<std::string> _answers;
    int _delayFrames;
    std::optional<int64_t> _pressAt;  // the frame of the next press; a box shown while one is due adds none
    BoxShownSubscription _boxShown;
};

// Presses the visible button with this id ("OK"/"Cancel") of the open message box. Returns
// whether a button was pressed.
bool PressBoxButton(const std::string& id);

}  // namespace app
