#pragma once
// Loads every asset of the default package tagged "PRELOAD" ahead of the main logic, shows the
// share of finished loads in the progress window, and hands over to the code loading once every
// load has finished, successfully or not. Nothing is preloaded in the editor simulation.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/packages/LoadAssetCallbacks.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Procedure {

class ProcedurePreload : public ProcedureBase {
public:
    static constexpr const char* PRELOAD_TAG = "PRELOAD";
    static constexpr int PRELOAD_PRIORITY = 100;
    static constexpr const char* REFRESH_VERSION_EVENT = "UILoadUpdate.RefreshVersion";

    bool UseNativeDialog() const override { return true; }
    void OnInit(framework::ProcedureFsm& procedureOwner) override;
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;
    void OnUpdate(framework::ProcedureFsm& procedureOwner, float elapseSeconds, float realElapseSeconds) override;

private:
    // Address -> done flag, iterated in insertion order. An address issued twice keeps its first
    // place; either load's callback marks it done.
    class LoadedFlags {
    public:
        void Clear();
        void Add(const std::string& address);
        void MarkDone(const std::string& address);
        const std::vector<std::pair<std::string, bool>>& Entries() const { return _entries; }

    private:
        std::vector<std::pair<std::string, bool>> _entries;
        std::unordered_map<std::string, size_t> _index;
    };

    void LoadAllConfig();
    void PreLoad(const std::string& location);
    void OnPreLoadAssetSuccess(const std::string& assetName, std::shared_ptr<engine::TextBlob> asset, float duration,
                               const std::any& userdata);
    void OnPreLoadAssetFailure(const std::string& assetName, packages::LoadAssetStatus status,
                               const std::string& errormessage, const std::any& userdata);
    void ChangeProcedureToLoadAssembly();

    LoadedFlags _loadedFlag;
    framework::ProcedureFsm* _procedureOwner = nullptr;
    packages::LoadAssetCallbacks m_PreLoadAssetCallbacks;
};

}  // namespace Procedure
