#pragma once
// Initialises the default resource package in the build's play mode and hands over to the
// resource-version step; a failed initialisation asks the player to retry or quit.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/tasks/Task.h"

#include <string>

namespace Procedure {

class ProcedureInitPackage : public ProcedureBase {
public:
    static constexpr const char* MISSING_VERSION_FILE_TEXT =
        "PackageManifest_DefaultPackage.version Error : HTTP/1.1 404 Not Found";
    static constexpr const char* MISSING_VERSION_FILE_HINT =
        "请检查StreamingAssets/package/DefaultPackage/PackageManifest_DefaultPackage.version是否存在";

    bool UseNativeDialog() const override { return false; }
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;

private:
    tasks::FireAndForget InitPackage(framework::ProcedureFsm* procedureOwner);
    // Steps of a run after the initialisation has ended; raises what its calls raise.
    void HandleOutcome(framework::ProcedureFsm& procedureOwner, const tasks::AsyncOperation& operation);
    void OnInitPackageFailed(framework::ProcedureFsm& procedureOwner, const std::string& message);
    void Retry(framework::ProcedureFsm& procedureOwner);
    void ShowFailureBox(framework::ProcedureFsm& procedureOwner, const std::string& argument);

    framework::ProcedureFsm* _procedureOwner = nullptr;
};

}  // namespace Procedure
