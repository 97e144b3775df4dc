#pragma once
// What the terminal shows of the scene, taken apart from it: the active windows under
// UIRoot/UICanvas in drawing order (later ones on top), each as the labels, buttons and progress
// bars it holds with their areas, and the frontend's own lines of the log. The frontend takes a
// new one for every frame and every key, so a press that closes a box is seen by the next key.

#include <memory>
#include <string>
#include <vector>

namespace ui {
class Button;
}

namespace app {

struct ScreenScene {
    // A rectangle in fractions of the canvas; y grows upwards.
    struct Box {
        float X0 = 0, Y0 = 0, X1 = 1, Y1 = 1;
    };

    struct Item {
        enum class Kind { Label, Button, Bar } Type = Kind::Label;
        Box Area;
        std::string Text;  // label text, or the caption of a button
        std::shared_ptr<ui::Button> Button;
        bool Pressable = false;  // a button that can be pressed now
        bool Focused = false;    // the button with the keyboard focus
        float Fraction = 0;      // a bar's fill, as set (not clamped)
    };

    struct Window {
        std::vector<Item> Items;
        bool HasButtons = false;
    };

    std::vector<Window> Windows;
    std::vector<std::string> LogLines;  // oldest first; the last two are shown

    // The scene as it is now; no windows when there is no active UI canvas.
    static ScreenScene Collect();
};

}  // namespace app
