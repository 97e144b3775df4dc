/*
 * Presses the open message box's buttons from a queue, timed by frame count. The subscription arms
 * _pressAt when a box is shown, and PollInput fires once that frame is reached.
 */
#include "app/HeadlessFrontend.h"

#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "Launcher/Scripts/UILoadTip.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Time.h"

namespace app {

bool PressBoxButton(const std::string& id) {
    auto* box = dynamic_cast<UILoadTip*>(LauncherMgr::GetActiveUI(UIDefine::UILoadTip));
    if (!box) return false;
    ui::Button* button = id == "OK" ? box->OkButton() : box->CancelButton();
    return button && button->Press();
}

HeadlessFrontend::HeadlessFrontend(std::vector<std::string> answers, int delayFrames)
    : _answers(answers.begin(), answers.end()), _delayFrames(delayFrames), _boxShown(LauncherMgr::OnBoxShown([this] {
          // With a delay of 3, a box shown at frame 10 is pressed at the first poll from frame 13
          // on.
          if (!_pressAt) _pressAt = engine::Time::FrameCount() + _delayFrames;
      })) {}

void HeadlessFrontend::PollInput() {
    if (!_pressAt || engine::Time::FrameCount() < *_pressAt) return;
    // Cleared before the press, so that a box shown by the button's listeners can arm its own.
    _pressAt.reset();
    if (_answers.empty()) return;
    std::string answer = _answers.front();
    _answers.pop_front();
    std::string id = answer == "ok" ? "OK" : "Cancel";
    if (!PressBoxButton(id)) engine::EngineLog::Warning("headless: no visible " + id + " button to press");
}

}  // namespace app
