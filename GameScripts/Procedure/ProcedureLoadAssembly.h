#pragma once
// Registers the metadata the downloadable code relies on, loads the downloadable code assemblies
// from the resource package one after another (in the editor simulation it takes them from the
// assemblies already in the process), recognises the main assembly and hands over: it changes to
// ProcedureStartGame, then calls GameApp.Entrance in the main assembly with the list of loaded
// assemblies. Shows nothing; reports to the AppLog only.
//
// Code bytes are loaded only with the SHA-256 that the package's verified manifest lists for the
// asset, checked by the code loader on the very bytes it maps: a code asset without a known hash
// or with other bytes is refused before any of its code runs.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/codeloader/Assembly.h"
#include "platform/codeloader/ModuleAbi.h"
#include "platform/engine/TextBlob.h"
#include "platform/tasks/Task.h"

#include <cstdint>
#include <memory>

namespace framework {
class LaunchSettings;
}

namespace Procedure {

class ProcedureLoadAssembly : public ProcedureBase {
public:
    static constexpr const char* MAIN_LOGIC_TYPE_NAME = "GameApp";
    static constexpr const char* MAIN_LOGIC_METHOD_NAME = "Entrance";

    bool UseNativeDialog() const override { return true; }
    void OnInit(framework::ProcedureFsm& procedureOwner) override;
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;
    void OnUpdate(framework::ProcedureFsm& procedureOwner, float elapseSeconds, float realElapseSeconds) override;

    // The list of assemblies loaded in this start (null before the procedure was entered): the
    // very object handed to the main logic. Read-only for observers.
    std::shared_ptr<const codeloader::AssemblyList> HotfixAssemblyList() const { return _hotfixAssemblyList; }
    // Whether GameApp.Entrance was called and raised (the start then ends with its own status).
    bool EntranceRaised() const { return _entranceRaised; }

private:
    tasks::FireAndForget LoadAssembly();
    void LoadMetadataForAOTAssembly();
    // Runs from the resource service's update, once per metadata load; `asset` is null when the
    // load failed.
    void LoadMetadataAssetSuccess(std::shared_ptr<engine::TextBlob> asset);
    // Runs inside the loader after each assembly load; raises when the bytes do not load.
    void LoadAssetSuccess(std::shared_ptr<engine::TextBlob> asset);
    std::shared_ptr<codeloader::Assembly> GetMainLogicAssembly();
    void AllAssemblyLoadComplete();

    int32_t _loadAssetCount = 0;
    int32_t _loadMetadataAssetCount = 0;
    bool _loadAssemblyComplete = false;
    bool _loadMetadataAssemblyComplete = false;
    bool _loadAssemblyWait = false;
    bool _loadMetadataAssemblyWait = false;
    std::shared_ptr<codeloader::Assembly> _mainLogicAssembly;
    // Handed to the main logic as this very object.
    std::shared_ptr<codeloader::AssemblyList> _hotfixAssemblyList;
    framework::ProcedureFsm* _procedureOwner = nullptr;
    framework::LaunchSettings* _setting = nullptr;
    // The hand-over runs once, even if the change to ProcedureStartGame was refused.
    bool _handedOver = false;
    bool _entranceRaised = false;
};

}  // namespace Procedure
