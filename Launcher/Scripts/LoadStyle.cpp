#include "Launcher/Scripts/LoadStyle.h"

#include "platform/engine/EngineLog.h"
#include "platform/engine/Templates.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"

void LoadStyle::Awake() {
    auto localizer = framework::ModuleRegistry::Get<framework::Localizer>();
    if (_label_ignore) _label_ignore->SetText(localizer->LookupText("base_toast_22"));
    if (_label_update) _label_update->SetText(localizer->LookupText("base_toast_21"));
    if (_label_package) _label_package->SetText(localizer->LookupText("base_toast_23"));
}

void LoadStyle::SetStyle(StyleEnum type) {
    if (type == StyleEnum::Style_Default) return;
    // No style but the default has a definition in this build.
    engine::EngineLog::Error("LoadConfig is null");
}

bool LoadStyle::BindField(std::string_view field, engine::SceneObject& target) {
    const std::string w = "UILoadTip";
    if (field == "_btn_ignore") return ui::BindWidget(_btn_ignore, target, w, "_btn_ignore");
    if (field == "_btn_update") return ui::BindWidget(_btn_update, target, w, "_btn_update");
    if (field == "_btn_package") return ui::BindWidget(_btn_package, target, w, "_btn_package");
    if (field == "_label_ignore") return ui::BindWidget(_label_ignore, target, w, "_label_ignore");
    if (field == "_label_update") return ui::BindWidget(_label_update, target, w, "_label_update");
    if (field == "_label_package") return ui::BindWidget(_label_package, target, w, "_label_package");
    return false;
}

ENGINE_REGISTER_COMPONENT(LoadStyle, "LoadStyle")
