#include "GameScripts/Procedure/ProcedureSplash.h"

#include "GameScripts/Procedure/ProcedureCheckAppVersion.h"

namespace Procedure {

void ProcedureSplash::OnUpdate(framework::ProcedureFsm& procedureOwner, float, float) {
    ChangeState<ProcedureCheckAppVersion>(procedureOwner);
}

}  // namespace Procedure

using Procedure::ProcedureSplash;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureSplash, "Procedure.ProcedureSplash")
