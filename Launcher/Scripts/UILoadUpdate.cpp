/*
 * Writes launch progress into the widgets that BindField attached; one left unbound is skipped.
 * OnEnter fills the description, app version and device labels, while progress, resource version
 * and server tag come in through their own methods.
 */
#include "Launcher/Scripts/UILoadUpdate.h"

#include "platform/engine/AppEnvironment.h"
#include "platform/engine/Templates.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"

// Goes through the virtual method, so an override sees the 0 too; progress reported earlier is
// overwritten.
void UILoadUpdate::Start() { OnUpdateUIProgress(0); }

void UILoadUpdate::OnEnter(const std::optional<std::string>& param) {
    // Without a text the whole refresh is skipped: the labels and Param keep their earlier values.
    if (!param) return;
    Param = param;
    if (_label_desc) _label_desc->SetText(*param);
    // The empty resource version makes OnRefreshVersion leave that label as it is.
    OnRefreshVersion(engine::AppEnvironment::ApplicationVersion(), std::string());
    if (_labelDeviceId) _labelDeviceId->SetText(engine::AppEnvironment::DeviceUniqueIdentifier());
}

void UILoadUpdate::OnRefreshVersion(const std::optional<std::string>& appId, const std::optional<std::string>& resId) {
    auto localizer = framework::ModuleRegistry::Get<framework::Localizer>();
    // Each version stands alone: a null or empty one keeps its label's old text instead of
    // blanking it.
    if (appId && !appId->empty() && _label_appid)
        _label_appid->SetText(localizer->LookupTextWithArgs("base_toast_11", *appId));
    if (resId && !resId->empty() && _label_resid)
        _label_resid->SetText(localizer->LookupTextWithArgs("base_toast_12", *resId));
}

void UILoadUpdate::OnRefreshServerTag(const std::string& serverTag) {
    if (_labelSeverTag) _labelSeverTag->SetText(serverTag);
}

void UILoadUpdate::OnUpdateUIProgress(float progress) {
    if (_progressBar) _progressBar->SetFraction(progress);
}

bool UILoadUpdate::BindField(std::string_view field, engine::SceneObject& target) {
    const std::string w = "UILoadUpdate";
    if (field == "_progressBar") return ui::BindWidget(_progressBar, target, w, "_progressBar");
    if (field == "_label_desc") return ui::BindWidget(_label_desc, target, w, "_label_desc");
    if (field == "_label_appid") return ui::BindWidget(_label_appid, target, w, "_label_appid");
    if (field == "_label_resid") return ui::BindWidget(_label_resid, target, w, "_label_resid");
    if (field == "_labelDeviceId") return ui::BindWidget(_labelDeviceId, target, w, "_labelDeviceId");
    if (field == "_labelSeverTag") return ui::BindWidget(_labelSeverTag, target, w, "_labelSeverTag");
    return false;
}

ENGINE_REGISTER_COMPONENT(UILoadUpdate, "UILoadUpdate")
