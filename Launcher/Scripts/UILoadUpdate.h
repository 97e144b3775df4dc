#pragma once
// The progress window: a description line, a progress bar, and the app-version,
// resource-version, device-identifier and server-tag labels.

#include "Launcher/Scripts/UIBase.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressFillBar.h"

#include <memory>

class UILoadUpdate : public UIBase {
public:
    void OnEnter(const std::optional<std::string>& param) override;
    // First-frame hook: the bar starts empty.
    void Start() override;
    virtual void OnUpdateUIProgress(float progress);
    void OnRefreshVersion(const std::optional<std::string>& appId, const std::optional<std::string>& resId);
    void OnRefreshServerTag(const std::string& serverTag);

    bool BindField(std::string_view field, engine::SceneObject& target) override;

    std::shared_ptr<ui::Label> _label_desc;
    std::shared_ptr<ui::Label> _label_appid;
    std::shared_ptr<ui::Label> _label_resid;

private:
    std::shared_ptr<ui::ProgressFillBar> _progressBar;
    std::shared_ptr<ui::Label> _labelDeviceId;
    std::shared_ptr<ui::Label> _labelSeverTag;

public:
    // Read access for tests and frontends.
    ui::ProgressFillBar* ProgressBar() const { return _progressBar.get(); }
    ui::Label* DeviceIdLabel() const { return _labelDeviceId.get(); }
    ui::Label* ServerTagLabel() const { return _labelSeverTag.get(); }
};
