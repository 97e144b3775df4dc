#pragma once
// Removes the cached bundle files that the active manifest no longer lists, then moves on to the
// preload whatever the outcome. No step of the start-up enters it.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/packages/ClearCacheOperation.h"

#include <memory>

namespace Procedure {

class ProcedureClearCache : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return false; }
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;

private:
    void Operation_Completed(const std::shared_ptr<packages::ClearCacheOperation>& obj);

    framework::ProcedureFsm* _procedureOwner = nullptr;
};

}  // namespace Procedure
