/*
 * Fills and runs a message box whose Showtype, OnOk and OnCancel are set from outside. Awake wires
 * captions and listeners, OnEnter lays out the buttons and writes the message, and a press goes
 * through the stored callback to _OnClose, which hides the window through LauncherMgr. Showtype
 * has to be set before OnEnter, as nothing here reads it later.
 */
#include "Launcher/Scripts/UILoadTip.h"

#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Templates.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"

namespace {
// Reads "this button should not exist"; it replaces the message when a pressed button has no
// callback.
const char* const kNoCallbackNotice = "<color=#BA3026>该按钮不应该存在</color>";
}

void UILoadTip::Awake() {
    // Captions are looked up once here and OnEnter leaves them alone, so a later language change
    // does not reach them.
    auto localizer = framework::ModuleRegistry::Get<framework::Localizer>();
    if (_labelOk) _labelOk->SetText(localizer->LookupText("base_toast_21"));
    if (_labelCancel) _labelCancel->SetText(localizer->LookupText("base_toast_22"));
    // The listeners hold the box weakly: the box owns its buttons.
    std::weak_ptr<UILoadTip> weak = std::static_pointer_cast<UILoadTip>(shared_from_this());
    if (_btnOk)
        _btnOk->AddListener([weak] {
            // The lock fails once the box is gone, and otherwise keeps it alive until the handler
            // returns.
            if (auto self = weak.lock()) self->OnClickOkBtn();
        });
    if (_btnCancel)
        _btnCancel->AddListener([weak] {
            if (auto self = weak.lock()) self->OnClickCancelBtn();
        });
}

void UILoadTip::OnEnter(const std::optional<std::string>& param) {
    auto show = [](const std::shared_ptr<ui::Button>& b, bool on) {
        if (b && b->GetSceneObject()) b->GetSceneObject()->SetActive(on);
    };
    // The cases set both buttons, because an earlier showing may have hidden one. A value without
    // a case, which the cast in Configure lets through, leaves them as they were.
    switch (Showtype) {
        case MessageShowType::TwoButton:
            show(_btnOk, true);
            show(_btnCancel, true);
            break;
        case MessageShowType::OneButton:
            show(_btnOk, true);
            show(_btnCancel, false);
            break;
        case MessageShowType::None:
            show(_btnOk, false);
            show(_btnCancel, false);
            break;
        default: break;
    }
    if (_labelMsg) _labelMsg->SetText(param.value_or(""));
}

void UILoadTip::OnClickOkBtn() {
    if (!OnOk) {
        if (_labelMsg) _labelMsg->SetText(kNoCallbackNotice);
        return;
    }
    // Keep the callback alive while it runs: it may replace OnOk (a new box in this window).
    auto callback = OnOk;
    callback();
    _OnClose();
}

void UILoadTip::OnClickCancelBtn() {
    // Returning before _OnClose keeps the box open with the notice in it.
    if (!OnCancel) {
        if (_labelMsg) _labelMsg->SetText(kNoCallbackNotice);
        return;
    }
    auto callback = OnCancel;
    callback();
    _OnClose();
}

void UILoadTip::_OnClose() { LauncherMgr::Hide(UIDefine::UILoadTip); }

bool UILoadTip::BindField(std::string_view field, engine::SceneObject& target) {
    const std::string w = "UILoadTip";
    if (field == "_labelMsg") return ui::BindWidget(_labelMsg, target, w, "_labelMsg");
    if (field == "_btnOk") return ui::BindWidget(_btnOk, target, w, "_btnOk");
    if (field == "_btnCancel") return ui::BindWidget(_btnCancel, target, w, "_btnCancel");
    if (field == "_labelOk") return ui::BindWidget(_labelOk, target, w, "_labelOk");
    if (field == "_labelCancel") return ui::BindWidget(_labelCancel, target, w, "_labelCancel");
    return false;
}

base::Status UILoadTip::Configure(const nlohmann::json& props) {
    if (!props.is_object()) return PropsRefused("props must be an object");
    // Without the key, Showtype keeps its current value, OneButton by default.
    if (auto s = props.find("Showtype"); s != props.end()) {
        if (!s->is_number_integer()) return PropsRefused("Showtype must be an integer");
        Showtype = static_cast<MessageShowType>(s->get<int>());
    }
    return base::Status::Ok();
}

ENGINE_REGISTER_COMPONENT(UILoadTip, "UILoadTip")
