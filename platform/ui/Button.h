#pragma once
// A push button with click listeners. A hidden button (inactive in the hierarchy) cannot be
// pressed. Listeners run on the main thread, inside Press, in the order they were added; an
// error raised by one is logged on the engine log and ends that press.

#include "platform/ui/Widget.h"

#include <functional>
#include <string>
#include <vector>

namespace ui {

class Button : public Widget {
public:
    // The button's identity for frontends ("OK", "Cancel").
    const std::string& Id() const { return _id; }
    void AddListener(std::function<void()> listener) { _listeners.push_back(std::move(listener)); }
    void RemoveAllListeners() { _listeners.clear(); }
    bool CanPress() const;
    // Runs the listeners; returns false (and runs nothing) when the button cannot be pressed.
    bool Press();
    [[nodiscard]] base::Status Configure(const nlohmann::json& props) override;

private:
    std::string _id;
    std::vector<std::function<void()>> _listeners;
};

}  // namespace ui
