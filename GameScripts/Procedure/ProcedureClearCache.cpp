/*
 * Starts an asynchronous removal of unused bundle files on entry and leaves for the preload from
 * the operation's completion callback, not from an update. The callback gets no state machine of
 * its own, so it changes state through the owner stored on entry.
 */
#include "GameScripts/Procedure/ProcedureClearCache.h"

#include "GameScripts/Procedure/ProcedurePreload.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"

namespace Procedure {

namespace {
std::string Text(const char* key) { return framework::ModuleRegistry::Get<framework::Localizer>()->LookupText(key); }
}  // namespace

void ProcedureClearCache::OnEnter(framework::ProcedureFsm& procedureOwner) {
    _procedureOwner = &procedureOwner;
    framework::AppLog::Info("清理未使用的缓存文件！");
    LauncherMgr::Show(UIDefine::UILoadUpdate, Text("base_toast_81"));
    auto operation = _resourceModule->ClearCacheFilesAsync(packages::ClearCacheMode::ClearUnusedBundleFiles, "");
    // A callback held by the operation that owned a shared pointer to that same operation would
    // keep it alive in a cycle; the weak pointer avoids this and is locked only when the callback
    // runs.
    std::weak_ptr<packages::ClearCacheOperation> weak = operation;
    // Runs on the main thread once the clearing has ended, succeeded or not.
    operation->OnCompleted([this, weak] { Operation_Completed(weak.lock()); });
}

void ProcedureClearCache::Operation_Completed(const std::shared_ptr<packages::ClearCacheOperation>&) {
    LauncherMgr::Show(UIDefine::UILoadUpdate, Text("base_toast_82"));
    ChangeState<ProcedurePreload>(*_procedureOwner);
}

}  // namespace Procedure

using Procedure::ProcedureClearCache;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureClearCache, "Procedure.ProcedureClearCache")
