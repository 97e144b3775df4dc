#pragma once
// The end state: removes the launcher windows one frame after it is entered, then stays.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/tasks/Task.h"

namespace Procedure {

class ProcedureStartGame : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return false; }
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;

private:
    tasks::FireAndForget StartGame();
};

}  // namespace Procedure
