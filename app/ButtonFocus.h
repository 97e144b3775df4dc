#pragma once
// The keyboard focus among the buttons a person can press: those of the topmost window that has
// a pressable button, left to right on screen. A new set of buttons (a new box, or one laid out
// again) starts with the focus on OK. Main thread only; presses run the buttons' listeners.

#include "app/KeyDecoder.h"
#include "app/ScreenScene.h"

#include <vector>

namespace app {

class ButtonFocus {
public:
    // The pressable buttons of `scene`, left to right; a changed set resets the focus.
    std::vector<ui::Button*> Buttons(const ScreenScene& scene);
    // Marks the focused button's item in `scene` for drawing.
    void Mark(ScreenScene& scene);
    // What a key does to the buttons of `scene` (a scene taken just before: a press may end it).
    void Apply(KeyDecoder::Key key, const ScreenScene& scene);
    // A box was shown (laid out again too, with the same buttons): the focus goes back to OK.
    void Reset() {
        _buttonKeys.clear();
        _focus = 0;
    }

private:
    void Move(const ScreenScene& scene, int step);
    void PressById(const ScreenScene& scene, const std::string& id);

    std::vector<const void*> _buttonKeys;  // identity of the last set seen
    int _focus = 0;
};

}  // namespace app
