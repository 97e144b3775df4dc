#include "GameScripts/GameEntry.h"

#include "platform/engine/SceneObject.h"
#include "platform/engine/Templates.h"
#include "platform/framework/DebuggerModule.h"
#include "platform/framework/FsmModule.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/UpdateDriver.h"
#include "platform/packages/ResourceService.h"

void GameEntry::Awake() {
    using framework::ModuleRegistry;
    // Requested for their existence only, in this order, before any procedure is built.
    ModuleRegistry::Get<framework::UpdateDriver>();
    ModuleRegistry::Get<packages::ResourceService>();
    ModuleRegistry::Get<framework::DebuggerModule>();
    auto fsm = ModuleRegistry::Get<framework::FsmModule>();

    auto& settings = framework::LaunchSettings::Instance();
    // A list that cannot be built is logged by the module; the windows stay as they are and the
    // run waits, as a start without procedures does.
    (void)fsm->StartProcedures(settings.Procedures, settings.EntranceProcedure);

    GetSceneObject()->DontDestroyOnLoad = true;
}

ENGINE_REGISTER_COMPONENT(GameEntry, "GameEntry")
