#pragma once
// Closes the download step: records the package version now in use as "GAME_VERSION" and moves
// on to the preload at its first update.

#include "GameScripts/Procedure/ProcedureBase.h"

namespace Procedure {

class ProcedureDownloadOver : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return false; }
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;
    void OnUpdate(framework::ProcedureFsm& procedureOwner, float elapseSeconds, float realElapseSeconds) override;

private:
    // Nothing sets it: the cache clearing is not part of this start-up's road.
    bool _needClearCache = false;
};

}  // namespace Procedure
