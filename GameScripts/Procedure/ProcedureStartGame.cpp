#include "GameScripts/Procedure/ProcedureStartGame.h"

#include "Launcher/Scripts/LauncherMgr.h"

namespace Procedure {

void ProcedureStartGame::OnEnter(framework::ProcedureFsm&) { StartGame(); }

tasks::FireAndForget ProcedureStartGame::StartGame() {
    co_await tasks::NextFrame();
    LauncherMgr::HideAll();
}

}  // namespace Procedure

using Procedure::ProcedureStartGame;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureStartGame, "Procedure.ProcedureStartGame")
