#pragma once
// Being built.

#include "GameScripts/Procedure/ProcedureBase.h"

namespace Procedure {

class ProcedureCreateDownloader : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return false; }
};

}  // namespace Procedure
