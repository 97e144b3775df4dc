/*
 * Works out which button the keyboard acts on and carries key presses over to it. Mark, Move and
 * both ways of pressing start from Buttons, which rebuilds the list from the given scene and
 * corrects _focus, so the index is used only against a fresh list.
 */
#include "app/ButtonFocus.h"

#include "platform/ui/Button.h"

#include <algorithm>
#include <utility>

namespace app {

std::vector<ui::Button*> ButtonFocus::Buttons(const ScreenScene& scene) {
    const auto& windows = scene.Windows;
    std::vector<std::pair<float, ui::Button*>> found;
    // Windows are walked from last to first, and the walk ends after the first one that yields a
    // button, so the windows below it are out of reach.
    for (auto it = windows.rbegin(); it != windows.rend() && found.empty(); ++it)
        for (auto& item : it->Items)
            if (item.Type == ScreenScene::Item::Kind::Button && item.Pressable)
                found.emplace_back(item.Area.X0, item.Button.get());
    // Buttons with an equal left edge keep their order in the scene.
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<ui::Button*> buttons;
    std::vector<const void*> keys;
    for (auto& [x, b] : found) {
        buttons.push_back(b);
        keys.push_back(b);
    }
    // Order counts as well as identity: the same buttons swapped are a new set. Without an "OK"
    // the first button gets the focus.
    if (keys != _buttonKeys) {
        _buttonKeys = keys;
        _focus = 0;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->Id() == "OK") _focus = static_cast<int>(i);
    }
    if (_focus >= static_cast<int>(buttons.size())) _focus = 0;
    return buttons;
}

void ButtonFocus::Mark(ScreenScene& scene) {
    auto buttons = Buttons(scene);
    if (buttons.empty()) return;
    for (auto& window : scene.Windows)
        for (auto& item : window.Items)
            if (item.Type == ScreenScene::Item::Kind::Button && item.Button.get() == buttons[_focus])
                item.Focused = true;
}

void ButtonFocus::Apply(KeyDecoder::Key key, const ScreenScene& scene) {
    switch (key) {
        case KeyDecoder::Key::FocusNext: Move(scene, 1); break;
        case KeyDecoder::Key::FocusPrevious: Move(scene, -1); break;
        case KeyDecoder::Key::PressFocused: {
            auto buttons = Buttons(scene);
            if (!buttons.empty()) buttons[_focus]->Press();
            break;
        }
        case KeyDecoder::Key::PressOk: PressById(scene, "OK"); break;
        case KeyDecoder::Key::PressCancel: PressById(scene, "Cancel"); break;
    }
}

void ButtonFocus::Move(const ScreenScene& scene, int step) {
    auto buttons = Buttons(scene);
    if (buttons.empty()) return;
    int n = static_cast<int>(buttons.size());
    // Adding n keeps the index from going negative: with n = 2, focus 0 and step -1, -1 % 2 is -1,
    // and (-1 + 2) % 2 gives 1.
    _focus = ((_focus + step) % n + n) % n;
}

void ButtonFocus::PressById(const ScreenScene& scene, const std::string& id) {
    for (auto* b : Buttons(scene))
        if (b->Id() == id) {
            b->Press();
            return;
        }
}

}  // namespace app
