#include "GameScripts/Procedure/ProcedurePreload.h"

#include "GameScripts/Procedure/ProcedureLoadAssembly.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/CompositeFormat.h"
#include "platform/framework/Culture.h"
#include "platform/framework/EventBus.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/packages/ResourcePlayMode.h"

namespace Procedure {

using framework::AppLog;

namespace {
constexpr const char* PROGRESS_TEXT_KEY = "base_toast_91";

std::shared_ptr<framework::Localizer> Texts() { return framework::ModuleRegistry::Get<framework::Localizer>(); }
}  // namespace

void ProcedurePreload::LoadedFlags::Clear() {
    _entries.clear();
    _index.clear();
}

void ProcedurePreload::LoadedFlags::Add(const std::string& address) {
    if (_index.count(address)) return;
    _index.emplace(address, _entries.size());
    _entries.emplace_back(address, false);
}

void ProcedurePreload::LoadedFlags::MarkDone(const std::string& address) {
    if (auto it = _index.find(address); it != _index.end()) _entries[it->second].second = true;
}

void ProcedurePreload::OnInit(framework::ProcedureFsm& procedureOwner) {
    _procedureOwner = &procedureOwner;
    // The procedure lives for the process, so the callbacks may keep `this`.
    m_PreLoadAssetCallbacks.LoadAssetSuccessCallback =
        [this](const std::string& assetName, std::shared_ptr<engine::TextBlob> asset, float duration,
               const std::any& userdata) { OnPreLoadAssetSuccess(assetName, std::move(asset), duration, userdata); };
    m_PreLoadAssetCallbacks.LoadAssetFailureCallback =
        [this](const std::string& assetName, packages::LoadAssetStatus status, const std::string& errormessage,
               const std::any& userdata) { OnPreLoadAssetFailure(assetName, status, errormessage, userdata); };
}

void ProcedurePreload::OnEnter(framework::ProcedureFsm&) {
    _loadedFlag.Clear();
    LauncherMgr::Show(UIDefine::UILoadUpdate, Texts()->LookupTextWithArgs(PROGRESS_TEXT_KEY, int32_t{0}));
    framework::ModuleRegistry::Get<framework::EventBus>()->Send(REFRESH_VERSION_EVENT);
    LoadAllConfig();
}

void ProcedurePreload::OnUpdate(framework::ProcedureFsm&, float, float) {
    const auto& entries = _loadedFlag.Entries();
    const size_t n = entries.size();
    const size_t total = n == 0 ? 1 : n;
    size_t done = n == 0 ? 1 : 0;
    // Only the leading run of finished loads counts, so the share never jumps ahead of a load
    // that is still running.
    for (const auto& [address, finished] : entries) {
        if (!finished) break;
        ++done;
    }

    std::string text;
    if (n > 0) {
        const float percent = static_cast<float>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
        text = Texts()->LookupTextWithArgs(PROGRESS_TEXT_KEY, percent);
    } else {
        LauncherMgr::UpdateUIProgress(0.0f);
        const framework::FormatArg zero[] = {int32_t{0}};
        const std::string zeroText = framework::CompositeFormat("{0:f1}", zero, framework::Culture::Current()).text;
        text = Texts()->LookupTextWithArgs(PROGRESS_TEXT_KEY, zeroText);
    }
    LauncherMgr::Show(UIDefine::UILoadUpdate, text);

    if (done >= total) ChangeProcedureToLoadAssembly();
}

void ProcedurePreload::LoadAllConfig() {
    if (_resourceModule->PlayMode() == static_cast<int>(packages::ResourcePlayMode::EditorSimulate)) return;
    // Every load is issued here at once; none waits for another.
    for (const auto& info : _resourceModule->GetAssetInfos(PRELOAD_TAG, "")) PreLoad(info.Address);
}

void ProcedurePreload::PreLoad(const std::string& location) {
    // The entry exists before the load is issued, so a load that completes inside the call
    // marks it like any other.
    _loadedFlag.Add(location);
    _resourceModule->LoadAssetAsync(location, m_PreLoadAssetCallbacks, PRELOAD_PRIORITY, std::any{}, "");
}

void ProcedurePreload::OnPreLoadAssetSuccess(const std::string& assetName, std::shared_ptr<engine::TextBlob>,
                                             float duration, const std::any&) {
    AppLog::Debug("Success preload asset from '{0}' duration '{1}'.", assetName, duration);
    _loadedFlag.MarkDone(assetName);
}

void ProcedurePreload::OnPreLoadAssetFailure(const std::string& assetName, packages::LoadAssetStatus,
                                             const std::string& errormessage, const std::any&) {
    AppLog::Warning("Can not preload asset from '{0}' with error message '{1}'.", assetName, errormessage);
    _loadedFlag.MarkDone(assetName);
}

void ProcedurePreload::ChangeProcedureToLoadAssembly() { ChangeState<ProcedureLoadAssembly>(*_procedureOwner); }

}  // namespace Procedure

using Procedure::ProcedurePreload;
FRAMEWORK_REGISTER_PROCEDURE(ProcedurePreload, "Procedure.ProcedurePreload")
