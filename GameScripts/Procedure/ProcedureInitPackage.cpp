/*
 * Runs the package initialisation as a coroutine and turns its end into a state change or a
 * failure box. An operation that ends without success is reported by HandleOutcome, while a raised
 * exception is caught in InitPackage and passed to OnInitPackageFailed. Both paths end in the same
 * box, whose retry starts a new run of the coroutine without entering the state again.
 */
#include "GameScripts/Procedure/ProcedureInitPackage.h"

#include "GameScripts/Procedure/ProcedureInitResources.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/LoadText.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/packages/InitializationOperation.h"
#include "platform/packages/ResourcePlayMode.h"

#include <exception>

namespace Procedure {

using framework::AppLog;

namespace {
std::string Text(const char* key) { return framework::ModuleRegistry::Get<framework::Localizer>()->LookupText(key); }
}  // namespace

void ProcedureInitPackage::OnEnter(framework::ProcedureFsm& procedureOwner) {
    _procedureOwner = &procedureOwner;
    InitPackage(&procedureOwner);
}

tasks::FireAndForget ProcedureInitPackage::InitPackage(framework::ProcedureFsm* procedureOwner) {
    // One error handler over the initialisation and the handling of its outcome.
    std::optional<std::string> raised;
    try {
        auto operation = _resourceModule->InitPackage(_resourceModule->DefaultPackageName());
        // Awaiting ends in a later frame even when the initialisation failed inside the call,
        // so a failure box never opens inside the button action that started this run.
        auto done = co_await operation;
        // Inside the try on purpose: an exception from loading the configuration texts or from
        // changing state is reported like a failed initialisation.
        HandleOutcome(*procedureOwner, *done);
    } catch (const std::exception& e) {
        // The text is copied because the exception object may be gone once the handler ends, and
        // the failure is shown only after that.
        raised = e.what();
    } catch (...) {
        raised = "unknown error";
    }
    // Stands outside the try, so an exception raised while showing the failure does not come back
    // to the handlers above.
    if (raised) OnInitPackageFailed(*procedureOwner, *raised);
}

void ProcedureInitPackage::HandleOutcome(framework::ProcedureFsm& procedureOwner,
                                         const tasks::AsyncOperation& operation) {
    if (operation.Status() == tasks::OperationStatus::Succeeded) {
        // Done before the play mode is looked at, so the texts are initialised for every mode,
        // ahead of any state change.
        LoadText::Instance().InitConfigData(nullptr);
        using packages::ResourcePlayMode;
        // The build setting's value as it is: one outside the enum's list is no supported mode.
        switch (static_cast<ResourcePlayMode>(_resourceModule->PlayMode())) {
            // Each case returns instead of breaking out, since the code after the if reports a
            // failure and must not run for an operation that succeeded. The supported modes all
            // lead to ProcedureInitResources; only Host and Web show the update UI first.
            case ResourcePlayMode::Host:
            case ResourcePlayMode::Web:
                LauncherMgr::Show(UIDefine::UILoadUpdate);
                AppLog::Info("Updatable resource mode detected.");
                ChangeState<ProcedureInitResources>(procedureOwner);
                return;
            case ResourcePlayMode::EditorSimulate:
                AppLog::Info("Editor resource mode detected.");
                ChangeState<ProcedureInitResources>(procedureOwner);
                return;
            case ResourcePlayMode::Offline:
                AppLog::Info("Package resource mode detected.");
                ChangeState<ProcedureInitResources>(procedureOwner);
                return;
            default: AppLog::Error("UnKnow resource mode detected Please check???"); return;
        }
    }
    // An operation that failed without an error text gives an empty string, and the box still
    // opens.
    const std::string error = operation.Error().value_or("");
    LauncherMgr::Show(UIDefine::UILoadUpdate);
    AppLog::Error(error);
    LauncherMgr::Show(UIDefine::UILoadUpdate, Text("base_toast_31"));
    ShowFailureBox(procedureOwner, error);
}

void ProcedureInitPackage::OnInitPackageFailed(framework::ProcedureFsm& procedureOwner, const std::string& message) {
    LauncherMgr::Show(UIDefine::UILoadUpdate);
    AppLog::Error(message);
    LauncherMgr::Show(UIDefine::UILoadUpdate, Text("base_toast_31"));
    // The known text may stand anywhere in the message. When it is found, the box shows the hint
    // naming the file to check, while the log above keeps the raw message.
    const bool missingVersionFile = message.find(MISSING_VERSION_FILE_TEXT) != std::string::npos;
    ShowFailureBox(procedureOwner, missingVersionFile ? MISSING_VERSION_FILE_HINT : message);
}

void ProcedureInitPackage::ShowFailureBox(framework::ProcedureFsm& procedureOwner, const std::string& argument) {
    auto localizer = framework::ModuleRegistry::Get<framework::Localizer>();
    // The buttons are pressed after this call has returned, so the lambdas copy a pointer instead
    // of capturing the reference parameter. The state machine and this procedure must outlive the
    // box.
    framework::ProcedureFsm* owner = &procedureOwner;
    LauncherMgr::ShowMessageBox(
        localizer->LookupTextWithArgs("base_toast_32", argument), MessageShowType::TwoButton,
        LoadStyle::StyleEnum::Style_Retry, [this, owner] { Retry(*owner); }, [] { LauncherMgr::QuitGame(); });
}

void ProcedureInitPackage::Retry(framework::ProcedureFsm& procedureOwner) {
    LauncherMgr::Show(UIDefine::UILoadUpdate, Text("base_toast_33"));
    InitPackage(&procedureOwner);
}

}  // namespace Procedure

using Procedure::ProcedureInitPackage;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureInitPackage, "Procedure.ProcedureInitPackage")
