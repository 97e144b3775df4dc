/*
 * Waits half a second after entry, asks the resource module for a downloader and branches on its
 * file count. With nothing due, the state changes at once; otherwise the count and size are stored
 * and shown in a box, and only its confirm action leads on. The transfer itself is begun by
 * ProcedureDownloadFile.
 */
#include "GameScripts/Procedure/ProcedureCreateDownloader.h"

#include "GameScripts/Procedure/ProcedureDownloadFile.h"
#include "GameScripts/Procedure/ProcedureDownloadOver.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/CompositeFormat.h"
#include "platform/framework/Culture.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"

namespace Procedure {

using framework::AppLog;

namespace {
std::shared_ptr<framework::Localizer> Loc() { return framework::ModuleRegistry::Get<framework::Localizer>(); }
}  // namespace

std::string ProcedureCreateDownloader::FormatSizeMb(int64_t totalBytes) {
    // Divides by 1024 * 1024, so 5767168 bytes give 5.5, while 20000 bytes give about 0.02 and are
    // raised to 0.1 so that a small download never reads as zero. The decimal sign follows the
    // current culture.
    float sizeMb = static_cast<float>(totalBytes) / 1048576.0f;
    if (sizeMb < 0.1f) sizeMb = 0.1f;
    return framework::FormatValue(framework::FormatArg(sizeMb), "f1", framework::Culture::Current()).value_or("");
}

void ProcedureCreateDownloader::OnEnter(framework::ProcedureFsm& procedureOwner) {
    _procedureOwner = &procedureOwner;
    AppLog::Info("创建补丁下载器");
    LauncherMgr::Show(UIDefine::UILoadUpdate, Loc()->LookupText("base_toast_51"));
    CreateDownloader();
}

tasks::FireAndForget ProcedureCreateDownloader::CreateDownloader() {
    // OnEnter gets control back at this wait and the rest runs later, which is why the owner is
    // kept in a member beforehand.
    co_await tasks::Delay(CREATE_DELAY_SECONDS);
    _downloader = _resourceModule->CreateResourceDownloader({DOWNLOAD_TAG}, "");
    if (_downloader->TotalDownloadCount() == 0) {
        AppLog::Info("Not found any download files !");
        ChangeState<ProcedureDownloadOver>(*_procedureOwner);
        co_return;
    }
    AppLog::Info("Found total {0} files that need download ！", _downloader->TotalDownloadCount());
    _totalDownloadCount = _downloader->TotalDownloadCount();
    _totalSizeMb = FormatSizeMb(_downloader->TotalDownloadBytes());
    const std::string desc = Loc()->LookupTextWithArgs("base_toast_52", _totalDownloadCount, _totalSizeMb);
    LauncherMgr::ShowMessageBox(
        desc, MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_StartUpdate_Notice, [this] { StartDownFile(); },
        [] { engine::AppEnvironment::Quit(); }, nullptr);
}

void ProcedureCreateDownloader::StartDownFile() { ChangeState<ProcedureDownloadFile>(*_procedureOwner); }

}  // namespace Procedure

using Procedure::ProcedureCreateDownloader;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureCreateDownloader, "Procedure.ProcedureCreateDownloader")
