#include "GameScripts/Procedure/ProcedureLaunch.h"

#include "GameScripts/Procedure/ProcedureSplash.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/PrefsStore.h"

#include <exception>

namespace Procedure {

using framework::AppLog;
using framework::LanguageId;
using framework::PrefsStore;

void ProcedureLaunch::OnInit(framework::ProcedureFsm&) {
    _audioModule = framework::ModuleRegistry::Get<framework::AudioModule>();
}

void ProcedureLaunch::OnEnter(framework::ProcedureFsm&) {
    LauncherMgr::Initialize();
    InitLanguageSettings();
    InitSoundSettings();
}

void ProcedureLaunch::OnUpdate(framework::ProcedureFsm& procedureOwner, float, float) {
    ChangeState<ProcedureSplash>(procedureOwner);
}

void ProcedureLaunch::InitLanguageSettings() {
    auto localizer = framework::ModuleRegistry::Get<framework::Localizer>();
    LanguageId language = localizer->CurrentLanguage();
    if (PrefsStore::HasKey("Setting.Language")) {
        try {
            language = framework::Localizer::LanguageFromStoredName(PrefsStore::GetString("Setting.Language"));
        } catch (const std::exception& e) {
            AppLog::Error("Init language error, reason {0}", std::string(e.what()));
            language = localizer->CurrentLanguage();
        }
        if (language != LanguageId::ChineseSimplified && language != LanguageId::Japanese) {
            // A failed save is logged by the store; the run goes on with the value in memory.
            (void)PrefsStore::SetString("Setting.Language", "Japanese", true);
            (void)PrefsStore::Save();
            language = LanguageId::Japanese;
        }
    } else {
        language = LanguageId::Japanese;
    }
    // A language without data is refused and logged by the localizer, which keeps its own.
    (void)localizer->SetCurrentLanguage(language);
    AppLog::Info("Init language settings complete, current language is '{0}'.", framework::LanguageIdName(language));
}

void ProcedureLaunch::InitSoundSettings() {
    _audioModule->MusicEnable = !PrefsStore::GetBool("Setting.MusicMuted", false);
    _audioModule->MusicVolume = PrefsStore::GetFloat("Setting.MusicVolume", 1.0f);
    _audioModule->SoundEnable = !PrefsStore::GetBool("Setting.SoundMuted", false);
    _audioModule->SoundVolume = PrefsStore::GetFloat("Setting.SoundVolume", 1.0f);
    _audioModule->UISoundEnable = !PrefsStore::GetBool("Setting.UISoundMuted", false);
    _audioModule->UISoundVolume = PrefsStore::GetFloat("Setting.UISoundVolume", 1.0f);
    AppLog::Info("Init sound settings complete.");
}

}  // namespace Procedure

using Procedure::ProcedureLaunch;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureLaunch, "Procedure.ProcedureLaunch")
