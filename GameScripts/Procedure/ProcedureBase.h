#pragma once
// Base of every launch procedure: holds the resource module, taken when the procedure is
// constructed, and declares UseNativeDialog.

#include "platform/framework/FsmProcedure.h"
#include "platform/packages/ResourceService.h"

#include <memory>

namespace Procedure {

class ProcedureBase : public framework::FsmProcedure {
public:
    ProcedureBase();
    virtual bool UseNativeDialog() const = 0;

protected:
    std::shared_ptr<packages::ResourceService> _resourceModule;
};

}  // namespace Procedure
