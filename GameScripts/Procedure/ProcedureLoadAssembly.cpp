#include "GameScripts/Procedure/ProcedureLoadAssembly.h"

#include "GameScripts/Procedure/ProcedureStartGame.h"
#include "platform/base/Sha256.h"
#include "platform/codeloader/CodeLoader.h"
#include "platform/codeloader/CodeLoaderException.h"
#include "platform/codeloader/ImageHashMismatchException.h"
#include "platform/codeloader/MetadataMode.h"
#include "platform/codeloader/MetadataResult.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/packages/ResourcePlayMode.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace Procedure {

using framework::AppLog;

namespace {

std::string TypeNameOf(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    return name;
}

// Type, message and (for the code loader's errors) the stack at the raise.
std::string FullText(const std::exception& e) {
    if (auto* loaderError = dynamic_cast<const codeloader::CodeLoaderException*>(&e)) return loaderError->FullText();
    return TypeNameOf(e) + ": " + e.what();
}

// Digests compare without regard to the case of their hex letters.
bool SameDigest(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsEditorSimulate(int playMode) { return playMode == static_cast<int>(packages::ResourcePlayMode::EditorSimulate); }

}  // namespace

void ProcedureLoadAssembly::OnInit(framework::ProcedureFsm&) { _setting = &framework::LaunchSettings::Instance(); }

void ProcedureLoadAssembly::OnEnter(framework::ProcedureFsm& procedureOwner) {
    AppLog::Debug("Entered the code loading procedure.");
    _procedureOwner = &procedureOwner;
    // Runs up to its first wait inside this call: every metadata load and the first assembly
    // load are issued when OnEnter returns.
    LoadAssembly();
}

void ProcedureLoadAssembly::OnUpdate(framework::ProcedureFsm&, float, float) {
    if (_loadAssemblyComplete && _loadMetadataAssemblyComplete) AllAssemblyLoadComplete();
}

tasks::FireAndForget ProcedureLoadAssembly::LoadAssembly() {
    _loadAssemblyComplete = false;
    _hotfixAssemblyList = std::make_shared<codeloader::AssemblyList>();

    if (_setting->EnableCodeLoading) {
        _loadMetadataAssemblyComplete = false;
        LoadMetadataForAOTAssembly();
    } else {
        _loadMetadataAssemblyComplete = true;
    }

    if (_setting->EnableCodeLoading && !IsEditorSimulate(_resourceModule->PlayMode())) {
        // Copy: the settings record is process-wide and the loop spans frames.
        const std::vector<std::string> names = _setting->DownloadableAssemblies;
        for (const auto& name : names) {
            AppLog::Debug("LoadAsset: [ " + name + " ]");
            ++_loadAssetCount;
            auto operation = _resourceModule->LoadTextBlobAsync(name, "");
            auto done = co_await operation;
            // A refused asset (its bytes do not match the verified manifest, say) comes as none;
            // the reason is logged here, since LoadAssetSuccess sees only the missing asset.
            if (!done->Asset())
                AppLog::Warning("LoadAsset: [ " + name + " ] failed: " + done->Error().value_or("no reason given"));
            // An assembly that does not load raises out of here and ends the loader.
            LoadAssetSuccess(done->Asset());
        }
        _loadAssemblyWait = true;
    } else {
        _mainLogicAssembly = GetMainLogicAssembly();
    }

    if (_loadAssetCount == 0) _loadAssemblyComplete = true;
}

void ProcedureLoadAssembly::LoadMetadataForAOTAssembly() {
    if (_setting->MetadataAssemblies.empty()) {
        _loadMetadataAssemblyComplete = true;
        return;
    }
    const std::vector<std::string> names = _setting->MetadataAssemblies;
    for (const auto& name : names) {
        AppLog::Debug("LoadMetadataAsset: [ " + name + " ]");
        ++_loadMetadataAssetCount;
        // The procedure lives for the process, so the callback may keep `this`. The service never
        // calls back inside this call, so the wait flag below is set before any callback runs.
        _resourceModule->LoadTextBlobAsync(
            name, [this](std::shared_ptr<engine::TextBlob> asset) { LoadMetadataAssetSuccess(std::move(asset)); }, "");
    }
    _loadMetadataAssemblyWait = true;
}

void ProcedureLoadAssembly::LoadMetadataAssetSuccess(std::shared_ptr<engine::TextBlob> asset) {
    --_loadMetadataAssetCount;
    if (!asset) {
        AppLog::Debug("LoadMetadataAssetSuccess:Load Metadata failed.");
        _loadMetadataAssemblyComplete = _loadMetadataAssemblyWait && _loadMetadataAssetCount == 0;
        return;
    }
    AppLog::Debug("LoadMetadataAssetSuccess, assetName: [ " + asset->Name() + " ]");

    std::exception_ptr raised;
    try {
        // Only the bytes that the verified manifest describes are registered.
        const std::string expected = _resourceModule->ExpectedSha256(asset);
        const std::string actual = base::Sha256::Hex(asset->Bytes());
        if (!SameDigest(expected, actual)) {
            AppLog::Warning("LoadMetadataForAOTAssembly:" + asset->Name() + ": sha256 mismatch (expected '" + expected +
                            "', got '" + actual + "'), not registered");
        } else {
            const auto mode = codeloader::MetadataMode::SuperSet;
            const auto ret = codeloader::CodeLoader::Instance().LoadMetadataForAOTAssembly(asset->Bytes(), mode);
            AppLog::Warning("LoadMetadataForAOTAssembly:{0}. mode:{1} ret:{2}", asset->Name(),
                            std::string(codeloader::MetadataModeName(mode)),
                            std::string(codeloader::MetadataResultName(ret)));
        }
    } catch (const std::exception& e) {
        AppLog::Fatal(std::string(e.what()));
        raised = std::current_exception();
    } catch (...) {
        AppLog::Fatal("unknown error while registering metadata " + asset->Name());
        raised = std::current_exception();
    }

    _loadMetadataAssemblyComplete = _loadMetadataAssemblyWait && _loadMetadataAssetCount == 0;
    // An asset whose processing raised is not handed back; the error goes on to the service.
    if (raised) std::rethrow_exception(raised);
    _resourceModule->UnloadAsset(asset);
}

void ProcedureLoadAssembly::LoadAssetSuccess(std::shared_ptr<engine::TextBlob> asset) {
    --_loadAssetCount;
    if (!asset) {
        AppLog::Warning("Load Assembly failed.");
        return;
    }
    AppLog::Debug("LoadAssetSuccess, assetName: [ " + asset->Name() + " ]");

    std::exception_ptr raised;
    try {
        const std::string expected = _resourceModule->ExpectedSha256(asset);
        if (!base::Sha256::IsHexDigest(expected))
            throw codeloader::ImageHashMismatchException("code asset " + asset->Name() +
                                                         ": no SHA-256 is known for its bytes, refusing to load it");
        // The loader checks the hash on the very bytes it maps, before any code of them runs.
        auto assembly = codeloader::CodeLoader::Instance().LoadFromBytes(asset->Bytes(), asset->Name(), expected);
        if (_setting->MainAssemblyName == asset->Name()) _mainLogicAssembly = assembly;
        _hotfixAssemblyList->push_back(assembly);
        AppLog::Debug("Assembly [ " + assembly->SimpleName() + " ] loaded");
    } catch (const std::exception& e) {
        AppLog::Fatal(FullText(e));
        raised = std::current_exception();
    } catch (...) {
        AppLog::Fatal("unknown error while loading assembly " + asset->Name());
        raised = std::current_exception();
    }

    _loadAssemblyComplete = _loadAssemblyWait && _loadAssetCount == 0;
    if (raised) std::rethrow_exception(raised);
    _resourceModule->UnloadAsset(asset);
}

std::shared_ptr<codeloader::Assembly> ProcedureLoadAssembly::GetMainLogicAssembly() {
    _hotfixAssemblyList->clear();
    std::shared_ptr<codeloader::Assembly> result;
    const auto& downloadable = _setting->DownloadableAssemblies;
    for (const auto& assembly : codeloader::CodeLoader::Instance().LoadedAssemblies()) {
        const std::string fileName = assembly->SimpleName() + ".dll";
        if (_setting->MainAssemblyName == fileName) result = assembly;
        for (const auto& name : downloadable)
            if (name == fileName) _hotfixAssemblyList->push_back(assembly);
        if (result && _hotfixAssemblyList->size() == downloadable.size()) break;
    }
    return result;
}

void ProcedureLoadAssembly::AllAssemblyLoadComplete() {
    if (_handedOver) return;
    _handedOver = true;

    // First, whatever follows: the launcher windows go one frame after this change, and this
    // procedure is no longer updated.
    ChangeState<ProcedureStartGame>(*_procedureOwner);

    if (!_mainLogicAssembly) {
        AppLog::Fatal(
            "Main logic assembly missing. Please check that the build enables the loading of "
            "downloadable code and that the asset file '" +
            _setting->MainAssemblyName + "' exists.");
        return;
    }
    auto appType = _mainLogicAssembly->GetType(MAIN_LOGIC_TYPE_NAME);
    if (!appType) {
        AppLog::Fatal("Main logic type 'GameApp' missing.");
        return;
    }
    auto entryMethod = appType->GetMethod(MAIN_LOGIC_METHOD_NAME);
    if (!entryMethod) {
        AppLog::Fatal("Main logic entry method 'Entrance' missing.");
        return;
    }

    // The names as handed over: the main logic owns the list from here on and may change it.
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const auto& assembly : *_hotfixAssemblyList) names.push_back(assembly->SimpleName());

    // Entrance takes one parameter: an object array whose only element is the list itself.
    auto inner =
        std::make_shared<codeloader::ObjectArray>(codeloader::ObjectArray{codeloader::Object(_hotfixAssemblyList)});
    const codeloader::ObjectArray args{codeloader::Object(inner)};
    // The error goes on to the caller of the update handler; it is logged here because only
    // here is it known to be the main logic's.
    try {
        entryMethod->Invoke(args);
    } catch (const std::exception& e) {
        _entranceRaised = true;
        AppLog::Fatal("Main logic entry method 'Entrance' raised: " + FullText(e));
        throw;
    } catch (...) {
        _entranceRaised = true;
        AppLog::Fatal("Main logic entry method 'Entrance' raised an unknown error.");
        throw;
    }
    // The hand-over counts only once the entry has returned.
    engine::Transcript::Record("main_logic", {{"assemblies", names}});
}

}  // namespace Procedure

using Procedure::ProcedureLoadAssembly;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureLoadAssembly, "Procedure.ProcedureLoadAssembly")
