/*
 * Requests the package version and then its manifest in a routine, while OnUpdate waits for the
 * flag set at the routine's end and picks the next state by play mode. A failure of either request
 * goes to OnInitResourcesError, which opens a box or, in host mode with optional updates, lets the
 * start go on with the recorded version. That fallback changes state directly, and the flag stays
 * false.
 */
#include "GameScripts/Procedure/ProcedureInitResources.h"

#include "GameScripts/Procedure/ProcedureCreateDownloader.h"
#include "GameScripts/Procedure/ProcedurePreload.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/PrefsStore.h"
#include "platform/packages/ResourcePlayMode.h"

namespace Procedure {

using framework::AppLog;
using framework::PrefsStore;

namespace {
constexpr int PLAY_MODE_HOST = static_cast<int>(packages::ResourcePlayMode::Host);
constexpr int PLAY_MODE_WEB = static_cast<int>(packages::ResourcePlayMode::Web);
constexpr int UPDATE_STYLE_OPTIONAL = 2;
constexpr int UPDATE_NOTICE_NOTICE = 1;
std::shared_ptr<framework::Localizer> Loc() { return framework::ModuleRegistry::Get<framework::Localizer>(); }
}  // namespace

void ProcedureInitResources::OnEnter(framework::ProcedureFsm& procedureOwner) {
    _procedureOwner = &procedureOwner;
    // Cleared before the routine starts; a value left over from an earlier entry would let the
    // next update leave before the new requests have ended.
    _initResourcesComplete = false;
    LauncherMgr::Show(UIDefine::UILoadUpdate, Loc()->LookupText("base_toast_41"));
    StartInitResources(&procedureOwner);
}

// Serves both the entry and the retry buttons. A retry need not clear the flag, because the error
// paths end the routine before it is set.
void ProcedureInitResources::StartInitResources(framework::ProcedureFsm* procedureOwner) {
    framework::ModuleRegistry::Get<tasks::RoutineRunner>()->Start(InitResources(procedureOwner));
}

tasks::Routine ProcedureInitResources::InitResources(framework::ProcedureFsm* procedureOwner) {
    AppLog::Info("更新资源清单！！！");
    LauncherMgr::Show(UIDefine::UILoadUpdate, Loc()->LookupText("base_toast_42"));

    auto versionOp = _resourceModule->RequestPackageVersionAsync(false, REQUEST_TIMEOUT_SECONDS);
    // Hands the operation to the routine runner, which resumes here once it has ended; its status
    // and version are read only after that.
    co_yield versionOp;
    if (versionOp->Status() != tasks::OperationStatus::Succeeded) {
        OnInitResourcesError(*procedureOwner, versionOp->Error().value_or(""));
        co_return;
    }
    const std::string version = versionOp->PackageVersion();
    // Must come before the save below, which reads the version back from the module. The save only
    // refreshes an existing entry; ProcedureDownloadOver is the step that creates it.
    _resourceModule->SetPackageVersion(version);
    // A failed save is logged by the store; the launch goes on with the version in memory.
    if (PrefsStore::HasKey("GAME_VERSION"))
        (void)PrefsStore::SetString("GAME_VERSION", _resourceModule->PackageVersion(), true);
    AppLog::Info("Init resource package version : " + version);
    LauncherMgr::RefreshVersion(engine::AppEnvironment::ApplicationVersion(), version);

    auto manifestOp = _resourceModule->UpdatePackageManifestAsync(version, REQUEST_TIMEOUT_SECONDS);
    co_yield manifestOp;
    if (manifestOp->Status() != tasks::OperationStatus::Succeeded) {
        OnInitResourcesError(*procedureOwner, manifestOp->Error().value_or(""));
        co_return;
    }
    // Reached only when both requests succeeded, so OnUpdate never leaves on a version whose
    // manifest is not loaded.
    _initResourcesComplete = true;
}

void ProcedureInitResources::OnUpdate(framework::ProcedureFsm& procedureOwner, float, float) {
    if (!_initResourcesComplete) return;
    const int playMode = static_cast<int>(_resourceModule->PlayMode());
    if (playMode == PLAY_MODE_HOST || playMode == PLAY_MODE_WEB) {
        AppLog::Debug("Updated package Version : from " + _resourceModule->GetPackageVersion() + " to " +
                      _resourceModule->PackageVersion());
        // Only Host mode without updating during play goes through the downloader. Web, Host with
        // updating during play and the remaining modes go straight to the preload.
        if (playMode == PLAY_MODE_WEB || _resourceModule->UpdatableWhilePlaying()) ChangeToPreloadState(procedureOwner);
        else ChangeToCreateDownloaderState(procedureOwner);
        return;
    }
    ChangeToPreloadState(procedureOwner);
}

void ProcedureInitResources::ChangeToCreateDownloaderState(framework::ProcedureFsm& procedureOwner) {
    ChangeState<ProcedureCreateDownloader>(procedureOwner);
}

void ProcedureInitResources::ChangeToPreloadState(framework::ProcedureFsm& procedureOwner) {
    ChangeState<ProcedurePreload>(procedureOwner);
}

void ProcedureInitResources::OnInitResourcesError(framework::ProcedureFsm& procedureOwner, const std::string& message) {
    framework::ProcedureFsm* owner = &procedureOwner;
    // Outside Host mode the recorded version is not considered: the player retries or quits.
    if (static_cast<int>(_resourceModule->PlayMode()) != PLAY_MODE_HOST) {
        AppLog::Error(message);
        LauncherMgr::ShowMessageBox(
            Loc()->LookupTextWithArgs("base_toast_44", message), MessageShowType::TwoButton,
            LoadStyle::StyleEnum::Style_Retry, [this, owner] { StartInitResources(owner); },
            [] { LauncherMgr::QuitGame(); });
        return;
    }
    // False means that IsNeedUpdate has already opened its own box or changed state, so nothing
    // more may be shown here. True means the update is required, and the box below offers only
    // quitting.
    if (!IsNeedUpdate()) return;
    AppLog::Error(message);
    LauncherMgr::ShowMessageBox(
        Loc()->LookupTextWithArgs("base_toast_43", message), MessageShowType::OneButton,
        LoadStyle::StyleEnum::Style_Retry, [] { LauncherMgr::QuitGame(); }, nullptr);
}

// More than a query: true leaves the error to the caller, while false is returned after this
// method has dealt with it by a box or a state change. Call it once per failure.
bool ProcedureInitResources::IsNeedUpdate() {
    auto& settings = framework::LaunchSettings::Instance();
    // The fallback applies only when the update style is optional and updating during play is off;
    // any other combination makes the update required.
    if (settings.UpdateStyle != UPDATE_STYLE_OPTIONAL || _resourceModule->UpdatableWhilePlaying()) return true;
    const std::string recorded = PrefsStore::GetString("GAME_VERSION", "");
    framework::ProcedureFsm* owner = _procedureOwner;
    // Without a recorded version there is nothing to go on with, so the choice is a new attempt or
    // quitting.
    if (recorded.empty()) {
        LauncherMgr::Show(UIDefine::UILoadUpdate, Loc()->LookupText("base_toast_45"));
        LauncherMgr::ShowMessageBox(
            Loc()->LookupText("base_toast_46"), MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_Retry,
            [this, owner] { StartInitResources(owner); }, [] { LauncherMgr::QuitGame(); });
        return false;
    }
    _resourceModule->SetPackageVersion(recorded);
    // No manifest is requested for the recorded version: the package goes on with the newest
    // version whose files are all on the device.
    _resourceModule->UseNewestCompleteVersion();
    // With the notice set, the player chooses between a new attempt and going on with the files on
    // the device; otherwise the start goes on to the preload without asking.
    if (settings.UpdateNotice == UPDATE_NOTICE_NOTICE) {
        LauncherMgr::Show(UIDefine::UILoadUpdate, Loc()->LookupText("base_toast_47"));
        LauncherMgr::ShowMessageBox(
            Loc()->LookupText("base_toast_48"), MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_Retry,
            [this, owner] { StartInitResources(owner); }, [this, owner] { ChangeToPreloadState(*owner); });
        return false;
    }
    ChangeToPreloadState(*owner);
    return false;
}

}  // namespace Procedure

using Procedure::ProcedureInitResources;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureInitResources, "Procedure.ProcedureInitResources")
