#pragma once
// Version check with the login server (being built).

#include "GameScripts/Procedure/ProcedureBase.h"

namespace Procedure {

class ProcedureCheckAppVersion : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }
};

}  // namespace Procedure
