// The sample main logic, downloadable module "GameLogic". Its type "GameApp" has the entry
// method "Entrance" that the launcher calls once the code is loaded; it reads the global
// configuration, asks the platform bridge, uses the second module through the list it was
// handed, and announces that the game has started.

#include "GameScripts/GlobalConfig/GlobalConfig.h"
#include "GameScripts/PlatformBridge/IOSBridge.h"
#include "platform/codeloader/Assembly.h"
#include "platform/codeloader/Method.h"
#include "platform/codeloader/ModuleAbi.h"
#include "platform/codeloader/Type.h"
#include "platform/framework/AppLog.h"

#include <stdexcept>
#include <string>

#ifndef GAME_LOGIC_VERSION
#define GAME_LOGIC_VERSION "1.0.0"
#endif

using codeloader::Object;
using codeloader::ObjectArray;
using framework::AppLog;

namespace {

// Runs when the module is mapped: the mark by which a start shows whether this code ran at all.
[[maybe_unused]] const bool LOADED = (AppLog::Info(std::string("GameLogic " GAME_LOGIC_VERSION " loaded.")), true);

// The description that the module "GameData" gives of its catalogue, or "" when it is not in
// the list.
std::string DescribeCatalog(const codeloader::AssemblyList& assemblies) {
    for (const auto& assembly : assemblies) {
        if (assembly->SimpleName() != "GameData") continue;
        auto type = assembly->GetType("GameData.Catalog");
        auto describe = type ? type->GetMethod("Describe") : std::nullopt;
        if (!describe) return "";
        const Object result = describe->Invoke({});
        return result.AsString() ? *result.AsString() : "";
    }
    return "";
}

Object Entrance(const ObjectArray& args) {
    std::shared_ptr<ObjectArray> inner = args.empty() ? nullptr : args[0].AsArray();
    std::shared_ptr<codeloader::AssemblyList> assemblies =
        inner && inner->size() == 1 ? (*inner)[0].AsAssemblyList() : nullptr;
    if (!assemblies) throw std::invalid_argument("GameApp.Entrance expects an object array holding the assembly list");

    std::string names;
    for (const auto& assembly : *assemblies) names += (names.empty() ? "" : ", ") + assembly->SimpleName();
    AppLog::Info("GameApp.Entrance (GameLogic {0}): assemblies [{1}]", std::string(GAME_LOGIC_VERSION), names);

    const GlobalConfig& config = GlobalConfig::Instance();
    AppLog::Info("GameApp: test ads {0}, region '{1}', server tag '{2}', max party size {3}", config.IsTestAd(),
                 config.Region(), config.ServerTag(), config.GetIntParam("maxPartySize", 4));
    AppLog::Info("GameApp: tracking authorisation complete: {0}", IOSBridge::IsAttAuthCompleted());
    const std::string catalog = DescribeCatalog(*assemblies);
    if (!catalog.empty()) AppLog::Info("GameApp: " + catalog);

    AppLog::Info("The game has started.");
    return Object();
}

const codeloader::MethodEntry GAME_APP_METHODS[] = {{"Entrance", 1, &Entrance}};
const codeloader::TypeEntry TYPES[] = {{"GameApp", GAME_APP_METHODS, 1}};
const codeloader::ModuleTable TABLE = {codeloader::ABI_VERSION, "GameLogic", TYPES, 1};

}  // namespace

CODELOADER_EXPORT_MODULE(TABLE)
