#include "Launcher/Scripts/UIDefine.h"

#include "platform/engine/EngineLog.h"

void UIDefine::RegisterUI(std::map<std::string, std::string>* list) {
    if (!list) {
        engine::EngineLog::Error("[UIManager]list is null");
        return;
    }
    for (const auto* name : {&UILoadUpdate, &UILoadTip})
        if (!list->count(*name)) (*list)[*name] = "AssetLoad/" + *name;
}
