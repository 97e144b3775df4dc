#pragma once
// Optional button styling of the message box: captions of its three styled buttons, and the
// style each box names. Only the default style is defined.

#include "platform/engine/SceneComponent.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <memory>

class LoadStyle : public engine::SceneComponent {
public:
    enum class StyleEnum : int {
        Style_Default = 0,
        Style_QuitApp = 1,
        Style_RestartApp = 2,
        Style_Retry = 3,
        Style_StartUpdate_Notice = 4,
        Style_DownLoadApk = 5,
        Style_Clear = 6,
        Style_DownZip = 7,
    };

    void SetStyle(StyleEnum type);
    bool BindField(std::string_view field, engine::SceneObject& target) override;

    std::shared_ptr<ui::Button> _btn_ignore;
    std::shared_ptr<ui::Button> _btn_update;
    std::shared_ptr<ui::Button> _btn_package;
    std::shared_ptr<ui::Label> _label_ignore;
    std::shared_ptr<ui::Label> _label_update;
    std::shared_ptr<ui::Label> _label_package;

protected:
    // Creation hook: captions in the current language.
    void Awake() override;
};
