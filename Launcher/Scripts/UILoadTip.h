#pragma once
// The message box: a message and up to two buttons, OK and Cancel. A press of a button with a
// callback runs the callback, then closes the box; a button without one shows a notice.

#include "Launcher/Scripts/MessageShowType.h"
#include "Launcher/Scripts/UIBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <functional>
#include <memory>

class UILoadTip : public UIBase {
public:
    // Lays out the buttons by Showtype, then sets the message ("" for none). Param is untouched.
    void OnEnter(const std::optional<std::string>& param) override;
    bool BindField(std::string_view field, engine::SceneObject& target) override;
    [[nodiscard]] base::Status Configure(const nlohmann::json& props) override;

    std::function<void()> OnOk;
    std::function<void()> OnCancel;
    MessageShowType Showtype = MessageShowType::OneButton;

    // Read access for tests and frontends.
    ui::Label* MessageLabel() const { return _labelMsg.get(); }
    ui::Button* OkButton() const { return _btnOk.get(); }
    ui::Button* CancelButton() const { return _btnCancel.get(); }
    ui::Label* OkCaption() const { return _labelOk.get(); }
    ui::Label* CancelCaption() const { return _labelCancel.get(); }

protected:
    // Creation hook: captions in the current language, click listeners.
    void Awake() override;

private:
    void OnClickOkBtn();
    void OnClickCancelBtn();
    void _OnClose();

    std::shared_ptr<ui::Label> _labelMsg;
    std::shared_ptr<ui::Button> _btnOk;
    std::shared_ptr<ui::Button> _btnCancel;
    std::shared_ptr<ui::Label> _labelOk;
    std::shared_ptr<ui::Label> _labelCancel;
};
