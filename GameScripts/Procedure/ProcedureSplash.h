#pragma once
// Shows nothing; passes on to the version check at its first update.

#include "GameScripts/Procedure/ProcedureBase.h"

namespace Procedure {

class ProcedureSplash : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }
    void OnUpdate(framework::ProcedureFsm& procedureOwner, float elapseSeconds, float realElapseSeconds) override;
};

}  // namespace Procedure
