#pragma once
// Fetches the default package's current version and manifest, records the version, and moves
// on to the downloader (Host) or the preload; a failed fetch offers a retry, demands the update
// or, where the build allows optional updates, continues with the version last recorded.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/tasks/Routine.h"

#include <string>

namespace Procedure {

class ProcedureInitResources : public ProcedureBase {
public:
    static constexpr int REQUEST_TIMEOUT_SECONDS = 60;

    bool UseNativeDialog() const override { return true; }
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;
    void OnUpdate(framework::ProcedureFsm& procedureOwner, float elapseSeconds, float realElapseSeconds) override;

    bool InitResourcesComplete() const { return _initResourcesComplete; }

private:
    // A new routine object for each start; its first step runs inside the runner's Start.
    tasks::Routine InitResources(framework::ProcedureFsm* procedureOwner);
    void StartInitResources(framework::ProcedureFsm* procedureOwner);
    void ChangeToCreateDownloaderState(framework::ProcedureFsm& procedureOwner);
    void ChangeToPreloadState(framework::ProcedureFsm& procedureOwner);
    void OnInitResourcesError(framework::ProcedureFsm& procedureOwner, const std::string& message);
    bool IsNeedUpdate();

    bool _initResourcesComplete = false;
    framework::ProcedureFsm* _procedureOwner = nullptr;
};

}  // namespace Procedure
