#pragma once
// What the UI widgets share: an optional observation name (the window and the window's field
// that refers to the widget) under which changes are recorded in the transcript.

#include "platform/engine/SceneComponent.h"

#include <string>

namespace ui {

class Widget : public engine::SceneComponent {
public:
    // Called by a window when it binds this widget into one of its fields.
    void SetObservedAs(std::string window, std::string field) {
        _window = std::move(window);
        _field = std::move(field);
    }
    const std::string& ObservedWindow() const { return _window; }
    const std::string& ObservedField() const { return _field; }
    bool IsObserved() const { return !_field.empty(); }

private:
    std::string _window, _field;
};

// Binds the widget of type T on `target` into `out` and names it for the transcript. Returns
// false when the target carries no such widget.
template <class T>
bool BindWidget(std::shared_ptr<T>& out, engine::SceneObject& target, const std::string& window,
                const std::string& field);

}  // namespace ui

#include "platform/engine/SceneObject.h"

namespace ui {
template <class T>
bool BindWidget(std::shared_ptr<T>& out, engine::SceneObject& target, const std::string& window,
                const std::string& field) {
    auto w = target.GetComponent<T>();
    if (!w) return false;
    w->SetObservedAs(window, field);
    out = w;
    return true;
}
}  // namespace ui
