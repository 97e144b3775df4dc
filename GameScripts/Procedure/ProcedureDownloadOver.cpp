/*
 * Stores the package version under "GAME_VERSION" on entry and changes state at the first update.
 * ProcedureInitResources reads that value back in host mode, when a version or manifest request
 * fails and updates are optional, as the version to go on with.
 */
#include "GameScripts/Procedure/ProcedureDownloadOver.h"

#include "GameScripts/Procedure/ProcedureClearCache.h"
#include "GameScripts/Procedure/ProcedurePreload.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/PrefsStore.h"

namespace Procedure {

void ProcedureDownloadOver::OnEnter(framework::ProcedureFsm&) {
    framework::AppLog::Info("下载完成!!!");
    LauncherMgr::Show(UIDefine::UILoadUpdate,
                      framework::ModuleRegistry::Get<framework::Localizer>()->LookupText("base_toast_71"));
    // A failed save is logged by the store; the next completed download records the version again.
    (void)framework::PrefsStore::SetString("GAME_VERSION", _resourceModule->PackageVersion(), true);
}

void ProcedureDownloadOver::OnUpdate(framework::ProcedureFsm& procedureOwner, float, float) {
    // Both branches leave this state, so the choice is made once per entry; with the flag at its
    // initial false, the preload comes next.
    if (_needClearCache) ChangeState<ProcedureClearCache>(procedureOwner);
    else ChangeState<ProcedurePreload>(procedureOwner);
}

}  // namespace Procedure

using Procedure::ProcedureDownloadOver;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureDownloadOver, "Procedure.ProcedureDownloadOver")
