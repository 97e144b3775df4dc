#include "platform/ui/Button.h"

#include "platform/base/MainThread.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Templates.h"
#include "platform/engine/Transcript.h"

#include <exception>

namespace ui {

bool Button::CanPress() const { return !IsDestroyed() && GetSceneObject() && GetSceneObject()->ActiveInHierarchy(); }

bool Button::Press() {
    base::AssertMainThread();
    if (!CanPress()) return false;
    engine::Transcript::Record("press", {{"button", _id}});
    // A listener may destroy the window holding this button: keep the button and its
    // listeners alive until they have all returned.
    auto self = shared_from_this();
    auto listeners = _listeners;
    // Presses come from the frontend's input step, outside the modules' protection. A listener
    // that raises ends this press only (the listeners after it do not run), like a raising
    // module update ends only that update: the frame and the app go on.
    try {
        for (auto& l : listeners) l();
    } catch (const std::exception& e) {
        engine::EngineLog::Error("Unhandled exception in a press of button " + _id + ": " + e.what());
    } catch (...) {
        engine::EngineLog::Error("Unhandled exception in a press of button " + _id);
    }
    return true;
}

base::Status Button::Configure(const nlohmann::json& props) {
    if (!props.is_object()) return PropsRefused("props must be an object");
    if (auto t = props.find("id"); t != props.end()) {
        if (!t->is_string()) return PropsRefused("id must be a string");
        _id = t->get<std::string>();
    }
    return base::Status::Ok();
}

}  // namespace ui

using ui::Button;
ENGINE_REGISTER_COMPONENT(Button, "Button")
